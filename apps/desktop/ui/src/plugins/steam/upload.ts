// The account upload: what the program's plan answers, what each step shows and which
// buttons it offers, and the request that creates the lots.
import { formatMoney } from "../../lib/format";
import { lookupIn, normalizeKey, renderLine, templatePlaceholders, type Lookup } from "../../lib/template";
import { CONTACT_WARNING, detectContactOrLink } from "../../lib/textChecks";
import { AFTER_SALE, type Control, type EditorForm, isParameter, visibleControls, TITLE } from "../../lots/editor/model";
import { plural } from "../../lots/rules";

export const MAX_FILE_BYTES = 5_242_880;
export const MAX_ROWS = 5000;
// The plan is asked again this long after the last change.
export const REPLAN_MS = 180;
export const PREVIEW_ROWS = 8;
export const DEFAULT_DELIVERY = "{логин}:{пароль}";
export const PASTED_SOURCE = "Вставленный текст";
export const PAYMENT = { ru: "fields[payment_msg][ru]", en: "fields[payment_msg][en]" };
export const MASK = "••••••";

export type Step = "file" | "template" | "check" | "create";
export const STEPS: { id: Step; label: string }[] = [
  { id: "file", label: "Файл" },
  { id: "template", label: "Раздел и шаблон" },
  { id: "check", label: "Проверка" },
  { id: "create", label: "Создание" },
];

// ---- the program's answers ----

export type ColumnRole = "login" | "password" | "email" | "emailPassword" | "steamId" | "extra" | "skip";
export interface TableColumn {
  role: ColumnRole;
  key: string;
  title: string;
}
export interface TableRow {
  line: number;
  cells: string[];
  problem?: string | null;
}
export interface ParsedTable {
  separators: string[];
  header: boolean;
  columns: TableColumn[];
  rows: TableRow[];
  truncated: boolean;
}
export interface PlannedLot {
  titleRu: string;
  titleEn: string;
  price: number;
  fields: [string, string][];
  secrets: string[];
  rows: number[];
  fingerprints: string[];
  existing?: number | null;
}
export interface PlannedRow {
  lot?: number | null;
  problem?: string | null;
  known: boolean;
}
export interface ImportPlan {
  lots: PlannedLot[];
  rows: PlannedRow[];
  problems: string[];
  notes: string[];
  ready: number;
}
export interface PlanAnswer {
  table: ParsedTable;
  plan: ImportPlan;
}
export interface CreateResult {
  key: number;
  title: string;
  ok: boolean;
  appended: boolean;
  accounts: number;
  offerId?: number | null;
  message?: string | null;
}
export interface CreateAnswer {
  results: CreateResult[];
  stopped: boolean;
}
export interface Batch {
  at: number;
  nodeId: number;
  game: string;
  section: string;
  accounts: number;
  failed: number;
  lots: { offerId?: number | null; title: string; accounts: number; appended: boolean }[];
}
export interface History {
  batches: Batch[];
  known: number;
}

// ---- the seller's choices ----

// A column's role as the seller picks it: the price is an extra column the template reads.
export type RoleChoice = ColumnRole | "price";
export const ROLE_LABELS: { value: RoleChoice; label: string }[] = [
  { value: "login", label: "логин" },
  { value: "password", label: "пароль" },
  { value: "email", label: "почта" },
  { value: "emailPassword", label: "пароль почты" },
  { value: "steamId", label: "Steam ID" },
  { value: "extra", label: "параметр" },
  { value: "price", label: "цена" },
  { value: "skip", label: "не используется" },
];
const SECRET_ROLES = new Set<ColumnRole>(["password", "emailPassword"]);

export const SEPARATORS: { value: string; label: string }[] = [
  { value: ":", label: "двоеточие :" },
  { value: ";", label: "точка с запятой ;" },
  { value: ",", label: "запятая ," },
  { value: "\t", label: "табуляция" },
  { value: "|", label: "черта |" },
];
export const separatorName = (s: string) => SEPARATORS.find((x) => x.value === s)?.label ?? (s === " " ? "пробел" : s);

