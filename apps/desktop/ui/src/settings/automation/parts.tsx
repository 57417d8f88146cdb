// Pieces shared by the automation sections: a section of the settings tree, lines of text
// saved on blur, the seller's own lots and the server's status lines.
import { useEffect, useId, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { timeOfDay, toDate } from "../../lib/format";
import { createStore, useStore } from "../../lib/store";
import { automation, automationStore } from "../../stores/automation";
import { onAccountReset } from "../../stores/session";
import { settings, settingsStore } from "../../stores/settings";
import type { MyLot } from "../../lots/types";

export function useSection<T>(name: string): T {
  return (useStore(settingsStore, (s) => s.settings?.[name]) ?? {}) as T;
}

// Saves one section through the store; `change` gets a copy of the current one.
export function saveSection<T extends object>(name: string, change: (section: T) => T): Promise<boolean> {
  return settings.save((draft) => {
    draft[name] = change({ ...((draft[name] as T | undefined) ?? ({} as T)) });
  });
}

// The server's status of the automations, read while a section is on screen.
export function useStatus<T>(key: string): T | null {
  useEffect(() => automation.watch(), []);
  return (useStore(automationStore, (s) => s.status?.[key]) ?? null) as T | null;
}

export function clockTime(at: number | null | undefined): string | null {
  return typeof at === "number" && at > 0 ? timeOfDay(toDate(at)) : null;
}

export { NumberField } from "../../ui/NumberField";

// A line of text saved on blur (names, keywords).
export function TextLine({ label, value, onSave, placeholder }: { label: string; value: string; onSave: (value: string) => void; placeholder?: string }) {
  const id = useId();
  const [draft, setDraft] = useState(value);
  useEffect(() => setDraft(value), [value]);
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        className="input"
        value={draft}
        placeholder={placeholder}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => draft.trim() !== value && onSave(draft.trim())}
      />
    </div>
  );
}

// ---- The seller's own lots, shared by the undercut and raise sections ----

export type { MyLot };

export { lotTitle } from "../../ui/LotSelect";

export const myLotsStore = createStore<{ lots: MyLot[] | null; loading: boolean; error: string | null }>({
  lots: null,
  loading: false,
  error: null,
});

export async function loadMyLots(): Promise<void> {
  myLotsStore.set({ loading: true });
  try {
    const lots = await invoke("lots_mine");
    myLotsStore.set({ lots: Array.isArray(lots) ? lots : [], error: null });
  } catch (reason) {
    myLotsStore.set({ error: normalizeError(reason).message || "" });
  } finally {
    myLotsStore.set({ loading: false });
  }
}

export function useMyLots() {
  const state = useStore(myLotsStore, (s) => s);
  useEffect(() => {
    if (!myLotsStore.get().lots && !myLotsStore.get().loading) void loadMyLots();
  }, []);
  return state;
}

// The seller's lots read afresh when a wizard opens: `fresh` turns true once that read has
// ended, so lots made since the last read (by the wizard too) are found and updated, not
// created twice.
export function useFreshLots() {
  const state = useStore(myLotsStore, (s) => s);
  const [fresh, setFresh] = useState(false);
  useEffect(() => {
    let live = true;
    void loadMyLots().finally(() => live && setFresh(true));
    return () => {
      live = false;
    };
  }, []);
  return { ...state, fresh };
}

onAccountReset(() => myLotsStore.replace({ lots: null, loading: false, error: null }));
