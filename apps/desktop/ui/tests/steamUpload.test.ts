import { afterEach, describe, expect, it, vi } from "vitest";
import {
  MASK,
  additions,
  MAX_FILE_BYTES,
  REPLAN_MS,
  checkSummary,
  createLot,
  createReplanner,
  defaultTitles,
  deliveryPreview,
  fileRefusal,
  lotLine,
  planRequest,
  preview,
  progressLine,
  proposedPriceColumn,
  savedFields,
  stepButtons,
  templateControls,
  templateEntry,
  titleProblem,
  type ImportPlan,
  type ParsedTable,
  type PlannedLot,
  type TableColumn,
  type UploadTemplate,
} from "../src/plugins/steam/upload";
import { entryFor, newEntry, quickSection, steamSettings, withEntry, type SteamEntry } from "../src/plugins/steam/sections";
import { batchLine, batchPath, entryLine, knownLine, withPlaceholder } from "../src/plugins/steam/SteamPage";
import type { Control } from "../src/lots/editor/model";
import { deferred, flush } from "./helpers";

const col = (role: TableColumn["role"], key: string, title = ""): TableColumn => ({ role, key, title });
const TABLE: ParsedTable = {
  separators: [":"],
  header: false,
  columns: [col("login", "логин"), col("password", "пароль"), col("email", "почта"), col("emailPassword", "пароль_почты")],
  rows: [
    { line: 1, cells: ["bad"], problem: "Нет пароля" },
    { line: 2, cells: ["alice", "secret1", "", ""] },
    { line: 3, cells: ["bob", "secret2", "bob@mail.test", "mailpass"] },
  ],
  truncated: false,
};
const lot = (over: Partial<PlannedLot> = {}): PlannedLot => ({
  titleRu: "Аккаунт Steam | Полный доступ",
  titleEn: "Steam account | Full access",
  price: 150,
  fields: [],
  secrets: ["a:1"],
  rows: [0],
  fingerprints: ["f"],
  ...over,
});
const plan = (lots: PlannedLot[], rows: ImportPlan["rows"] = []): ImportPlan => ({
  lots,
  rows,
  problems: [],
  notes: [],
  ready: lots.reduce((n, l) => n + l.secrets.length, 0),
});

describe("the file step", () => {
  it.each([
    ["accounts.txt", MAX_FILE_BYTES - 1, null],
    ["accounts.txt", MAX_FILE_BYTES, null],
    ["accounts.TXT", MAX_FILE_BYTES + 1, "Файл больше 5 МБ"],
    ["table.csv", 10, null],
    ["table.xlsx", 10, "Нужен файл .txt или .csv"],
  ] as const)("%s of %i bytes → %s", (name, size, refusal) => {
    expect(fileRefusal({ name, size })).toBe(refusal);
  });

  it("counts rows and good rows and says how many are shown", () => {
    expect(preview(TABLE)).toMatchObject({ rows: 3, good: 2, line: "Аккаунтов 3 · годных 2", shown: "Показаны все строки", missingLogin: false });
    const many = {
      ...TABLE,
      rows: Array.from({ length: 50 }, (_, i) => ({ line: i + 1, cells: [`u${i}`, "p"], problem: i === 7 ? "Нет пароля" : null })),
      truncated: true,
    };
    expect(preview(many)).toMatchObject({ line: "Аккаунтов 50 · годных 49", shown: "Показаны первые 8 из 50 · файл обрезан до 5000 строк" });
    expect(preview({ ...TABLE, columns: [col("login", "логин"), col("extra", "x")] }).missingLogin).toBe(true);
  });

  it.each([
    [[col("login", "логин"), col("extra", "цена", "Цена")], "цена"],
    [[col("extra", "c3", "Стоимость, ₽")], "c3"],
    [[col("extra", "price", "price")], null],
    [[col("extra", "уровень", "Уровень")], null],
  ] as const)("price column proposal %#", (columns, key) => {
    expect(proposedPriceColumn([...columns])).toBe(key);
  });

  it("asks the plan with the seller's format; the price column is an extra column to the program", () => {
    const tmpl: UploadTemplate = {
      titleRu: "T",
      titleEn: "",
      delivery: "{логин}:{пароль}",
      price: 0,
      priceColumn: "цена",
      fields: [{ name: "fields[type]", label: "Тип", value: "", column: "тип", options: [] }],
    };
    const req = planRequest("a:b:5", { separator: ":", header: false, roles: ["login", "password", "price"] }, tmpl, [{ id: 9, title: "T" }], true);
    expect(req.format).toEqual({ separators: [":"], header: false, roles: ["login", "password", "extra"] });
    expect(req.template).toMatchObject({ priceColumn: "цена", fields: [{ name: "fields[type]", column: "тип" }] });
    expect(req).toMatchObject({ existing: [{ id: 9, title: "T" }], includeKnown: true });
    expect(planRequest("x", { separator: null, header: null, roles: null }, { ...tmpl, priceColumn: null }, [], false).format).toEqual({});
  });
});

