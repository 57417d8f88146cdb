// "Лоты аренды": the wizard that makes rental lots for chosen games and terms, priced by
// the market or by markup, saves the choices into the creator record first and binds each
// lot to the rental at once. A game and term the seller already sells in an own lot updates
// that lot through its form; the rest are created.
import { useEffect, useMemo, useState } from "react";
import { invoke, listen, normalizeError } from "../../ipc/invoke";
import { formatMoney, formatPercent } from "../../lib/format";
import { useStore } from "../../lib/store";
import { DESC, PRICE, TITLE, AMOUNT, ACTIVE, AUTO, type Pairs } from "../../lots/editor/model";
import { waitLeft } from "../../lots/header";
import { SectionPicker } from "../../lots/SectionPicker";
import { loadMyLots, useFreshLots } from "../../settings/automation/parts";
import { sessionStore } from "../../stores/session";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { Segmented } from "../../ui/Segmented";
import { Toggle } from "../../ui/Toggle";
import { toast } from "../../ui/toast";
import { foldText } from "../registry";
import { savePluginSection } from "../parts/Sections";
import { updateOwnLot } from "../parts/updateLot";
import { rentProducts, useCache } from "../stores";
import {
  creatorWith,
  currencyWarning,
  fillTemplate,
  hoursText,
  needsEnglishTitle,
  normalTerms,
  ownRentLots,
  type PriceMode,
  rec,
  recs,
  rentLots,
  type RentProduct,
  rentSection,
  tooLong,
  wizardChecks,
  type WizardGame,
  type WizardLot,
  wizardLots,
  wizardPrice,
} from "./model";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";

interface Point {
  productId: number;
  hours: number;
  target: number | null;
  low: number | null;
  count: number;
}
interface Outcome {
  key: number;
  title: string;
  ok: boolean;
  offerId: number | null;
  searching?: boolean;
  message: string | null;
  field?: string | null;
  // An own lot updated through its form, and the section it is in.
  updated?: boolean;
  nodeId?: number;
}

const lotLine = (o: Outcome) =>
  o.ok
    ? o.offerId
      ? ` · #${o.offerId}, привязан`
      : o.searching
        ? " · ищем номер лота на Zuvelo…"
        : " · номер лота не нашёлся, привяжите вручную"
    : o.updated
      ? `: ${o.message}`
      : ` · ${o.message ?? "не создан"}`;

// The wizard's own part of a lot: titles, descriptions and price. An own lot updated by the
// wizard gets only these, so its other values stay, and an empty text keeps the lot's own.
// Without an English template the lot's Russian description goes translated (`translated`,
// by the Russian text).
export interface RentTexts {
  descRu: string;
  descEn: string;
  translated?: ReadonlyMap<string, string>;
}

export function rentLotTexts(lot: WizardLot, texts: RentTexts): Pairs {
  const pairs: Pairs = [[TITLE.ru, lot.title]];
  if (lot.titleEn) pairs.push([TITLE.en, lot.titleEn]);
  const ru = texts.descRu.trim() ? fillTemplate(texts.descRu, lot.game.name, lot.hours) : "";
  if (ru) pairs.push([DESC.ru, ru]);
  const en = texts.descEn.trim() ? fillTemplate(texts.descEn, lot.game.name, lot.hours) : (texts.translated?.get(ru) ?? "");
  if (en.trim()) pairs.push([DESC.en, en]);
  pairs.push([PRICE, String(lot.price ?? 0)]);
  return pairs;
}

// The values a new rental lot is posted with: texts, price, stock as the free accounts,
// Zuvelo's own delivery off, and the section's remembered form values.
export function rentLotValues(lot: WizardLot, texts: RentTexts, fields: Record<string, string>, active: boolean): [string, string][] {
  const pairs = new Map<string, string>([...Object.entries(fields), ...rentLotTexts(lot, texts)]);
  pairs.set(AMOUNT, String(Math.max(1, Math.min(9999, lot.game.free ?? 1))));
  pairs.set(AUTO, "");
  pairs.set(ACTIVE, active ? "on" : "");
  return [...pairs];
}