export interface FieldChoice {
  name: string;
  label: string;
  value: string;
  // The column key the value comes from, each account its own.
  column: string | null;
  options: { value: string; label: string }[];
}

export interface UploadTemplate {
  titleRu: string;
  titleEn: string;
  delivery: string;
  price: number;
  priceColumn: string | null;
  fields: FieldChoice[];
}

export interface FormatChoice {
  separator: string | null;
  header: boolean | null;
  roles: RoleChoice[] | null;
}

// The request of `accounts_plan`.
export function planRequest(text: string, format: FormatChoice, tmpl: UploadTemplate, existing: { id: number; title: string }[], includeKnown: boolean) {
  return {
    text,
    format: {
      ...(format.separator ? { separators: [format.separator] } : {}),
      ...(format.header !== null ? { header: format.header } : {}),
      ...(format.roles ? { roles: format.roles.map((r) => (r === "price" ? "extra" : r)) } : {}),
    },
    template: {
      titleRu: tmpl.titleRu,
      titleEn: tmpl.titleEn,
      delivery: tmpl.delivery,
      price: tmpl.price,
      ...(tmpl.priceColumn ? { priceColumn: tmpl.priceColumn } : {}),
      fields: tmpl.fields.map((f) => ({ name: f.name, label: f.label, value: f.value, ...(f.column ? { column: f.column } : {}), options: f.options })),
    },
    existing,
    includeKnown,
  };
}

// The roles shown over the columns: the program's, with the price column the template reads.
export function rolesOf(columns: TableColumn[], priceColumn: string | null): RoleChoice[] {
  return columns.map((c) => (priceColumn && c.key === priceColumn ? "price" : c.role));
}

// ---- step "Файл" ----

export function fileRefusal(file: { name: string; size: number }): string | null {
  if (!/\.(txt|csv)$/i.test(file.name)) return "Нужен файл .txt или .csv";
  if (file.size > MAX_FILE_BYTES) return "Файл больше 5 МБ";
  return null;
}

export const accountsWord = (n: number) => plural(n, "аккаунт", "аккаунта", "аккаунтов");
export const lotsWord = (n: number) => plural(n, "лот", "лота", "лотов");

export interface Preview {
  rows: number;
  good: number;
  line: string;
  shown: string;
  problems: TableRow[];
  missingLogin: boolean;
}

export function preview(table: ParsedTable): Preview {
  const rows = table.rows.length;
  const problems = table.rows.filter((r) => r.problem);
  const good = rows - problems.length;
  const shownCount = Math.min(rows, PREVIEW_ROWS);
  const shown =
    (shownCount < rows ? `Показаны первые ${shownCount} из ${rows}` : "Показаны все строки") + (table.truncated ? ` · файл обрезан до ${MAX_ROWS} строк` : "");
  const roles = new Set(table.columns.map((c) => c.role));
  return {
    rows,
    good,
    line: `Аккаунтов ${rows} · годных ${good}`,
    shown,
    problems,
    missingLogin: rows > 0 && !(roles.has("login") && roles.has("password")),
  };
}

// A cell as the preview shows it: passwords hidden unless asked.
export function shownCell(role: RoleChoice | undefined, value: string, showPasswords: boolean): string {
  return role && SECRET_ROLES.has(role as ColumnRole) && !showPasswords && value ? MASK : value;
}

// A column the price is likely in: named like "цена" or "стоимость".
export function proposedPriceColumn(columns: TableColumn[]): string | null {
  const found = columns.find((c) => c.key && /цена|стоимость/.test(normalizeKey(c.title || c.key)));
  return found ? found.key : null;
}

// ---- step "Раздел и шаблон" ----

// The titles a new section starts with, whatever its game: the game name comes from a
// column when the file has one.
export const DEFAULT_TITLES = { ru: "[{игра} | ]Аккаунт Steam | Полный доступ", en: "[{игра} | ]Steam account | Full access" } as const;
export const defaultTitles = (): { ru: string; en: string } => ({ ...DEFAULT_TITLES });