describe("delivery lines and passwords", () => {
  it.each([
    ["{логин}:{пароль}", false, "alice:" + MASK],
    ["{логин}:{пароль}", true, "alice:secret1"],
    // No e-mail in the first good row: the bracketed part goes.
    ["{логин}:{пароль}[ | {почта}:{пароль_почты}]", true, "alice:secret1"],
    ["{Логин} / {ПАРОЛЬ}", true, "alice / secret1"],
  ])("%s (shown %s) → %s", (template, shown, line) => {
    expect(deliveryPreview(TABLE, template, shown)).toBe(line);
  });

  it("keeps the bracket only with both e-mail values", () => {
    const withMail = { ...TABLE, rows: [TABLE.rows[2]!] };
    expect(deliveryPreview(withMail, "{логин}:{пароль}[ | {почта}:{пароль_почты}]", false)).toBe(`bob:${MASK} | bob@mail.test:${MASK}`);
    const mailOnly = { ...TABLE, rows: [{ line: 1, cells: ["bob", "p", "bob@mail.test", ""] }] };
    expect(deliveryPreview(mailOnly, "{логин}:{пароль}[ | {почта}:{пароль_почты}]", true)).toBe("bob:p");
  });
});

describe("default titles", () => {
  // Every section starts with the same pair; the game name comes from a column of the file.
  const ru = "[{игра} | ]Аккаунт Steam | Полный доступ";
  const en = "[{игра} | ]Steam account | Full access";
  it.each(["Steam", "Dota 2", "Counter-Strike 2"])("%s", (game) => {
    expect(defaultTitles()).toEqual({ ru, en });
    expect(newEntry({ nodeId: 1, gameId: 2, game, name: "Аккаунты" })).toEqual({
      nodeId: 1,
      gameId: 2,
      game,
      name: "Аккаунты",
      titleRu: ru,
      titleEn: en,
      price: 0,
      fields: {},
    });
  });

  it.each([
    ["[{игра} | ]Аккаунт Steam | Полный доступ", null],
    ["Аккаунт {логин}", "secret"],
    ["Аккаунт [{ Пароль почты }]", "secret"],
    ["Аккаунт {пароль-почты}", "secret"],
    ["Аккаунт {ПОЧТА}", "secret"],
    ["Аккаунт {почтовый_ящик}", null],
    ["Аккаунт, пишите в t.me/seller", "contact"],
  ])("section title %j → %s", (title, problem) => {
    const text = titleProblem(title);
    expect(text === null ? null : text.startsWith("Похоже на контакт") ? "contact" : "secret").toBe(problem);
  });

  it.each([
    ["", "{игра}", "{игра}"],
    ["Аккаунт", "{уровень}", "Аккаунт {уровень}"],
    ["Аккаунт ", "{регион}", "Аккаунт {регион}"],
  ])("placeholder button: %j + %s", (title, placeholder, result) => {
    expect(withPlaceholder(title, placeholder)).toBe(result);
  });
});