export function RentWizard({ onClose }: { onClose: () => void }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const section = rentSection(settings);
  const creator = rec(section.creator);
  const products = useCache(rentProducts);
  const list = useMemo(() => (products.data ?? []) as RentProduct[], [products.data]);
  const reprice = section.reprice === true;
  const currency = "₽";
  const accountSign = useStore(sessionStore, (s) => ("profile" in s.state ? (s.state.profile?.currency ?? null) : null));

  const [chosen, setChosen] = useState<number[]>([]);
  const [query, setQuery] = useState("");
  const [terms, setTerms] = useState<number[]>(() => {
    const kept = normalTerms(Array.isArray(creator.hours) ? (creator.hours as number[]) : []);
    return kept.length ? kept : [3, 6, 12, 24];
  });
  const [newTerm, setNewTerm] = useState("");
  const [mode, setMode] = useState<PriceMode>(creator.mode === "markup" ? "markup" : "market");
  const [markup, setMarkup] = useState(Number(creator.markup ?? 50));
  const [floor, setFloor] = useState(Number(creator.floor ?? 20));
  const [active, setActive] = useState(creator.active !== false);
  const [titleRu, setTitleRu] = useState(String(creator.titleRu ?? "🎮 {игра} | Аренда на {срок} | ⚡ Выдача сразу 24/7"));
  const [titleEn, setTitleEn] = useState(String(creator.titleEn ?? "🎮 {игра} | {срок_en} rental | ⚡ Instant delivery 24/7"));
  const [descRu, setDescRu] = useState(String(creator.descRu ?? ""));
  const [descEn, setDescEn] = useState(String(creator.descEn ?? ""));
  const [node, setNode] = useState<{ nodeId: number; name: string }>({
    nodeId: Number(creator.nodeId ?? 89) || 89,
    name: `${String(creator.game ?? "Steam")} · ${String(creator.section ?? "Аккаунты с играми")}`,
  });
  const [picking, setPicking] = useState(false);
  // A section picked in this run takes every chosen game; until then each game keeps its own.
  const [picked, setPicked] = useState(false);
  const [points, setPoints] = useState<Point[]>([]);
  // The buyer's price over the seller's: the marketplace's commission, null while unknown.
  const [factor, setFactor] = useState<number | null>(null);
  const [marketNote, setMarketNote] = useState<string | null>(null);
  const [costs, setCosts] = useState<Record<string, number>>({});
  const [own, setOwn] = useState<Record<number, number>>({});
  const [fields, setFields] = useState<Record<string, string>>({ ...(rec(rec(creator.fields)[String(node.nodeId)]) as Record<string, string>) });
  const [missing, setMissing] = useState<string[]>([]);
  const [running, setRunning] = useState(false);
  const [stopped, setStopped] = useState(false);
  const [phase, setPhase] = useState<string | null>(null);
  const [results, setResults] = useState<Outcome[] | null>(null);
  const [wait, setWait] = useState<{ seconds: number; at: number } | null>(null);
  const [now, setNow] = useState(Date.now());
  const { lots: mine, fresh } = useFreshLots();

  const games: WizardGame[] = useMemo(
    () =>
      chosen
        .map((id) => list.find((p) => p.id === id))
        .filter((p): p is RentProduct => !!p)
        .map((p) => ({ id: p.id, name: p.name, free: p.availableAccounts ?? null })),
    [chosen, list],
  );
  const bonus = { on: section.bonusEnabled === true, from: Number(section.bonusFromHours ?? 1), hours: Number(section.bonusHours ?? 1) };

  // The supplier's cost of each game and term, in roubles.
  useEffect(() => {
    let live = true;
    for (const g of games)
      for (const h of terms) {
        const k = `${g.id}:${h}`;
        if (costs[k] !== undefined) continue;
        invoke("rent_price", { productId: g.id, hours: h })
          .then((q) => {
            const total = rec(q).totalRub;
            if (live && typeof total === "number") setCosts((c) => ({ ...c, [k]: total }));
          })
          .catch(() => undefined);
      }
    return () => {
      live = false;
    };
  }, [games, terms]); // eslint-disable-line react-hooks/exhaustive-deps -- each cost is asked once; `costs` only records what was asked

  const loadMarket = async (refresh: boolean) => {
    if (!games.length || !terms.length) return;
    setMarketNote("Смотрим рынок Zuvelo…");
    try {
      const answer = rec(
        await invoke("rent_market", { query: { nodeId: node.nodeId, currency, games: games.map((g) => ({ id: g.id, name: g.name })), hours: terms, refresh } }),
      );
      setPoints(recs(answer.points) as unknown as Point[]);
      setFactor(typeof answer.markup === "number" && answer.markup > 0 ? answer.markup : null);
      setMarketNote(null);
    } catch (e) {
      setMarketNote(`Рынок не загрузился: ${normalizeError(e).message}`);
    }
  };
  useEffect(() => {
    if (mode === "market" && !reprice) void loadMarket(false);
  }, [games.length, terms.join(","), mode, node.nodeId]); // eslint-disable-line react-hooks/exhaustive-deps -- the market is asked again when what it is asked about changes

  useEffect(() => {
    if (!wait) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [wait]);

  const priceOf = (g: WizardGame, h: number, key?: number) => {
    if (key !== undefined && own[key] !== undefined) return own[key];
    const cost = costs[`${g.id}:${h}`] ?? null;
    if (reprice) return wizardPrice({ mode: "markup", cost, target: null, floor: 0, markup: Number(section.repriceMarkup ?? 50) });
    const point = points.find((p) => p.productId === g.id && p.hours === h);
    // The market's prices are the buyer's; the lot's price is what the seller gets.
    const target = point?.target != null && factor ? point.target / factor : null;
    return wizardPrice({ mode, cost, target, floor, markup });
  };
  // The section each game's lots go to: its own remembered one, else the chosen section.
  const places = rec(creator.places);
  const nodeOfGame = (g: WizardGame) => (picked ? node.nodeId : Number(places[String(g.id)] ?? node.nodeId) || node.nodeId);
  const nodeOf = (l: WizardLot) => nodeOfGame(l.game);
  // The form values of a section: this run's for the chosen one, the remembered ones elsewhere.
  const fieldsOf = (nodeId: number): Record<string, string> =>
    nodeId === node.nodeId ? fields : (rec(rec(creator.fields)[String(nodeId)]) as Record<string, string>);
  // New-lot forms of the sections in use, read once each; an unreadable form leaves the
  // check to the marketplace's answer.
  const [forms, setForms] = useState<Record<number, unknown>>({});
  const usedNodes = [...new Set(games.map(nodeOfGame))];
  useEffect(() => {
    for (const n of usedNodes) {
      if (n in forms) continue;
      setForms((all) => ({ ...all, [n]: null }));
      invoke("lots_editor", { nodeId: n })
        .then((form) => setForms((all) => ({ ...all, [n]: form })))
        .catch(() => undefined);
    }
  }, [usedNodes.join(",")]); // eslint-disable-line react-hooks/exhaustive-deps -- each used section's form is asked once
  const lots = wizardLots(games, terms, { titleRu, titleEn }, bonus, (g, h) => priceOf(g, h)).map((l) => ({ ...l, price: own[l.key] ?? l.price }));
  const owns = ownRentLots(
    lots.map((l) => ({ ...l, nodeId: nodeOf(l) })),
    rentLots(settings),
    fresh ? (mine ?? []) : [],
    list,
  );
  const checks = wizardChecks({ games, terms, lots, needEnglish: (l) => needsEnglishTitle(forms[nodeOf(l)]) });
  const moneyWarning = currencyWarning(accountSign);

  const addTerm = () => {
    const h = Number(newTerm);
    if (Number.isFinite(h) && h >= 1 && h <= 720 && terms.length < 8) setTerms(normalTerms([...terms, h]));
    setNewTerm("");
  };

  // Each distinct Russian description once; one that does not translate leaves the form's own.
  const translateDescriptions = async (going: WizardLot[]): Promise<Map<string, string>> => {
    const out = new Map<string, string>();
    if (descEn.trim() || !descRu.trim()) return out;
    let failure: string | null = null;
    for (const l of going) {
      const ru = fillTemplate(descRu, l.game.name, l.hours);
      if (out.has(ru) || failure) continue;
      setPhase(`Переводим описание «${l.title}» на английский`);
      try {
        out.set(ru, String(await invoke("translate_text", { text: ru })));
      } catch (e) {
        failure = normalizeError(e).message;
      }
    }
    if (failure) toast.warning("Описание на английском не перевелось", failure);
    return out;
  };

  const createNow = async (only?: Outcome[]) => {
    if (running || checks.errors.length) return;
    setRunning(true);
    setStopped(false);
    setMissing([]);
    const going = lots.filter((l) => !tooLong(l) && (!only || only.some((o) => o.key === l.key)));
    // The choices are saved first; no lot is made unless that save went through.
    const saved = await savePluginSection("rent", (s) => ({
      creator: creatorWith(rec(s.creator), {
        nodeId: node.nodeId,
        games,
        places: Object.fromEntries(games.map((g) => [String(g.id), nodeOfGame(g)])),
        terms,
        mode,
        markup,
        floor,
        active,
        titleRu,
        titleEn,
        fields,
        descRu,
        descEn,
      }),
    }));
    if (!saved) {
      setRunning(false);
      return;
    }
    const done: Outcome[] = [...(results ?? []).filter((r) => r.ok && !(only ?? []).some((o) => o.key === r.key))];
    setResults(done.slice());
    const offs = [
      listen<Outcome>("lots-create-item", (row) => {
        if (row && typeof row === "object") setResults((r) => [...(r ?? []).filter((x) => x.key !== row.key), row]);
      }),
      listen<number>("lots-wait", (seconds) => setWait({ seconds: Number(seconds) || 0, at: Date.now() })),
    ];
    const texts: RentTexts = { descRu, descEn, translated: await translateDescriptions(going) };
    const byNode = new Map<number, WizardLot[]>();
    for (const l of going.filter((x) => !owns.has(x.key))) byNode.set(nodeOf(l), [...(byNode.get(nodeOf(l)) ?? []), l]);
    let sectionNo = 0;
    const missingNames = new Set<string>();
    try {
      // Own lots first, each through its own form with the wizard's texts and price.
      for (const l of going.filter((x) => owns.has(x.key))) {
        const lot = owns.get(l.key)!;
        const saved = await updateOwnLot({ offerId: lot.id, nodeId: lot.nodeId }, rentLotTexts(l, texts));
        done.push({ key: l.key, title: l.title, ok: saved.ok, offerId: lot.id, message: saved.message, updated: true, nodeId: lot.nodeId });
        setResults(done.slice());
      }
      for (const [nodeId, batch] of byNode) {
        sectionNo += 1;
        setPhase(`Загружаем параметры разделов: ${sectionNo - 1} из ${byNode.size}`);
        try {
          const answer = await invoke("lots_create", {
            request: { nodeId, lots: batch.map((l) => ({ key: l.key, title: l.title, values: rentLotValues(l, texts, fieldsOf(nodeId), active) })) },
          });
          const rows = (Array.isArray(answer) ? answer : recs(rec(answer).results)) as Outcome[];
          for (const l of batch) {
            const got = rows.find((r) => r.key === l.key) ?? { key: l.key, title: l.title, ok: false, offerId: null, message: "Не создан" };
            if (!got.ok && got.field) missingNames.add(got.field);
            done.push({ ...got, title: l.title });
          }
        } catch (e) {
          if (normalizeError(e).kind === "cancelled") {
            setStopped(true);
            break;
          }
          for (const l of batch) done.push({ key: l.key, title: l.title, ok: false, offerId: null, message: normalizeError(e).message });
        }
      }
      // Each numbered lot is bound at once.
      const made = done.filter((o) => o.ok && o.offerId);
      const byKey = new Map(lots.map((l) => [l.key, l]));
      if (made.length)
        await savePluginSection("rent", (s) => ({
          lots: [
            ...recs(s.lots).filter((l) => !made.some((m) => m.offerId === l.lotId)),
            ...made.map((m) => {
              const l = byKey.get(m.key)!;
              return { lotId: m.offerId, nodeId: m.nodeId ?? nodeOf(l), title: l.title, productId: l.game.id, product: l.game.name, hours: l.hours };
            }),
          ],
        }));
      const created = done.filter((o) => o.ok && !o.updated).length;
      const updated = done.filter((o) => o.ok && o.updated).length;
      if (created) {
        const unbound = done.filter((o) => o.ok && !o.updated && !o.offerId).length;
        toast.success(
          `Создано лотов аренды: ${created}`,
          unbound ? `Привязано ${created - unbound}, ещё ${unbound} привяжите вручную` : "Все привязаны к аренде",
        );
        // A later run from this window finds the new lots by their bindings.
        void loadMyLots();
      }
      if (updated) toast.success(`Обновлено и привязано ваших лотов: ${updated}`);
      if (done.some((o) => !o.ok)) toast.warning("Часть лотов не создалась", "Их можно повторить");
      if ((created || updated) && section.enabled !== true)
        toast.warning("Аренда выключена", "Лоты созданы, но заказы по ним сервер обрабатывать не будет, пока аренда выключена", {
          action: { label: "Включить аренду", run: () => void savePluginSection("rent", () => ({ enabled: true })) },
        });
      setMissing([...missingNames]);
      setResults(done);
    } finally {
      offs.forEach((off) => off());
      setPhase(null);
      setWait(null);
      setRunning(false);
    }
  };

  const [, runCreate] = useBusy();

  const create = (only?: Outcome[]) => runCreate(() => createNow(only));

  // Cost, the cheapest trusted rival for the buyer and what the seller gets per unit.
  const lotFacts = (l: WizardLot) => {
    const cost = costs[`${l.game.id}:${l.hours}`];
    const point = points.find((p) => p.productId === l.game.id && p.hours === l.hours);
    const parts = [cost !== undefined ? `себестоимость ${formatMoney(cost, currency, { cents: true })}` : "себестоимость считаем…"];
    if (point)
      parts.push(point.target != null ? `рынок ${formatMoney(point.target, currency, { cents: true })} · продавцов ${point.count}` : "конкурентов нет");
    if (l.price) parts.push(`вам за штуку ${formatMoney(l.price, currency, { cents: true })}`);
    return parts.join(" · ");
  };
  const left = waitLeft(wait, now);
  const total = lots.filter((l) => !tooLong(l)).length;
  const finished = results?.length ?? 0;
  const failed = (results ?? []).filter((r) => !r.ok);
  const found = list.filter((p) => foldText(p.name).includes(foldText(query).trim()));
  const repriceLine = `Цены ведёт облако: себестоимость DORade плюс ${formatPercent(Number(section.repriceMarkup ?? 50))}${Number(section.repriceMin ?? 0) > 0 ? `, не дешевле ${formatMoney(Number(section.repriceMin), currency)}` : ""}. Сервер сам поправит их, когда DORade поменяет цену`;

  return (
    <Dialog
      title="Лоты аренды"
      subtitle={`Выберите игры DORade и сроки, мастер ${reprice ? "поставит цены по общей наценке" : "подберёт цены по рынку Zuvelo"}, создаст лоты и привяжет их к аренде`}
      onClose={onClose}
      large
    >
      {picking ? (
        <SectionPicker
          title="Раздел Zuvelo для лотов аренды"
          onPick={(s) => (
            setNode({ nodeId: s.nodeId, name: `${s.game} · ${s.name}` }),
            setFields({ ...(rec(rec(creator.fields)[String(s.nodeId)]) as Record<string, string>) }),
            setPicked(true),
            setPicking(false)
          )}
          onClose={() => setPicking(false)}
        />
      ) : null}
      {results !== null || running ? (
        <div className="pl-wizard-results" data-testid="rent-wizard-progress">
          <p>
            <b>
              {running
                ? left > 0
                  ? `Zuvelo попросил подождать, продолжу через ${left} сек`
                  : phase && finished === 0
                    ? phase
                    : `Создаём лоты: ${finished} из ${total}`
                : stopped
                  ? `Остановлено: готово ${finished - failed.length} из ${total}`
                  : `Готово: ${finished - failed.length} из ${total}`}
            </b>
            {failed.length ? <span className="tone-warning"> · Ошибок: {failed.length}</span> : null}
          </p>
          <ul className="pl-lots" aria-label="Результат">
            {(results ?? []).map((r) => (
              <li key={r.key} className="row">
                <span className={r.ok ? "grow ellipsis" : "grow ellipsis tone-warning"}>
                  {r.title}
                  {lotLine(r)}
                </span>
              </li>
            ))}
          </ul>
          {missing.length && !running ? (
            <Notice as="div">
              <b>Заполните поля: {missing.join(", ")}</b>
              <p className="small">
                Без них Zuvelo не принял лоты. Заполните и нажмите «Повторить неудачные»: пересоздадутся только лоты с ошибкой, а значения запомнятся для
                следующих
              </p>
              {missing.map((name) => (
                <Field key={name} label={name}>
                  <input
                    className="input"
                    aria-label={name}
                    value={fields[name] ?? ""}
                    onChange={(e) => setFields((f) => ({ ...f, [name]: e.target.value }))}
                  />
                </Field>
              ))}
            </Notice>
          ) : null}
          <div className="row">
            {running ? (
              <Button onClick={() => void invoke("lots_cancel").catch(() => undefined)}>Остановить</Button>
            ) : (
              <>
                {failed.length ? (
                  <Button variant="primary" onClick={() => void create(failed)}>
                    Повторить неудачные
                  </Button>
                ) : null}
                {failed.length ? <Button onClick={() => setResults(null)}>Изменить и повторить</Button> : null}
                <Button onClick={() => setResults(null)}>Назад</Button>
                <Button onClick={onClose}>Закрыть</Button>
              </>
            )}
          </div>
        </div>
      ) : !fresh ? (
        <p className="muted">Смотрим, какие лоты у вас уже есть</p>
      ) : (
        <div className="pl-wizard rent-wizard">
          <Field label="Игры DORade">
            <input className="input" type="search" placeholder="Поиск игры" value={query} onChange={(e) => setQuery(e.target.value)} />
          </Field>
          {products.loading && !list.length ? <p className="muted">Загружаем каталог DORade</p> : null}
          <ul className="rent-game-list" aria-label="Игры">
            {found.slice(0, 40).map((p) => (
              <li key={p.id}>
                <label className="row">
                  <input
                    type="checkbox"
                    checked={chosen.includes(p.id)}
                    onChange={(e) => setChosen((c) => (e.target.checked ? [...c, p.id] : c.filter((x) => x !== p.id)))}
                  />
                  <span className="grow ellipsis">{p.name}</span>
                  <span className="muted small">{p.availableAccounts ? `свободно ${p.availableAccounts}` : "все заняты"}</span>
                </label>
              </li>
            ))}
          </ul>
          <Field group className="rent-field" label="Сроки" hint="Для каждой игры создастся лот на каждый срок, до 8 сроков">
            <span className="row rent-terms">
              {terms.map((h) => (
                <button
                  key={h}
                  type="button"
                  className="chip on"
                  aria-label={`Убрать срок ${hoursText(h)}`}
                  onClick={() => setTerms(terms.filter((x) => x !== h))}
                >
                  {hoursText(h)} ×
                </button>
              ))}
              {terms.length < 8 ? (
                <>
                  <input
                    className="input rent-number"
                    type="number"
                    aria-label="Свой срок в часах"
                    placeholder="ч"
                    min={1}
                    max={720}
                    value={newTerm}
                    onChange={(e) => setNewTerm(e.target.value)}
                    onKeyDown={(e) => e.key === "Enter" && addTerm()}
                  />
                  <Button small onClick={addTerm}>
                    Добавить
                  </Button>
                </>
              ) : null}
            </span>
          </Field>
          <div className="row">
            <span className="grow">
              <span className="muted small pl-block">Раздел Zuvelo</span>
              {node.name || "Не выбран"}
              {!picked && usedNodes.some((n) => n !== node.nodeId) ? (
                <span className="muted small pl-block">Игры со своим разделом из прошлых запусков пойдут в него</span>
              ) : null}
            </span>
            <Button small onClick={() => setPicking(true)}>
              Сменить
            </Button>
          </div>
          {reprice ? (
            <Notice tone="info">{repriceLine}</Notice>
          ) : (
            <>
              <p className="muted small">Рынок показан в ценах для покупателя, с комиссией Zuvelo. «Вам за штуку» это сумма, которую получите вы</p>
              <div className="row">
                <Segmented<PriceMode>
                  label="Как считать цену"
                  value={mode}
                  onChange={setMode}
                  options={[
                    { value: "market", label: "По рынку" },
                    { value: "markup", label: "Наценка к себестоимости" },
                  ]}
                />
                <Button small onClick={() => void loadMarket(true)}>
                  Обновить рынок
                </Button>
                {Object.keys(own).length ? (
                  <Button small variant="ghost" onClick={() => setOwn({})}>
                    Сбросить ручные цены
                  </Button>
                ) : null}
              </div>
              <p className="muted small">
                {mode === "market"
                  ? "Цена на копейку ниже самого дешёвого продавца с отзывами. Продавцы с ценой в разы ниже остальных помечены как подозрительно дешёвые и в расчёт не идут"
                  : "Цена равна себестоимости DORade плюс наценка, рынок только для сравнения"}
              </p>
              <div className="row">
                {mode === "market" ? (
                  <Field className="rent-field" label="Маржа не ниже">
                    <span className="row">
                      <input
                        className="input rent-number"
                        type="number"
                        aria-label="Маржа не ниже"
                        value={floor}
                        onChange={(e) => setFloor(Number(e.target.value) || 0)}
                      />
                      <span className="muted">%</span>
                    </span>
                  </Field>
                ) : null}
                <Field className="rent-field" label={mode === "market" ? "Без конкурентов наценка" : "Наценка"}>
                  <span className="row">
                    <input
                      className="input rent-number"
                      type="number"
                      aria-label="Наценка"
                      value={markup}
                      onChange={(e) => setMarkup(Number(e.target.value) || 0)}
                    />
                    <span className="muted">%</span>
                  </span>
                </Field>
              </div>
              {marketNote ? <p className="muted small">{marketNote}</p> : null}
              {mode === "market" && !marketNote && points.length && !factor ? (
                <p className="small tone-warning">Комиссия Zuvelo неизвестна: цены по рынку не посчитать, ставим наценку к себестоимости</p>
              ) : null}
            </>
          )}
          {moneyWarning ? <p className="small tone-warning">{moneyWarning}</p> : null}
          <p className="muted small">{"{игра} заменится на название игры, {срок} на «3 часа», {срок_en} на «3 hours»"}</p>
          <Field label="Название лота">
            <input className="input" aria-label="Название лота" value={titleRu} onChange={(e) => setTitleRu(e.target.value)} />
          </Field>
          <Field label="Название на английском">
            <input className="input" aria-label="Название на английском" value={titleEn} onChange={(e) => setTitleEn(e.target.value)} />
          </Field>
          <Field label="Описание лота">
            <textarea className="input" rows={5} aria-label="Описание лота" value={descRu} onChange={(e) => setDescRu(e.target.value)} />
          </Field>
          <Field label="Описание лота на английском">
            <textarea className="input" rows={4} aria-label="Описание лота на английском" value={descEn} onChange={(e) => setDescEn(e.target.value)} />
          </Field>
          {lots.length ? (
            <ul className="pl-lots rent-preview" aria-label="Лоты">
              {lots.map((l) => (
                <li key={l.key} className={tooLong(l) ? "row tone-warning" : "row"}>
                  <span className="grow ellipsis">
                    {l.title}
                    <span className="muted small pl-block">{lotFacts(l)}</span>
                  </span>
                  {owns.has(l.key) ? <span className="chip">обновим ваш лот</span> : null}
                  <input
                    className="input rent-number"
                    type="number"
                    aria-label={`Цена ${l.title}`}
                    value={l.price ?? ""}
                    onChange={(e) => setOwn((o) => ({ ...o, [l.key]: Number(e.target.value) }))}
                  />
                </li>
              ))}
            </ul>
          ) : null}
          {checks.skipped ? <p className="tone-warning small">{checks.skipped}</p> : null}
          <h4>Как создадутся лоты</h4>
          <Toggle
            look="plain"
            label="Сразу включить лоты"
            hint="Автовыдача Zuvelo выключена: логин и пароль присылает сервер после оплаты. Наличие равно числу свободных аккаунтов у DORade, дальше сервер обновляет его сам. Каждый лот сразу привяжется к аренде."
            checked={active}
            onChange={setActive}
          />
          {checks.errors.length && (games.length || terms.length) ? <p className="small tone-warning">{checks.errors.join(". ")}</p> : null}
          <div className="row">
            <span className="grow" />
            <Button onClick={onClose}>Назад</Button>
            <Button variant="primary" disabled={checks.errors.length > 0} onClick={() => void create()}>
              Создать лоты: {total}
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