const SECRET_NAMES = new Set(["логин", "пароль", "почта", "пароль_почты"]);

// What the program would refuse a section title for: the account's secrets or a contact.
export function titleProblem(title: string): string | null {
  if (templatePlaceholders(title).some((n) => SECRET_NAMES.has(n))) return "В названии нельзя показывать логин, пароль и почту: название видят все покупатели";
  if (detectContactOrLink(title)) return CONTACT_WARNING;
  return null;
}

// The placeholders the section's title editor offers; their values come from the file.
export const TITLE_PLACEHOLDERS = ["{игра}", "{регион}", "{уровень}"];

// The fields an upload sets itself, never part of a section's template.
const UPLOAD_OWN = new Set(["price", "amount", "secrets", "auto_delivery", "active", AFTER_SALE]);

// The form's parameter fields a section template holds, as the form's own rules show them.
export function templateControls(form: Pick<EditorForm, "controls" | "rules">, values: Map<string, string>): Control[] {
  return visibleControls(form.controls, form.rules, values).filter((c) => isParameter(c) && c.kind.type !== "checkbox" && !UPLOAD_OWN.has(c.name));
}

export const hasAutoDelivery = (form: Pick<EditorForm, "controls">) => form.controls.some((c) => c.name === "auto_delivery");

// Start values of a section's form: the entry's saved value, else the form's own.
export function startValues(form: Pick<EditorForm, "values">, saved: Record<string, string> | undefined): Map<string, string> {
  const values = new Map(form.values);
  for (const [k, v] of Object.entries(saved ?? {})) values.set(k, v);
  return values;
}

// What "fields" becomes: every shown field with a non-empty value.
export function savedFields(controls: Control[], values: Map<string, string>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const c of controls) {
    const v = (values.get(c.name) ?? "").trim();
    if (v) out[c.name] = v;
  }
  return out;
}

// The lookup of a table row by column key, passwords masked unless shown.
export function rowLookup(table: ParsedTable, row: TableRow, showPasswords: boolean): Lookup {
  const values: Record<string, string> = {};
  table.columns.forEach((c, i) => {
    if (c.key && !(c.key in values)) values[c.key] = shownCell(c.role, row.cells[i] ?? "", showPasswords);
  });
  return lookupIn(values);
}

// The delivery line the buyer of the first good account gets.
export function deliveryPreview(table: ParsedTable | null, delivery: string, showPasswords: boolean): string | null {
  const row = table?.rows.find((r) => !r.problem);
  if (!table || !row) return null;
  return renderLine(delivery, rowLookup(table, row, showPasswords));
}

// ---- step "Проверка" ----

export interface CheckSummary {
  newLots: number;
  accounts: number;
  additions: number;
  skipped: number;
}

export function checkSummary(plan: ImportPlan): CheckSummary {
  return {
    newLots: plan.lots.filter((l) => l.existing == null).length,
    accounts: plan.lots.reduce((n, l) => n + l.secrets.length, 0),
    additions: plan.lots.filter((l) => l.existing != null).length,
    skipped: plan.rows.filter((r) => r.known && r.problem).length,
  };
}

// The own lots the accounts go into: "дополнить лот #1, #2".
export function additions(plan: ImportPlan): string {
  const ids = [...new Set(plan.lots.map((l) => l.existing).filter((id): id is number => id != null))];
  return ids.length ? `дополнить лот ${ids.map((id) => `#${id}`).join(", ")}` : "";
}

export function lotLine(lot: PlannedLot, currency: string | null): string {
  const n = lot.secrets.length;
  return `${n} ${accountsWord(n)}${lot.existing != null ? ` в лот #${lot.existing}` : ""} · вам ${formatMoney(lot.price, currency, { cents: true })}`;
}

export function createsHow(deactivateAfterSale: boolean): string {
  return `Выключенными, с автовыдачей${deactivateAfterSale ? " и «Деактивировать после продажи»" : ""}. Описание пустое: допишите его и включите лоты, когда будете готовы. Одинаковые аккаунты идут в один лот, по строке на покупку.`;
}