describe("the settings section", () => {
  it("reads missing values as the program's defaults", () => {
    expect(steamSettings(null)).toEqual({
      enabled: false,
      delivery: "{логин}:{пароль}",
      paymentRu: "",
      paymentEn: "",
      deactivateAfterSale: true,
      skipKnown: true,
      currency: "",
      sections: [],
    });
    const off = steamSettings({ steam: { enabled: true, deactivateAfterSale: false, skipKnown: false, currency: "usd", delivery: "{логин};{пароль}" } });
    expect(off).toMatchObject({ enabled: true, deactivateAfterSale: false, skipKnown: false, currency: "usd", delivery: "{логин};{пароль}" });
  });
});

describe("section entries", () => {
  const a: SteamEntry = { ...newEntry({ nodeId: 89, gameId: 45, game: "Steam", name: "Аккаунты с играми" }), price: 100 };
  const b: SteamEntry = newEntry({ nodeId: 12, gameId: 3, game: "Dota 2", name: "Аккаунты" });

  it("an upload works on its section's entry, a new one for an unknown section, else the first", () => {
    expect(entryFor([a, b], { nodeId: 12, gameId: 3, game: "Dota 2", name: "Аккаунты" })).toBe(b);
    expect(entryFor([a, b], { nodeId: 77, gameId: 5, game: "PUBG", name: "Аккаунты" })).toMatchObject({
      nodeId: 77,
      titleRu: "[{игра} | ]Аккаунт Steam | Полный доступ",
    });
    expect(entryFor([a, b], null)).toBe(a);
    expect(entryFor([], null)).toBeNull();
  });

  it("saving replaces the entry of the same section or appends", () => {
    expect(withEntry([a, b], { ...b, price: 5 }).map((e) => [e.nodeId, e.price])).toEqual([
      [89, 100],
      [12, 5],
    ]);
    expect(withEntry([a], b).map((e) => e.nodeId)).toEqual([89, 12]);
  });

  it("the dialog's template keeps the entry's price while a column gives it, and only fixed fields", () => {
    const tmpl: UploadTemplate = {
      titleRu: "R",
      titleEn: "E",
      delivery: "",
      price: 300,
      priceColumn: "цена",
      fields: [
        { name: "fields[type]", label: "Тип", value: " prime ", column: null, options: [] },
        { name: "fields[lvl]", label: "Уровень", value: "5", column: "уровень", options: [] },
        { name: "fields[x]", label: "X", value: " ", column: null, options: [] },
      ],
    };
    expect(templateEntry(a, tmpl)).toMatchObject({ titleRu: "R", titleEn: "E", price: 100, fields: { "fields[type]": "prime" } });
    expect(templateEntry(a, { ...tmpl, priceColumn: null }).price).toBe(300);
  });

  it.each([
    [{ accounts: 1, failed: 0, lots: [{ offerId: 7, title: "T", accounts: 1, appended: false }] }, "1 шт. · 1 лот", "lots/offer?id=7"],
    [{ accounts: 49, failed: 0, lots: Array(3).fill({ offerId: null, title: "T", accounts: 1, appended: false }) }, "49 шт. · 3 лота", null],
    [
      {
        accounts: 12,
        failed: 2,
        lots: [{ offerId: null, title: "T", accounts: 1, appended: false }, ...Array(4).fill({ offerId: 9, title: "T", accounts: 1, appended: false })],
      },
      "12 шт. · 5 лотов · ошибок 2",
      "lots/offer?id=9",
    ],
  ])("batch line %#", (batch, line, path) => {
    expect(batchLine(batch)).toBe(line);
    expect(batchPath(batch)).toBe(path);
  });

  it("the section list line and the known accounts line", () => {
    expect(entryLine({ ...a, titleRu: "", fields: { a: "1", b: "2" } })).toBe("Название не задано · полей 2");
    expect(knownLine(0)).toBe("Лаунчер запомнит логины в виде отпечатков, без паролей, и не даст выгрузить аккаунт второй раз");
    expect(knownLine(1)).toBe("Лаунчер помнит 1 аккаунт в виде отпечатков, без паролей. Один аккаунт не продастся дважды");
    expect(knownLine(22)).toBe("Лаунчер помнит 22 аккаунта в виде отпечатков, без паролей. Один аккаунт не продастся дважды");
  });

  it("quick sections are found by game and section name", () => {
    const sections = [
      { nodeId: 1, gameId: 1, game: "Counter-Strike 2", name: "Аккаунты", region: "EU" },
      { nodeId: 2, gameId: 1, game: "Counter-Strike 2", name: "Аккаунты" },
      { nodeId: 3, gameId: 2, game: "Steam", name: "Аккаунты с играми" },
    ];
    expect(quickSection(sections, { game: "counter-strike 2", name: "Аккаунты" })?.nodeId).toBe(2);
    expect(quickSection(sections, { game: "Dota 2", name: "Аккаунты" })).toBeNull();
  });
});

