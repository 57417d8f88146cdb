// "Выгрузка аккаунтов": a file of accounts becomes switched-off lots with auto-delivery.
import { useEffect, useMemo, useRef, useState } from "react";
import { useBusy } from "../../ui/useBusy";
import "./steam.css";
import { invoke, listen, normalizeError } from "../../ipc/invoke";
import { useStore } from "../../lib/store";
import { waitLeft } from "../../lots/header";
import { lots as lotsStore } from "../../lots/store";
import { SectionPicker } from "../../lots/SectionPicker";
import type { EditorForm } from "../../lots/editor/model";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { Switch } from "../../ui/Switch";
import { ProgressBar } from "../../ui/ProgressBar";
import { toast, toastFailure } from "../../ui/toast";
import { entryFor, saveEntry, steamSettings, type SteamEntry } from "./sections";
import {
  PASTED_SOURCE,
  ROLE_LABELS,
  SEPARATORS,
  STEPS,
  accountsWord,
  additions,
  checkSummary,
  createLot,
  createReplanner,
  createsHow,
  defaultTitles,
  deliveryPreview,
  fileRefusal,
  hasAutoDelivery,
  lotLine,
  planRequest,
  preview,
  PREVIEW_ROWS,
  progressLine,
  proposedPriceColumn,
  rolesOf,
  separatorName,
  shownCell,
  startValues,
  stepButtons,
  templateControls,
  templateEntry,
  type CreateResult,
  type FormatChoice,
  type PlanAnswer,
  type RoleChoice,
  type Step,
  type UploadTemplate,
} from "./upload";

export interface UploadTarget {
  nodeId: number;
  gameId: number;
  game: string;
  name: string;
}

function templateOf(entry: SteamEntry | null, delivery: string): UploadTemplate {
  const titles = defaultTitles();
  return { titleRu: entry?.titleRu || titles.ru, titleEn: entry?.titleEn ?? titles.en, delivery, price: entry?.price ?? 0, priceColumn: null, fields: [] };
}

