// The English texts follow the Russian ones a moment after the seller stops typing; an
// English field the seller edited is theirs and is left alone unless they ask again.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { errorMessage, invoke } from "../../ipc/invoke";
import { toast } from "../../ui/toast";
import { DESC, TITLE } from "./model";

export const TRANSLATE_DELAY_MS = 2000;

export const TEXT_PAIRS: [string, string][] = [
  [TITLE.ru, TITLE.en],
  [DESC.ru, DESC.en],
];

export function useTranslate(
  values: Map<string, string>,
  setValues: Dispatch<SetStateAction<Map<string, string>>>,
  set: (name: string, value: string) => void,
) {
  const handEdited = useRef(new Set<string>());
  const ruEdits = useRef(0);
  const [translating, setTranslating] = useState(false);
  const valuesRef = useRef(values);
  valuesRef.current = values;

  const translate = useCallback(
    async (names: [string, string][], force: boolean) => {
      setTranslating(true);
      try {
        for (const [ru, en] of names) {
          const text = (valuesRef.current.get(ru) ?? "").trim();
          if (!text || (!force && handEdited.current.has(en))) continue;
          const answer = await invoke("translate_text", { text });
          // A hand edit made while the translation ran wins.
          if (!force && handEdited.current.has(en)) continue;
          if (force) handEdited.current.delete(en);
          setValues((old) => new Map(old).set(en, answer));
        }
      } catch (e) {
        toast.error("Перевод не получился", errorMessage(e));
      } finally {
        setTranslating(false);
      }
    },
    [setValues],
  );

  const [ruTick, setRuTick] = useState(0);
  useEffect(() => {
    if (!ruTick) return;
    const t = setTimeout(() => void translate(TEXT_PAIRS, false), TRANSLATE_DELAY_MS);
    return () => clearTimeout(t);
  }, [ruTick, translate]);

  // A Russian edit starts the wait for the translation over.
  const markRuEdit = () => {
    ruEdits.current += 1;
    setRuTick(ruEdits.current);
  };

  const setText = (name: string, value: string) => {
    set(name, value);
    if (name.endsWith("[ru]")) markRuEdit();
    else if (name.endsWith("[en]")) handEdited.current.add(name);
  };

  return { handEdited, translating, translate, setText, markRuEdit };
}