describe("the section form's parameters", () => {
  const c = (name: string, type: Control["kind"]["type"], extra: Partial<Control> = {}): Control => ({ name, label: name, kind: { type }, ...extra });
  const form = {
    controls: [
      c("fields[type]", "select", { field: "type", kind: { type: "select", options: [{ value: "prime", label: "Prime" }] } }),
      c("fields[rank]", "text", { field: "rank" }),
      c("fields[summary][ru]", "text", { locale: "ru" }),
      c("fields[images]", "images"),
      c("fields[agree]", "checkbox"),
      c("price", "number"),
      c("amount", "number"),
      c("secrets", "textarea"),
      c("auto_delivery", "checkbox"),
      c("active", "checkbox"),
      c("deactivate_after_sale", "checkbox"),
    ],
    rules: [{ id: "rank", type: 1, conditions: [{ id: "type", list: ["prime"] }] }],
  };

  it("shows parameters only, as the form's rules show them, and saves the non-empty ones", () => {
    expect(templateControls(form, new Map([["fields[type]", "prime"]])).map((x) => x.name)).toEqual(["fields[type]", "fields[rank]"]);
    expect(templateControls(form, new Map()).map((x) => x.name)).toEqual(["fields[type]"]);
    const shown = templateControls(form, new Map([["fields[type]", "prime"]]));
    expect(
      savedFields(
        shown,
        new Map([
          ["fields[type]", " prime "],
          ["fields[rank]", "  "],
        ]),
      ),
    ).toEqual({ "fields[type]": "prime" });
  });
});

describe("the check step", () => {
  it("counts new lots, accounts, additions and skipped known accounts", () => {
    const p = plan(
      [lot({ secrets: ["a", "b"] }), lot({ existing: 555, secrets: ["c"] })],
      [{ known: true, problem: "Этот аккаунт уже выгружали раньше" }, { known: true }, { known: false, problem: "Нет пароля" }],
    );
    expect(checkSummary(p)).toEqual({ newLots: 1, accounts: 3, additions: 1, skipped: 1 });
    expect(additions(p)).toBe("дополнить лот #555");
    expect(additions(plan([lot({ existing: 5 }), lot({ existing: 6 }), lot({ existing: 5 })]))).toBe("дополнить лот #5, #6");
    expect(additions(plan([lot()]))).toBe("");
  });

  it.each([
    [lot({ secrets: ["a"] }), "1 аккаунт · вам 150 ₽"],
    [lot({ secrets: ["a", "b", "c"], existing: 42 }), "3 аккаунта в лот #42 · вам 150 ₽"],
    [lot({ secrets: Array(49).fill("x"), price: 99.5 }), "49 аккаунтов · вам 99,50 ₽"],
  ])("lot line %#", (l, text) => {
    expect(lotLine(l, "₽").replace(/\u00a0/g, " ")).toBe(text);
  });
});

