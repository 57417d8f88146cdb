// The own sections of "Продажа Steam-аккаунтов": work switches, section templates, the
// delivery line and message, and the last uploads.
import { useCallback, useEffect, useMemo, useState } from "react";
import "./steam.css";
import { invoke, normalizeError } from "../../ipc/invoke";
import { dateTime, formatMoney, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import { templatePlaceholders } from "../../lib/template";
import { loadCatalog, type CatalogSection } from "../../lots/catalog";
import { SectionPicker } from "../../lots/SectionPicker";
import type { EditorForm } from "../../lots/editor/model";
import { settingsStore } from "../../stores/settings";
import { BuyerTextField } from "../../ui/BuyerTextField";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { NumberInput } from "../../ui/NumberField";
import { Toggle } from "../../ui/Toggle";
import { toast, toastFailure } from "../../ui/toast";
import { savePluginSection } from "../parts/Sections";
import { QUICK_SECTIONS, newEntry, quickSection, removeEntry, saveEntry, steamSettings, type SteamEntry } from "./sections";
import { UploadDialog, type UploadTarget } from "./UploadDialog";
import {
  TITLE_PLACEHOLDERS,
  accountsWord,
  titleProblem,
  defaultTitles,
  hasAutoDelivery,
  lotsWord,
  savedFields,
  startValues,
  templateControls,
  type Batch,
  type History,
} from "./upload";
import { useMember, usePluginLine } from "../parts/Frame";
import { openOnce } from "../parts/openOnce";
import { switchRule } from "../status";
import { useBusy } from "../../ui/useBusy";
import { Notice } from "../../ui/Notice";

export function knownLine(known: number): string {
  if (!known) return "Лаунчер запомнит логины в виде отпечатков, без паролей, и не даст выгрузить аккаунт второй раз";
  return `Лаунчер помнит ${known} ${accountsWord(known)} в виде отпечатков, без паролей. Один аккаунт не продастся дважды`;
}

// A placeholder added at the end of a title, a space apart.
export function withPlaceholder(title: string, placeholder: string): string {
  return title && !/\s$/.test(title) ? `${title} ${placeholder}` : title + placeholder;
}

// Where a batch is seen on Zuvelo: its first lot that got an id.
export function batchPath(b: Pick<Batch, "lots">): string | null {
  const lot = b.lots.find((l) => l.offerId);
  return lot ? `lots/offer?id=${lot.offerId}` : null;
}

export function batchLine(b: Pick<Batch, "accounts" | "failed" | "lots">): string {
  const lots = b.lots.length;
  return `${b.accounts} шт. · ${lots} ${lotsWord(lots)}${b.failed ? ` · ошибок ${b.failed}` : ""}`;
}

export function entryLine(e: SteamEntry): string {
  const fields = Object.keys(e.fields ?? {}).length;
  return `${e.titleRu?.trim() ? e.titleRu : "Название не задано"} · полей ${fields}`;
}

// The section dialog: the template from the section's real form.
export function SectionDialog({ entry, onClose }: { entry: SteamEntry; onClose: () => void }) {
  const [form, setForm] = useState<EditorForm | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [values, setValues] = useState<Map<string, string>>(new Map());
  const [titleRu, setTitleRu] = useState(entry.titleRu);
  const [titleEn, setTitleEn] = useState(entry.titleEn);
  const [price, setPrice] = useState(entry.price || 0);
  const [removing, setRemoving] = useState(false);
  const [saving, setSaving] = useState(false);
  // The title a placeholder button adds to: the one last written in.
  const [titleField, setTitleField] = useState<"ru" | "en">("ru");
  useEffect(() => {
    let live = true;
    invoke("lots_editor", { nodeId: entry.nodeId }).then(
      (f) => {
        if (!live) return;
        setForm(f);
        setValues(startValues(f, entry.fields));
      },
      (e) => live && setError(normalizeError(e).message),
    );
    return () => {
      live = false;
    };
  }, [entry.nodeId]); // eslint-disable-line react-hooks/exhaustive-deps
  const controls = form ? templateControls(form, values) : [];
  const problem = titleProblem(titleRu) ?? titleProblem(titleEn);
  const save = async () => {
    setSaving(true);
    const ok = await saveEntry({
      ...entry,
      titleRu: titleRu.trim(),
      titleEn: titleEn.trim(),
      price,
      fields: savedFields(controls, values),
    });
    setSaving(false);
    if (ok) {
      toast.success("Раздел сохранён", `${entry.game} · ${entry.name}`);
      onClose();
    }
  };
  const noAuto = form ? !hasAutoDelivery(form) : false;
  return (
    <Dialog
      title={`${entry.game} · ${entry.name}`}
      subtitle="Шаблон для выгрузки и для новых лотов в этом разделе"
      onClose={onClose}
      wide
      pinnedFoot
      footer={
        <div className="row up-foot">
          {removing ? (
            <>
              <Button variant="danger" onClick={() => void removeEntry(entry.nodeId).then((ok) => ok && onClose())}>
                Точно убрать
              </Button>
              <Button onClick={() => setRemoving(false)}>Оставить</Button>
            </>
          ) : (
            <Button onClick={() => setRemoving(true)}>Убрать раздел</Button>
          )}
          <span className="grow" />
          <Button onClick={onClose}>Отмена</Button>
          <Button variant="primary" disabled={!form || noAuto || !!problem || !titleRu.trim() || saving} onClick={() => void save()}>
            Сохранить
          </Button>
        </div>
      }
    >
      {error ? (
        <Notice tone="info" className="up-error">
          Форма раздела не загрузилась: {error}
        </Notice>
      ) : null}
      {!form && !error ? <p className="muted">Загружаем форму раздела…</p> : null}
      {noAuto ? (
        <Notice as="div" tone="info" alert className="up-error">
          <b>В этом разделе нет автовыдачи</b>
          <p>Zuvelo не даёт включить автовыдачу здесь, поэтому выгрузить аккаунты в этот раздел не получится.</p>
        </Notice>
      ) : null}
      {form && !noAuto ? (
        <div className="up-body" data-testid="steam-section-form">
          <h4>Название</h4>
          <p className="muted small">Переменные берутся из колонок файла. Кусок в [скобках] пропадает, если колонки нет или она пустая</p>
          <div className="row st-placeholders" aria-label="Переменные">
            {TITLE_PLACEHOLDERS.map((p) => (
              <Button key={p} small onClick={() => (titleField === "ru" ? setTitleRu((t) => withPlaceholder(t, p)) : setTitleEn((t) => withPlaceholder(t, p)))}>
                {p}
              </Button>
            ))}
          </div>
          <Field label="RU">
            <input
              className="input"
              aria-label="Название RU"
              value={titleRu}
              onFocus={() => setTitleField("ru")}
              onChange={(e) => setTitleRu(e.target.value)}
            />
          </Field>
          <Field label="EN" hint="можно оставить пустым">
            <input
              className="input"
              aria-label="Название EN"
              value={titleEn}
              onFocus={() => setTitleField("en")}
              onChange={(e) => setTitleEn(e.target.value)}
            />
          </Field>
          {problem ? <p className="small tone-warning">{problem}</p> : null}
          <Button
            small
            onClick={() => {
              const t = defaultTitles();
              setTitleRu(t.ru);
              setTitleEn(t.en);
            }}
          >
            Как было
          </Button>
          {controls.length ? (
            <>
              <h4>Параметры по умолчанию</h4>
              <p className="muted small">При выгрузке любой параметр можно взять из колонки файла</p>
              <div className="up-params">
                {controls.map((c) => (
                  <Field key={c.name} label={c.label}>
                    {c.kind.options?.length ? (
                      <select
                        className="input"
                        aria-label={c.label}
                        value={values.get(c.name) ?? ""}
                        onChange={(e) => setValues(new Map(values).set(c.name, e.target.value))}
                      >
                        <option value="">—</option>
                        {c.kind.options.map((o) => (
                          <option key={o.value} value={o.value}>
                            {o.label}
                          </option>
                        ))}
                      </select>
                    ) : (
                      <input
                        className="input"
                        aria-label={c.label}
                        value={values.get(c.name) ?? ""}
                        onChange={(e) => setValues(new Map(values).set(c.name, e.target.value))}
                      />
                    )}
                  </Field>
                ))}
              </div>
            </>
          ) : null}
          <Field
            label="Цена по умолчанию"
            hint="Столько получите вы, комиссию Zuvelo покупатель платит сверху. Если в файле есть колонка с ценой, можно брать цену из неё"
          >
            <NumberInput className="up-price" label="Цена по умолчанию" min={0} value={price || null} onSave={setPrice} onClear={() => setPrice(0)} />
          </Field>
        </div>
      ) : null}
    </Dialog>
  );
}

export function SteamSections() {
  const settings = useStore(settingsStore, (s) => s.settings);
  const steam = steamSettings(settings);
  const member = useMember();
  const line = usePluginLine("steam");
  const [history, setHistory] = useState<History | null>(null);
  const [catalog, setCatalog] = useState<CatalogSection[]>([]);
  const [picking, setPicking] = useState(false);
  const [editing, setEditing] = useState<SteamEntry | null>(null);
  const [upload, setUpload] = useState<{ section: UploadTarget | null } | null>(null);

  const loadHistory = useCallback(() => {
    invoke("accounts_history").then(
      (h) => setHistory(h),
      (e) => toastFailure("История выгрузок не загрузилась", e),
    );
  }, []);
  useEffect(loadHistory, [loadHistory]);
  useEffect(() => {
    let live = true;
    loadCatalog().then(
      (games) => live && setCatalog(games.flatMap((g) => g.sections)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const quick = useMemo(
    () => QUICK_SECTIONS.map((q) => quickSection(catalog, q)).filter((s): s is CatalogSection => !!s && !steam.sections.some((e) => e.nodeId === s.nodeId)),
    [catalog, steam.sections],
  );

  const add = async (s: CatalogSection) => {
    setPicking(false);
    const existing = steam.sections.find((e) => e.nodeId === s.nodeId);
    if (existing) {
      setEditing(existing);
      return;
    }
    const entry = newEntry(s);
    if (await saveEntry(entry)) setEditing(entry);
  };

  const forgetNow = async () => {
    try {
      setHistory(await invoke("accounts_forget"));
      toast.success("История выгрузок очищена");
    } catch (e) {
      toastFailure("Не получилось", e);
    }
  };

  const [, runForget] = useBusy();

  const forget = () => runForget(() => forgetNow());

  const batches = history?.batches ?? [];
  const uploaded = batches.reduce((n, b) => n + b.accounts, 0);
  const last = batches[0];

  return (
    <>
      <section className="card pl-section" aria-label="Выгрузка">
        <dl className="pl-summary">
          <div className={steam.sections.length ? "ok" : "need"}>
            <dt className="muted small">Разделов</dt>
            <dd>
              {steam.sections.length} <span className="muted small">с шаблонами</span>
            </dd>
          </div>
          <div className="ok">
            <dt className="muted small">Выгружено</dt>
            <dd>
              {uploaded} <span className="muted small">аккаунтов с этого компьютера</span>
            </dd>
          </div>
          <div className="ok">
            <dt className="muted small">Партий</dt>
            <dd>
              {batches.length} <span className="muted small">{last ? `последняя ${dateTime(toDate(last.at))}` : "ещё не было"}</span>
            </dd>
          </div>
        </dl>
        {member ? null : (
          <div className="row pl-actions st-actions">
            <Button variant="primary" onClick={() => setUpload({ section: null })}>
              Выгрузить аккаунты
            </Button>
          </div>
        )}
      </section>

      <section className="card pl-section" aria-label="Работа">
        <h3>Работа</h3>
        {(
          [
            [
              "enabled",
              "Помощник в редакторе лотов",
              steam.enabled
                ? "В разделах аккаунтов редактор показывает поля логина, пароля и почты и сам собирает строку автовыдачи"
                : "Выключен. Выгрузка из файла работает и без него",
            ],
            ["deactivateAfterSale", "Деактивировать после продажи", "Лот выключится, когда аккаунты в нём закончатся"],
            ["skipKnown", "Пропускать уже выгруженные аккаунты", knownLine(history?.known ?? 0)],
          ] as const
        ).map(([key, label, text]) => (
          <Toggle
            key={key}
            look="plain"
            label={label}
            hint={text}
            checked={steam[key]}
            disabled={switchRule(line, steam[key], member).disabled}
            onChange={(on) => void savePluginSection("steam", () => ({ [key]: on }))}
            aside={
              key === "skipKnown" && history?.known && !member ? (
                <ConfirmButton className={buttonClass({ small: true })} confirm="Забыть историю?" onConfirm={() => void forget()}>
                  Забыть
                </ConfirmButton>
              ) : null
            }
          />
        ))}
      </section>

      <section className="card pl-section" aria-label="Разделы" data-testid="steam-sections">
        <div className="row">
          <h3 className="grow">Разделы</h3>
          {member ? null : (
            <Button small onClick={() => setPicking(true)}>
              Добавить раздел
            </Button>
          )}
        </div>
        {steam.sections.length ? (
          <ul className="pl-lots">
            {steam.sections.map((e) => (
              <li key={e.nodeId} className="row">
                <span className="grow ellipsis">
                  <b>
                    {e.game} · {e.name}
                  </b>
                  <span className="muted small pl-block">
                    {entryLine(e)}
                    {e.price ? ` · ${formatMoney(e.price, steam.currency, { cents: true })}` : ""}
                  </span>
                </span>
                {member ? null : (
                  <>
                    <Button small onClick={() => setUpload({ section: e })}>
                      Выгрузить
                    </Button>
                    <Button small onClick={() => setEditing(e)}>
                      Шаблон
                    </Button>
                  </>
                )}
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted">Добавьте раздел, куда выгружаете аккаунты, и задайте ему название, цену и параметры</p>
        )}
        {quick.length && !member ? (
          <div className="row pl-quick">
            <span className="muted small">Быстро добавить:</span>
            {quick.map((s) => (
              <Button key={s.nodeId} small onClick={() => void add(s)}>
                {s.game} · {s.name}
              </Button>
            ))}
          </div>
        ) : null}
      </section>

      <section className="card pl-section" aria-label="Автовыдача и сообщение">
        <h3>Автовыдача и сообщение</h3>
        <DeliveryField value={steam.delivery} disabled={member} />
        <div className="pl-templates">
          <BuyerTextField
            label="Сообщение покупателю после оплаты"
            value={steam.paymentRu}
            disabled={member}
            onSave={(text) => void savePluginSection("steam", () => ({ paymentRu: text }))}
          />
          <BuyerTextField
            label="То же на английском"
            value={steam.paymentEn}
            disabled={member}
            onSave={(text) => void savePluginSection("steam", () => ({ paymentEn: text }))}
          />
        </div>
        <p className="muted small">
          В строку автовыдачи идут только данные для входа (п. 2.1.7). Советы покупателю, например сменить пароль, пишите в сообщение после оплаты: Zuvelo
          отправит его сам.
        </p>
      </section>

      <section className="card pl-section" aria-label="Последние выгрузки" data-testid="steam-batches">
        <h3>Последние выгрузки</h3>
        {batches.length ? (
          <ul className="pl-lots">
            {batches.map((b) => {
              const path = batchPath(b);
              return (
                <li key={`${b.at}-${b.nodeId}`} className="row">
                  <span className="grow ellipsis">
                    <b>
                      {b.game} · {b.section}
                    </b>
                    <span className="muted small pl-block">
                      {dateTime(toDate(b.at))} · {batchLine(b)}
                    </span>
                  </span>
                  {path ? (
                    <Button small onClick={() => openOnce(path, "Не открылось")}>
                      Открыть на Zuvelo
                    </Button>
                  ) : null}
                </li>
              );
            })}
          </ul>
        ) : (
          <p className="muted">Здесь появятся партии: сколько аккаунтов и в какие лоты ушло</p>
        )}
        <p className="muted small">
          Пачками на Zuvelo можно продавать только аккаунты, которые вы зарегистрировали сами (п. 2.2.7). Одинаковые аккаунты плагин кладёт в один лот, а разные
          называет по шаблону
        </p>
      </section>

      {picking ? (
        <SectionPicker
          title="Раздел для аккаунтов"
          text="Выберите игру и раздел, куда будете выгружать аккаунты"
          own={steam.sections.map((s) => s.nodeId)}
          onPick={(s) => void add(s)}
          onClose={() => setPicking(false)}
        />
      ) : null}
      {editing ? <SectionDialog entry={editing} onClose={() => setEditing(null)} /> : null}
      {upload ? (
        <UploadDialog
          section={upload.section}
          onClose={() => {
            setUpload(null);
            loadHistory();
          }}
          onDone={loadHistory}
        />
      ) : null}
    </>
  );
}

function DeliveryField({ value, disabled }: { value: string; disabled: boolean }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const names = templatePlaceholders(text);
  const missing = !names.includes("логин") || !names.includes("пароль");
  return (
    <Field
      label="Строка автовыдачи"
      hint="одна строка на аккаунт, кусок в [скобках] пропадает без почты"
      error={missing ? "В строке автовыдачи нужны {логин} и {пароль}" : undefined}
    >
      <input
        className="input"
        aria-label="Строка автовыдачи"
        value={text}
        disabled={disabled}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          if (!missing && text.trim() !== value) void savePluginSection("steam", () => ({ delivery: text.trim() }));
        }}
      />
    </Field>
  );
}