export function UploadDialog({ section, onClose, onDone }: { section?: UploadTarget | null; onClose: () => void; onDone?: (nodeId: number) => void }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const steam = steamSettings(settings);
  const snapshot = useStore(lotsStore.store, (s) => s.snapshot);
  const [step, setStep] = useState<Step>("file");
  const [text, setText] = useState("");
  const [source, setSource] = useState<string | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const [format, setFormat] = useState<FormatChoice>({ separator: null, header: null, roles: null });
  const [answer, setAnswer] = useState<PlanAnswer | null>(null);
  const [planning, setPlanning] = useState(false);
  const [planError, setPlanError] = useState<string | null>(null);
  const [showPasswords, setShowPasswords] = useState(false);
  const [entry, setEntry] = useState<SteamEntry | null>(() => entryFor(steam.sections, section ?? null));
  const [tmpl, setTmpl] = useState<UploadTemplate>(() => templateOf(entry, steam.delivery));
  const [form, setForm] = useState<EditorForm | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const [includeKnown, setIncludeKnown] = useState(!steam.skipKnown);
  const [results, setResults] = useState<Map<number, CreateResult>>(new Map());
  const [running, setRunning] = useState(false);
  const [stopped, setStopped] = useState(false);
  const [sent, setSent] = useState<number[]>([]);
  const [wait, setWait] = useState<{ seconds: number; at: number } | null>(null);
  const [now, setNow] = useState(Date.now());
  const [dragging, setDragging] = useState(false);
  const [editing, setEditing] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const existing = useMemo(() => (snapshot?.lots ?? []).filter((l) => entry && l.nodeId === entry.nodeId).map((l) => ({ id: l.id, title: l.title })), [snapshot, entry]);

  const planner = useMemo(
    () =>
      createReplanner(
        (req: ReturnType<typeof planRequest>) => invoke("accounts_plan", { request: req }) as Promise<PlanAnswer>,
        (a) => {
          setAnswer(a);
          setPlanning(false);
          setPlanError(null);
        },
        (e) => {
          setPlanning(false);
          setPlanError(normalizeError(e).message);
        },
      ),
    [],
  );
  useEffect(() => () => planner.dispose(), [planner]);

  const request = planRequest(text, format, tmpl, existing, includeKnown);
  const requestKey = JSON.stringify(request);
  useEffect(() => {
    if (!text.trim()) {
      planner.dispose();
      setAnswer(null);
      setPlanning(false);
      return;
    }
    setPlanning(true);
    planner.schedule(request);
  }, [requestKey]); // eslint-disable-line react-hooks/exhaustive-deps

  // The section's real form gives the parameters, and says whether auto-delivery is there.
  useEffect(() => {
    if (!entry) return;
    let live = true;
    setForm(null);
    setFormError(null);
    invoke("lots_editor", { nodeId: entry.nodeId }).then(
      (f) => {
        if (!live) return;
        const loaded = f as EditorForm;
        setForm(loaded);
        const values = startValues(loaded, entry.fields);
        const controls = templateControls(loaded, values);
        setTmpl((t) => ({ ...t, fields: controls.map((c) => ({ name: c.name, label: c.label, value: values.get(c.name) ?? "", column: null, options: c.kind.options ?? [] })) }));
      },
      (e) => live && setFormError(normalizeError(e).message),
    );
    return () => {
      live = false;
    };
  }, [entry?.nodeId]); // eslint-disable-line react-hooks/exhaustive-deps

  // A price column in the file is proposed once it shows up.
  const table = answer?.table ?? null;
  const proposed = table ? proposedPriceColumn(table.columns) : null;
  useEffect(() => {
    if (proposed && !tmpl.priceColumn) setTmpl((t) => ({ ...t, priceColumn: proposed }));
  }, [proposed]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!running) return;
    const tick = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(tick);
  }, [running]);

  const view = table ? preview(table) : null;
  // Back on the first step the lines are folded again.
  useEffect(() => {
    if (step !== "file") setEditing(false);
  }, [step]);
  const pastedHidden = source === PASTED_SOURCE && !!text.trim() && !!answer && !editing && !showPasswords;
  const roles = table ? (format.roles ?? rolesOf(table.columns, tmpl.priceColumn)) : [];
  const plan = answer?.plan ?? null;
  const noAuto = form ? !hasAutoDelivery(form) : false;
  const sectionName = entry ? `${entry.game} · ${entry.name}` : "";
  const failedCount = [...results.values()].filter((r) => !r.ok).length;
  const buttons = stepButtons(step, { plan, running, failed: failedCount || (stopped ? 1 : 0) });
  const currency = form?.currency ?? null;

  const readFile = (file: File) => {
    const refused = fileRefusal(file);
    setFileError(refused);
    if (refused) return;
    file.text().then(
      (t) => {
        setText(t);
        setSource(file.name);
      },
      () => setFileError("Файл не прочитался"),
    );
  };

  const setRole = (index: number, role: RoleChoice) => {
    const next = [...roles];
    // One price column: an earlier one goes back to a parameter.
    if (role === "price") next.forEach((r, i) => r === "price" && (next[i] = "extra"));
    next[index] = role;
    setFormat({ ...format, roles: next });
    const priceAt = next.indexOf("price");
    setTmpl({ ...tmpl, priceColumn: priceAt >= 0 && table ? table.columns[priceAt]!.key : null });
  };

  const pickSection = (s: UploadTarget) => {
    setPicking(false);
    const picked = entryFor(steam.sections, s)!;
    setEntry(picked);
    setTmpl(templateOf(picked, tmpl.delivery));
  };

  const saveTemplate = async () => {
    if (!entry) return;
    if (await saveEntry(templateEntry(entry, tmpl) as SteamEntry)) toast.success("Шаблон раздела сохранён", sectionName);
  };

  const runNow = async (only: number[] | null) => {
    if (!plan || !entry) return;
    const names = new Set((form?.controls ?? []).map((c) => c.name));
    const keys = only ?? plan.lots.map((_, i) => i);
    const lots = keys.map((i) => createLot(plan.lots[i]!, i, { ru: steam.paymentRu, en: steam.paymentEn }, names));
    setStep("create");
    setSent(keys);
    setResults((old) => {
      const next = new Map(old);
      for (const k of keys) next.delete(k);
      return next;
    });
    setStopped(false);
    setRunning(true);
    setNow(Date.now());
    // Listening before the call: the first results may come before a re-render.
    const offItem = listen<CreateResult>("accounts-item", (r) => setResults((old) => new Map(old).set(r.key, r)));
    const offWait = listen<number>("lots-wait", (seconds) => {
      setWait({ seconds: Number(seconds) || 0, at: Date.now() });
      setNow(Date.now());
    });
    try {
      const done = (await invoke("accounts_create", {
        request: { nodeId: entry.nodeId, game: entry.game, section: entry.name, deactivateAfterSale: steam.deactivateAfterSale, lots },
      })) as { results: CreateResult[]; stopped: boolean };
      const all = new Map(results);
      for (const r of done.results) all.set(r.key, r);
      setResults(all);
      setStopped(done.stopped);
      const ok = done.results.filter((r) => r.ok);
      const accounts = ok.reduce((n, r) => n + r.accounts, 0);
      if (ok.length) toast.success(`Выгружено аккаунтов: ${accounts}`, `${sectionName} · лотов ${ok.length}, все выключены`);
      if (ok.length < done.results.length) toast.warning("Часть лотов не создалась", "Их можно повторить");
      if (ok.length) {
        void lotsStore.refreshSection(entry.nodeId, { gameId: entry.gameId, game: entry.game, name: entry.name }).catch(() => undefined);
        onDone?.(entry.nodeId);
      }
    } catch (e) {
      toastFailure("Выгрузка прервалась", e);
      setStopped(true);
    } finally {
      offItem();
      offWait();
      setRunning(false);
      setWait(null);
    }
  };

  const [, runRun] = useBusy();

  const run = (only: number[] | null) => runRun(() => runNow(only));

  const next = () => {
    if (step === "file") setStep("template");
    else if (step === "template") setStep("check");
    else if (step === "check") void run(null);
    else onClose();
  };
  const back = () => {
    if (step === "file" || step === "create") onClose();
    else setStep(step === "check" ? "template" : "file");
  };
  const nextDisabled =
    planning ||
    (step === "file" && (!view || view.good === 0 || view.missingLogin)) ||
    (step === "template" && (!entry || noAuto || !plan || plan.problems.length > 0)) ||
    (step === "check" && (!plan || plan.lots.length === 0));

  const left = waitLeft(wait, now);
  const firstOffer = sent.map((k) => results.get(k)).find((r) => r?.ok && r.offerId)?.offerId ?? null;
  const summary = plan ? checkSummary(plan) : null;

  return (
    <Dialog
      title="Выгрузка аккаунтов"
      subtitle="Один файл превращается в выключенные лоты с автовыдачей. Описание не заполняется"
      onClose={() => !running && onClose()}
      large
      pinnedFoot
      footer={
        <div className="row up-foot">
          {buttons.back ? (
            <Button onClick={back} disabled={running}>
              {buttons.back}
            </Button>
          ) : null}
          <span className="grow" />
          {step === "create" && running ? <Button onClick={() => void invoke("accounts_cancel").catch(() => undefined)}>Остановить</Button> : null}
          {step === "create" && !running && failedCount ? (
            <Button onClick={() => void run(sent.filter((k) => results.get(k)?.ok === false))}>Повторить неудачные</Button>
          ) : null}
          {buttons.next ? (
            <Button variant="primary" onClick={next} disabled={nextDisabled && step !== "create"}>
              {buttons.next}
            </Button>
          ) : null}
        </div>
      }
    >
      <ol className="steps up-steps" aria-label="Шаги">
        {STEPS.map((s, i) => {
          const at = STEPS.findIndex((x) => x.id === step);
          return (
            <li key={s.id} className={i < at ? "done" : i === at ? "current" : ""} aria-current={i === at ? "step" : undefined}>
              <span className="dot" /> {s.label}
            </li>
          );
        })}
      </ol>

      {step === "file" ? (
        <div className="up-body" data-testid="upload-file">
          <div
            className={`up-drop${dragging ? " over" : ""}`}
            role="button"
            tabIndex={0}
            onClick={() => fileInput.current?.click()}
            onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && fileInput.current?.click()}
            onDragOver={(e) => {
              e.preventDefault();
              setDragging(true);
            }}
            onDragLeave={() => setDragging(false)}
            onDrop={(e) => {
              e.preventDefault();
              setDragging(false);
              const file = e.dataTransfer.files[0];
              if (file) readFile(file);
            }}
          >
            <b>{source && source !== PASTED_SOURCE ? source : "Перетащите файл с аккаунтами или нажмите, чтобы выбрать"}</b>
            <span className="muted small">.txt или .csv, по аккаунту в строке: логин:пароль или логин:пароль:почта:пароль_почты</span>
            <input
              ref={fileInput}
              type="file"
              accept=".txt,.csv,text/plain,text/csv"
              hidden
              aria-label="Файл с аккаунтами"
              onChange={(e) => {
                const file = e.target.files?.[0];
                if (file) readFile(file);
                e.target.value = "";
              }}
            />
          </div>
          {fileError ? (
            <p className="notice up-error" role="alert" data-testid="upload-file-error">
              {fileError}
            </p>
          ) : null}
          {pastedHidden ? (
            // The pasted lines hold passwords: once read, only their count stays on screen.
            <div className="row up-pasted" data-testid="upload-pasted">
              <span className="grow">
                <b>{PASTED_SOURCE}</b> <span className="muted small">· строк: {text.split("\n").filter((l) => l.trim()).length}</span>
              </span>
              <Button small onClick={() => setEditing(true)}>
                Изменить
              </Button>
            </div>
          ) : (
            <Field label="или вставьте строки" hint="Вставленные строки разбираются сразу">
              <textarea
                className="input up-paste"
                aria-label="Строки с аккаунтами"
                rows={4}
                autoFocus={editing}
                value={source && source !== PASTED_SOURCE ? "" : text}
                placeholder="логин:пароль или логин:пароль:почта:пароль_почты"
                onFocus={() => setEditing(true)}
                // Folding the lines away moves the buttons below: a press that took the focus
                // from here would land beside the button it aimed at.
                onBlur={(e) => !(e.relatedTarget instanceof HTMLButtonElement) && setEditing(false)}
                onChange={(e) => {
                  setText(e.target.value);
                  setSource(PASTED_SOURCE);
                  setFileError(null);
                }}
              />
            </Field>
          )}
          <div className="row">
            <Button small disabled={!text.trim()} onClick={() => text.trim() && planner.now(request)}>
              Разобрать
            </Button>
            {source ? (
              <Button
                small
                onClick={() => {
                  setText("");
                  setSource(null);
                  setFormat({ separator: null, header: null, roles: null });
                }}
              >
                Другой файл
              </Button>
            ) : null}
            {planning ? <span className="muted small">Разбираем…</span> : null}
          </div>
          {planError ? (
            <p className="notice up-error" role="alert">
              Файл не разобрался: {planError}
            </p>
          ) : null}
          {table && view ? (
            <>
              <div className="row up-format">
                <Field label="Разделитель">
                  <select className="input" aria-label="Разделитель" value={format.separator ?? ""} onChange={(e) => setFormat({ ...format, separator: e.target.value || null })}>
                    <option value="">Сам: {table.separators.map(separatorName).join(" ") || "—"}</option>
                    {SEPARATORS.map((s) => (
                      <option key={s.value} value={s.value}>
                        {s.label}
                      </option>
                    ))}
                  </select>
                </Field>
                <label className="check">
                  <input type="checkbox" checked={format.header ?? table.header} onChange={(e) => setFormat({ ...format, header: e.target.checked })} /> Первая строка с названиями колонок
                </label>
                <span className="grow" />
                <Button small onClick={() => setShowPasswords(!showPasswords)}>
                  {showPasswords ? "Скрыть пароли" : "Показать пароли"}
                </Button>
              </div>
              <p data-testid="upload-counts">
                <b>{view.line}</b> <span className="muted small">{view.shown}</span>
              </p>
              {view.missingLogin ? (
                <p className="notice warn">
                  <b>Не найдены логин и пароль</b> Отметьте над колонками, где логин Steam и где пароль.
                </p>
              ) : null}
              {view.problems.length ? (
                <div className="up-problems" data-testid="upload-problems">
                  <p className="small tone-warning">Строки с ошибками: {view.problems.length}. Они не попадут в лоты</p>
                  <ul className="small">
                    {view.problems.slice(0, 5).map((r) => (
                      <li key={r.line}>
                        Строка {r.line}: {r.problem}
                      </li>
                    ))}
                  </ul>
                </div>
              ) : null}
              <div className="up-table-wrap">
                <table className="up-table">
                  <thead>
                    <tr>
                      <th>#</th>
                      {table.columns.map((c, i) => (
                        <th key={i}>
                          <select className="input small" aria-label={`Колонка ${i + 1}`} value={roles[i] ?? "skip"} onChange={(e) => setRole(i, e.target.value as RoleChoice)}>
                            {ROLE_LABELS.map((r) => (
                              <option key={r.value} value={r.value}>
                                {r.label}
                              </option>
                            ))}
                          </select>
                          {c.title ? <span className="muted small up-col-title">{c.title}</span> : null}
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {table.rows.slice(0, PREVIEW_ROWS).map((r) => (
                      <tr key={r.line} className={r.problem ? "bad" : ""}>
                        <td className="muted">{r.line}</td>
                        {table.columns.map((_, i) => (
                          <td key={i} className="ellipsis">
                            {shownCell(roles[i], r.cells[i] ?? "", showPasswords)}
                          </td>
                        ))}
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            </>
          ) : null}
        </div>
      ) : null}

      {step === "template" ? (
        <div className="up-body" data-testid="upload-template">
          <Field group label="Раздел" hint="Куда выгружать. Поля ниже берутся из настоящей формы Zuvelo этого раздела">
            <div className="row">
              <b className="grow">{entry ? sectionName : "Выберите раздел"}</b>
              <Button small onClick={() => setPicking(true)}>
                Другой раздел…
              </Button>
            </div>
          </Field>
          {!entry ? <p className="muted small">Например, Steam · Аккаунты с играми или Counter-Strike 2 · Аккаунты.</p> : null}
          {formError ? <p className="notice up-error">Форма раздела не загрузилась: {formError}</p> : null}
          {noAuto && entry ? (
            <p className="notice up-error" role="alert">
              Zuvelo не даёт включить автовыдачу в «{sectionName}», поэтому выгрузить аккаунты сюда не получится. Выберите другой раздел.
            </p>
          ) : null}
          {entry && !noAuto ? (
            <>
              <Field label="Название" hint="Подставляется для каждого аккаунта. Кусок в [скобках] пропадает, если колонка пустая">
                <input className="input" aria-label="Название" value={tmpl.titleRu} onChange={(e) => setTmpl({ ...tmpl, titleRu: e.target.value })} />
              </Field>
              <Field label="Название на английском" hint="можно оставить пустым">
                <input className="input" aria-label="Название на английском" value={tmpl.titleEn} onChange={(e) => setTmpl({ ...tmpl, titleEn: e.target.value })} />
              </Field>
              {tmpl.fields.length ? (
                <fieldset className="up-fields">
                  <legend>Параметры</legend>
                  <p className="muted small">Одно значение для всех лотов или своё из колонки файла</p>
                  {tmpl.fields.map((f, i) => {
                    const change = (patch: Partial<typeof f>) => setTmpl({ ...tmpl, fields: tmpl.fields.map((x, j) => (j === i ? { ...x, ...patch } : x)) });
                    return (
                      <div key={f.name} className="row up-field">
                        <span className="up-field-label">{f.label}</span>
                        <select className="input" aria-label={`${f.label}: откуда`} value={f.column ?? ""} onChange={(e) => change({ column: e.target.value || null })}>
                          <option value="">Одно для всех</option>
                          {(table?.columns ?? [])
                            .filter((c) => c.key && c.role === "extra")
                            .map((c) => (
                              <option key={c.key} value={c.key}>
                                Из колонки {c.title || c.key}
                              </option>
                            ))}
                        </select>
                        {f.column ? (
                          <span className="muted small grow">Своё у каждого аккаунта, колонка {f.column}</span>
                        ) : f.options.length ? (
                          <select className="input grow" aria-label={f.label} value={f.value} onChange={(e) => change({ value: e.target.value })}>
                            <option value="">—</option>
                            {f.options.map((o) => (
                              <option key={o.value} value={o.value}>
                                {o.label}
                              </option>
                            ))}
                          </select>
                        ) : (
                          <input className="input grow" aria-label={f.label} value={f.value} onChange={(e) => change({ value: e.target.value })} />
                        )}
                      </div>
                    );
                  })}
                </fieldset>
              ) : null}
              <Field group label="Цена" hint="Сколько получите вы за аккаунт, комиссию Zuvelo покупатель платит сверху">
                <div className="row up-price-row">
                  <select className="input" aria-label="Откуда цена" value={tmpl.priceColumn ?? ""} onChange={(e) => setTmpl({ ...tmpl, priceColumn: e.target.value || null })}>
                    <option value="">Одна цена для всех</option>
                    {(table?.columns ?? [])
                      .filter((c) => c.key && c.role === "extra")
                      .map((c) => (
                        <option key={c.key} value={c.key}>
                          У каждого аккаунта своя, колонка {c.title || c.key}
                        </option>
                      ))}
                  </select>
                  {tmpl.priceColumn ? null : (
                    <input className="input up-price" type="number" min={0} step="0.01" aria-label="Цена за аккаунт" value={tmpl.price || ""} onChange={(e) => setTmpl({ ...tmpl, price: Number(e.target.value) || 0 })} />
                  )}
                </div>
              </Field>
              <Field label="Автовыдача" hint="Одна строка на аккаунт. Zuvelo отдаёт её покупателю сразу после оплаты">
                <input className="input" aria-label="Строка выдачи" value={tmpl.delivery} onChange={(e) => setTmpl({ ...tmpl, delivery: e.target.value })} />
              </Field>
              <p className="small" data-testid="upload-delivery">
                <span className="muted">Так её увидит покупатель первого аккаунта: </span>
                <code>{deliveryPreview(table, tmpl.delivery, showPasswords) ?? "—"}</code>
              </p>
              {plan?.problems.some((p) => p.includes("автовыдачи")) ? <p className="small tone-warning">Шаблон нужно поправить</p> : null}
              {plan?.problems.length ? (
                <ul className="notice warn small" data-testid="upload-plan-problems">
                  {plan.problems.map((p) => (
                    <li key={p}>{p}</li>
                  ))}
                </ul>
              ) : null}
              {plan?.notes.map((n) => (
                <p key={n} className="muted small">
                  {n}
                </p>
              ))}
              <Button small onClick={() => void saveTemplate()}>
                Запомнить как шаблон раздела
              </Button>
            </>
          ) : null}
        </div>
      ) : null}

      {step === "check" && plan && summary ? (
        <div className="up-body" data-testid="upload-check">
          <dl className="up-summary">
            <div>
              <dt className="muted small">Новых лотов</dt>
              <dd>{summary.newLots}</dd>
            </div>
            <div>
              <dt className="muted small">Аккаунтов в лотах</dt>
              <dd>{summary.accounts}</dd>
            </div>
            <div>
              <dt className="muted small">Дополнят свои лоты</dt>
              <dd>
                {summary.additions}
                {additions(plan) ? <span className="muted small up-block">{additions(plan)}</span> : null}
              </dd>
            </div>
            <div className={summary.skipped ? "need" : "ok"}>
              <dt className="muted small">Пропущено</dt>
              <dd>{summary.skipped}</dd>
            </div>
          </dl>
          {summary.skipped || includeKnown ? (
            <label className="check">
              <Switch label="Выгружать и те, что уже выгружали раньше" checked={includeKnown} onChange={setIncludeKnown} /> Выгружать и те, что уже выгружали раньше
            </label>
          ) : null}
          {summary.skipped ? <p className="muted small">Не попадут в лоты: {summary.skipped}</p> : null}
          <h4>Как создадутся лоты</h4>
          <p className="muted small">{createsHow(steam.deactivateAfterSale)}</p>
          <ul className="up-lots">
            {plan.lots.map((l, i) => (
              <li key={i} className="row">
                <span className="grow ellipsis">{l.titleRu}</span>
                <span className="muted small">{lotLine(l, currency)}</span>
              </li>
            ))}
          </ul>
          {!plan.lots.length ? <p className="muted">Нечего выгружать: все строки с ошибками или уже выгружены.</p> : null}
        </div>
      ) : null}

      {step === "create" ? (
        <div className="up-body" data-testid="upload-running">
          <p>
            <b>{progressLine({ total: sent.length, results: new Map([...results].filter(([k]) => sent.includes(k))), running, stopped })}</b>
          </p>
          {left > 0 ? <p className="muted">Zuvelo попросил подождать, продолжу через {left} сек</p> : null}
          <ProgressBar label="Создание лотов" total={sent.length} done={[...results.keys()].filter((k) => sent.includes(k)).length} />
          <ul className="up-lots">
            {sent.map((k) => {
              const r = results.get(k);
              const lot = plan?.lots[k];
              return (
                <li key={k} className="row">
                  <span className="grow ellipsis">{r?.title ?? lot?.titleRu}</span>
                  <span className={`small ${r ? (r.ok ? "tone-success" : "tone-warning") : "muted"}`}>
                    {r ? (r.ok ? `${r.accounts} ${accountsWord(r.accounts)}${r.offerId ? ` · лот #${r.offerId}` : ""}` : (r.message ?? "Ошибка")) : "ждёт"}
                  </span>
                </li>
              );
            })}
          </ul>
          {!running && firstOffer ? (
            <div className="row">
              <Button small onClick={() => void invoke("open_zuvelo", { path: `lots/offer?id=${firstOffer}` }).catch((e) => toastFailure("Не открылось", e))}>
                На Zuvelo
              </Button>
            </div>
          ) : null}
          {!running && failedCount ? <p className="small tone-warning">Ошибок: {failedCount}</p> : null}
        </div>
      ) : null}

      {picking ? (
        <SectionPicker
          title="Раздел для аккаунтов"
          text="Выберите игру и раздел, куда будете выгружать аккаунты"
          own={steam.sections.map((s) => s.nodeId)}
          onPick={(s) => pickSection(s)}
          onClose={() => setPicking(false)}
        />
      ) : null}
    </Dialog>
  );
}