describe("step buttons", () => {
  it.each([
    ["file", {}, { back: "Отмена", next: "Дальше" }],
    ["template", {}, { back: "Назад", next: "Проверить" }],
    ["check", { plan: plan([lot()]) }, { back: "Назад", next: "Создать 1 лот" }],
    ["check", { plan: plan([lot(), lot()]) }, { back: "Назад", next: "Создать 2 лота" }],
    ["check", { plan: plan(Array(5).fill(lot())) }, { back: "Назад", next: "Создать 5 лотов" }],
    ["check", { plan: plan([lot({ existing: 3 })]) }, { back: "Назад", next: "Дополнить лоты" }],
    ["check", { plan: plan([]) }, { back: "Назад", next: null }],
    ["create", { running: true }, { back: null, next: null }],
    ["create", { failed: 0 }, { back: null, next: "Готово" }],
    ["create", { failed: 2 }, { back: "Закрыть", next: null }],
  ] as const)("%s %j", (step, state, buttons) => {
    expect(stepButtons(step, { plan: null, ...state })).toEqual(buttons);
  });

  it.each([
    [{ total: 3, results: new Map(), running: true, stopped: false }, "Создаём лоты: 0 из 3"],
    [{ total: 3, results: new Map([[0, { key: 0, ok: true }]]), running: false, stopped: true }, "Остановлено: готово 1 из 3"],
    [
      {
        total: 2,
        results: new Map([
          [0, { key: 0, ok: true }],
          [1, { key: 1, ok: false }],
        ]),
        running: false,
        stopped: false,
      },
      "Готово: 1 · Ошибок: 1",
    ],
  ] as const)("progress %#", (p, text) => {
    expect(progressLine(p as never)).toBe(text);
  });
});

describe("the lots sent to accounts_create", () => {
  it("carry the fields, titles, price and the payment messages the form has", () => {
    const created = createLot(
      lot({ fields: [["fields[type]", "prime"]], existing: 7 }),
      4,
      { ru: "Смените пароль", en: " " },
      new Set(["fields[payment_msg][ru]", "fields[payment_msg][en]"]),
    );
    expect(created).toEqual({
      key: 4,
      title: "Аккаунт Steam | Полный доступ",
      values: [
        ["fields[type]", "prime"],
        ["fields[summary][ru]", "Аккаунт Steam | Полный доступ"],
        ["fields[summary][en]", "Steam account | Full access"],
        ["price", "150"],
        ["fields[payment_msg][ru]", "Смените пароль"],
      ],
      secrets: ["a:1"],
      existing: 7,
      fingerprints: ["f"],
    });
    expect(createLot(lot(), 0, { ru: "x", en: "y" }, new Set()).values.map(([k]) => k)).not.toContain("fields[payment_msg][ru]");
  });
});

describe("replanning", () => {
  afterEach(() => vi.useRealTimers());

  it("waits 180 ms after the last change and shows only the newest answer", async () => {
    vi.useFakeTimers();
    const answers: Record<string, ReturnType<typeof deferred<string>>> = {};
    const run = vi.fn((req: string) => (answers[req] = deferred<string>()).promise);
    const shown: string[] = [];
    const planner = createReplanner(
      run,
      (a) => shown.push(a),
      () => undefined,
    );
    planner.schedule("a");
    vi.advanceTimersByTime(REPLAN_MS - 1);
    planner.schedule("ab");
    vi.advanceTimersByTime(REPLAN_MS - 1);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run.mock.calls).toEqual([["ab"]]);
    planner.schedule("abc");
    vi.advanceTimersByTime(REPLAN_MS);
    // The older plan arrives last and is dropped.
    answers.abc!.resolve("plan abc");
    answers.ab!.resolve("plan ab");
    await flush();
    expect(shown).toEqual(["plan abc"]);
  });

  it("drops an answer still on its way once the text changed again", async () => {
    vi.useFakeTimers();
    const answer = deferred<string>();
    const shown: string[] = [];
    const planner = createReplanner(
      () => answer.promise,
      (a) => shown.push(a),
      () => undefined,
    );
    planner.now("a");
    planner.schedule("ab");
    answer.resolve("plan a");
    await flush();
    expect(shown).toEqual([]);
  });
});