// ---- step "Создание" ----

// One planned lot as `accounts_create` takes it; new lots carry their whole form.
export function createLot(lot: PlannedLot, key: number, payment: { ru: string; en: string }, formNames: Set<string>) {
  const values: [string, string][] = [...lot.fields, [TITLE.ru, lot.titleRu]];
  if (lot.titleEn) values.push([TITLE.en, lot.titleEn]);
  values.push(["price", String(lot.price)]);
  for (const [name, text] of [
    [PAYMENT.ru, payment.ru],
    [PAYMENT.en, payment.en],
  ] as const) {
    if (formNames.has(name) && text.trim()) values.push([name, text]);
  }
  return {
    key,
    title: lot.titleRu,
    values,
    secrets: lot.secrets,
    ...(lot.existing != null ? { existing: lot.existing } : {}),
    fingerprints: lot.fingerprints,
  };
}

export interface Progress {
  total: number;
  results: Map<number, CreateResult>;
  running: boolean;
  stopped: boolean;
}

export function progressLine(p: Progress): string {
  const done = [...p.results.values()].filter((r) => r.ok).length;
  const failed = p.results.size - done;
  if (p.running) return `Создаём лоты: ${p.results.size} из ${p.total}`;
  if (p.stopped) return `Остановлено: готово ${done} из ${p.total}`;
  return `Готово: ${done}${failed ? ` · Ошибок: ${failed}` : ""}`;
}

export interface Buttons {
  back: string | null;
  next: string | null;
}

export interface ButtonState {
  plan: ImportPlan | null;
  running?: boolean;
  finished?: boolean;
  failed?: number;
}

// The buttons of each step: the quiet one at the left, the main one at the right.
export function stepButtons(step: Step, s: ButtonState): Buttons {
  switch (step) {
    case "file":
      return { back: "Отмена", next: "Дальше" };
    case "template":
      return { back: "Назад", next: "Проверить" };
    case "check": {
      const lots = s.plan?.lots ?? [];
      const fresh = lots.filter((l) => l.existing == null).length;
      return { back: "Назад", next: fresh ? `Создать ${fresh} ${lotsWord(fresh)}` : lots.length ? "Дополнить лоты" : null };
    }
    case "create":
      if (s.running) return { back: null, next: null };
      return { back: s.failed ? "Закрыть" : null, next: s.failed ? null : "Готово" };
  }
}

// Titles the dialog would write back: the price stays the entry's own while a column gives it.
export function templateEntry<T extends { price?: number; fields?: Record<string, string> }>(entry: T, tmpl: UploadTemplate) {
  const fields: Record<string, string> = {};
  for (const f of tmpl.fields) if (!f.column && f.value.trim()) fields[f.name] = f.value.trim();
  return { ...entry, titleRu: tmpl.titleRu, titleEn: tmpl.titleEn, price: tmpl.priceColumn ? (entry.price ?? 0) : tmpl.price, fields };
}

// Asks for a plan a while after the last change; an answer to an older request is dropped,
// so a slow plan of earlier text never replaces the plan of what the seller sees now.
export function createReplanner<Req, Ans>(
  run: (req: Req) => Promise<Ans>,
  onAnswer: (answer: Ans) => void,
  onError: (reason: unknown) => void,
  delay = REPLAN_MS,
) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let latest = 0;
  const ask = (req: Req) => {
    const mine = ++latest;
    run(req).then(
      (answer) => mine === latest && onAnswer(answer),
      (reason) => mine === latest && onError(reason),
    );
  };
  return {
    schedule(req: Req) {
      if (timer) clearTimeout(timer);
      // A change since the last request makes any answer still on its way stale.
      latest++;
      timer = setTimeout(() => {
        timer = null;
        ask(req);
      }, delay);
    },
    now(req: Req) {
      if (timer) clearTimeout(timer);
      timer = null;
      ask(req);
    },
    dispose() {
      if (timer) clearTimeout(timer);
      latest++;
    },
  };
}
