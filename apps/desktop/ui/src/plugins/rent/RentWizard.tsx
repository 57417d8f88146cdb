// "Лоты аренды": the wizard that makes rental lots for chosen games and terms, priced by
// the market or by markup, saves the choices into the creator record first and binds each
// lot to the rental at once. A game and term the seller already sells in an own lot updates
// that lot through its form; the rest are created.
import { useEffect, useMemo, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { formatMoney, formatPercent } from "../../lib/format";
import { useStore } from "../../lib/store";
import { SectionPicker } from "../../lots/SectionPicker";
import { useFreshLots } from "../../settings/automation/parts";
import { sessionStore } from "../../stores/session";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Toggle } from "../../ui/Toggle";
import { foldText } from "../registry";
import { rentProducts, useCache } from "../stores";
import {
  currencyWarning,
  needsEnglishTitle,
  normalTerms,
  ownRentLots,
  type PriceMode,
  rec,
  rentLots,
  type RentProduct,
  rentSection,
  tooLong,
  wizardChecks,
  type WizardGame,
  type WizardLot,
  wizardLots,
} from "./model";
import { GameList, LotPreview, PricingFields, TermsField, TextFields } from "./RentWizardFields";
import { RentWizardProgress } from "./RentWizardProgress";
import { useRentCreate } from "./useRentCreate";
import { useRentMarket } from "./useRentMarket";

export { type RentTexts, rentLotTexts, rentLotValues } from "./rentLotValues";

export function RentWizard({ onClose }: { onClose: () => void }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const section = rentSection(settings);
  const creator = rec(section.creator);
  const products = useCache(rentProducts);
  const list = useMemo(() => products.data ?? [], [products.data]);
  const reprice = section.reprice === true;
  const currency = "₽";
  const accountSign = useStore(sessionStore, (s) => ("profile" in s.state ? (s.state.profile?.currency ?? null) : null));

  const [chosen, setChosen] = useState<number[]>([]);
  const [query, setQuery] = useState("");
  const [terms, setTerms] = useState<number[]>(() => {
    const kept = normalTerms(Array.isArray(creator.hours) ? (creator.hours as number[]) : []);
    return kept.length ? kept : [3, 6, 12, 24];
  });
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
  const [own, setOwn] = useState<Record<number, number>>({});
  const [fields, setFields] = useState<Record<string, string>>({ ...(rec(rec(creator.fields)[String(node.nodeId)]) as Record<string, string>) });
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

  const market = useRentMarket({
    games,
    terms,
    mode,
    reprice,
    repriceMarkup: Number(section.repriceMarkup ?? 50),
    nodeId: node.nodeId,
    currency,
    floor,
    markup,
    own,
  });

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
  const lots = wizardLots(games, terms, { titleRu, titleEn }, bonus, (g, h) => market.priceOf(g, h)).map((l) => ({ ...l, price: own[l.key] ?? l.price }));
  const owns = ownRentLots(
    lots.map((l) => ({ ...l, nodeId: nodeOf(l) })),
    rentLots(settings),
    fresh ? (mine ?? []) : [],
    list,
  );
  const checks = wizardChecks({ games, terms, lots, needEnglish: (l) => needsEnglishTitle(forms[nodeOf(l)]) });
  const moneyWarning = currencyWarning(accountSign);

  const run = useRentCreate({
    lots,
    owns,
    blocked: checks.errors.length > 0,
    choices: () => ({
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
    descRu,
    descEn,
    active,
    nodeOf,
    fieldsOf,
    rentOn: section.enabled === true,
  });

  const total = lots.filter((l) => !tooLong(l)).length;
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
      {run.results !== null || run.running ? (
        <RentWizardProgress run={run} total={total} fields={fields} onField={(name, value) => setFields((f) => ({ ...f, [name]: value }))} onClose={onClose} />
      ) : !fresh ? (
        <p className="muted">Смотрим, какие лоты у вас уже есть</p>
      ) : (
        <div className="pl-wizard rent-wizard">
          <GameList found={found} loading={products.loading && !list.length} query={query} onQuery={setQuery} chosen={chosen} onChosen={setChosen} />
          <TermsField terms={terms} onTerms={setTerms} />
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
          <PricingFields
            repriceLine={reprice ? repriceLine : null}
            mode={mode}
            onMode={setMode}
            onRefresh={() => void market.loadMarket(true)}
            ownPrices={Object.keys(own).length > 0}
            onResetPrices={() => setOwn({})}
            floor={floor}
            onFloor={setFloor}
            markup={markup}
            onMarkup={setMarkup}
            marketNote={market.marketNote}
            noFactor={market.noFactor}
          />
          {moneyWarning ? <p className="small tone-warning">{moneyWarning}</p> : null}
          <TextFields
            titleRu={titleRu}
            onTitleRu={setTitleRu}
            titleEn={titleEn}
            onTitleEn={setTitleEn}
            descRu={descRu}
            onDescRu={setDescRu}
            descEn={descEn}
            onDescEn={setDescEn}
          />
          {lots.length ? (
            <LotPreview
              lots={lots}
              factsOf={market.lotFacts}
              owned={(key) => owns.has(key)}
              onPrice={(key, price) => setOwn((o) => ({ ...o, [key]: price }))}
            />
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
            <Button variant="primary" disabled={checks.errors.length > 0} onClick={() => void run.create()}>
              Создать лоты: {total}
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
