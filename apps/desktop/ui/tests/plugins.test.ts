import { afterEach, describe, expect, it, vi } from "vitest";
import { PLUGINS, PLUGIN_IDS, actionWord, matchesQuery, pluginInfo, type PluginId } from "../src/plugins/registry";
import { ORDER_CONFIG, jobActions, recentJobs, badgeOf, type Job } from "../src/plugins/parts/orders";
import { mainSentence, statusLine, type StatusInput } from "../src/plugins/status";
import { createCache, createStatusStore, rentProducts, resetPluginStores, statusStores, watchPluginStatuses } from "../src/plugins/stores";
import { PLUGIN_IDS as NAV_IDS, nav, navStore } from "../src/stores/nav";
import type { Settings } from "../src/lib/types";
import { guessItem, inPluginSections } from "../src/plugins/parts/LotBinding";
import { creationPlan, findExisting, newLotValues, updatedPairs, wizardErrors, type WizardRow } from "../src/plugins/parts/wizard";
import { deferred, flush, installBridge } from "./helpers";

const S = (s: Settings): Settings => s;
const input = (over: Partial<StatusInput>): StatusInput => ({ settings: {}, status: null, failed: false, member: false, ...over });
const lots = (n: number) => Array.from({ length: n }, (_, i) => ({ lotId: i + 1 }));

describe("registry", () => {
  it("lists nine plugins in catalogue order, and navigation opens each of them", () => {
    expect(PLUGIN_IDS).toEqual(["telegram", "vodozivu", "rent", "fox", "topup", "smm", "steam", "promo", "skins"]);
    expect(PLUGINS.filter((p) => p.group === "assistants").map((p) => p.id)).toEqual(["promo", "skins"]);
    for (const id of PLUGIN_IDS) {
      nav.open(id);
      expect(navStore.get()).toMatchObject({ page: "plugins", plugin: id });
    }
    // The old names are settings sections no more, nor plugins.
    for (const old of ["trade", "accounts", "buyback"]) expect(NAV_IDS.has(old)).toBe(false);
    expect(pluginInfo("vodozivu").section).toBe("trade");
  });

  it.each<[string, PluginId[]]>([
    ["звёзды", ["telegram"]],
    ["ЗВЕЗДЫ", ["telegram"]],
    ["скупка", ["promo"]],
    ["TON", ["telegram"]],
    ["steam guard", ["vodozivu", "rent"]],
    ["подписки chatgpt", ["fox"]],
    ["Аренда", ["rent"]],
    ["звёзды скупка", []],
    ["  ", PLUGIN_IDS as PluginId[]],
  ])("search %j", (query, ids) => {
    expect(PLUGINS.filter((p) => matchesQuery(p, query)).map((p) => p.id)).toEqual(ids);
  });

  it("action words: Открыть for the tool and the upload, else by the switch", () => {
    expect(actionWord(pluginInfo("skins"), false)).toBe("Открыть");
    expect(actionWord(pluginInfo("steam"), true)).toBe("Открыть");
    expect(actionWord(pluginInfo("smm"), true)).toBe("Настроить");
    expect(actionWord(pluginInfo("smm"), false)).toBe("Подключить");
  });
});

describe("status line", () => {
  const now = 1_700_000_000;
  const promo = (chats: unknown[], enabled = true) => S({ promo: { enabled, chats } });
  const chat = (gameId: number, texts: string[], enabled = true) => ({ id: `c${gameId}`, gameId, texts, enabled });
  const cases: [string, PluginId, Partial<StatusInput>, string, string, string | null][] = [
    ["settings unknown", "smm", { settings: null }, "Загружаем", "idle", "Загружаем настройки"],
    ["telegram on without lots", "telegram", { settings: S({ telegram: { enabled: true, lots: [] } }) }, "Включена, но лоты не привязаны", "warn", null],
    ["telegram on with one lot", "telegram", { settings: S({ telegram: { enabled: true, lots: lots(1) } }) }, "Работает · 1 лот с автовыдачей", "good", null],
    [
      "telegram on with five lots",
      "telegram",
      { settings: S({ telegram: { enabled: true, lots: lots(5) } }) },
      "Работает · 5 лотов с автовыдачей",
      "good",
      null,
    ],
    [
      "telegram off, ready",
      "telegram",
      { settings: S({ telegram: { enabled: false } }), status: { wallet: { address: "UQ" }, fragment: true } },
      "Выключена",
      "idle",
      null,
    ],
    [
      "telegram off, no Fragment",
      "telegram",
      { settings: S({ telegram: { enabled: false } }), status: { wallet: { address: "UQ" }, fragment: false } },
      "Нужен TON-кошелёк и вход в Fragment",
      "idle",
      "Сначала подключите TON-кошелёк и войдите в Fragment",
    ],
    [
      "telegram off, status failed",
      "telegram",
      { settings: S({}), failed: true },
      "Нужен TON-кошелёк и вход в Fragment",
      "idle",
      "Сначала подключите TON-кошелёк и войдите в Fragment",
    ],
    ["steam on, two sections", "steam", { settings: S({ steam: { enabled: true, sections: [{}, {}] } }) }, "Работает · 2 раздела с шаблонами", "good", null],
    ["steam on, none", "steam", { settings: S({ steam: { enabled: true, sections: [] } }) }, "Работает · добавьте разделы", "warn", null],
    ["steam off, one section", "steam", { settings: S({ steam: { sections: [{}] } }) }, "Помощник выключен · 1 раздел", "idle", null],
    ["steam off, none", "steam", { settings: S({}) }, "Выгрузка из файла доступна", "idle", null],
    ["rent on with two lots", "rent", { settings: S({ rent: { enabled: true, lots: lots(2) } }) }, "Работает · 2 лота аренды", "good", null],
    ["rent off, key missing", "rent", { settings: S({}), status: { key: false } }, "Нужен API-ключ DORade", "idle", "Сначала вставьте API-ключ DORade"],
    ["rent off, key not known", "rent", { settings: S({}), failed: true }, "Выключена", "idle", null],
    [
      "vodozivu failed",
      "vodozivu",
      { settings: S({ trade: { enabled: true, lots: lots(3) } }), failed: true },
      "Не загрузилось, откройте плагин",
      "warn",
      null,
    ],
    ["vodozivu on", "vodozivu", { settings: S({ trade: { enabled: true, lots: lots(3) } }) }, "Работает · 3 лота со скинами", "good", null],
    [
      "vodozivu off, no Steam",
      "vodozivu",
      { settings: S({}), status: { connected: false } },
      "Нужно подключить Steam",
      "idle",
      "Сначала подключите Steam-аккаунт со скинами",
    ],
    ["smm on with 21 lots", "smm", { settings: S({ smm: { enabled: true, lots: lots(21) } }) }, "Работает · 21 лот с накруткой", "good", null],
    ["smm off, connected", "smm", { settings: S({}), status: { connected: true } }, "Выключена", "idle", null],
    ["smm off, no key", "smm", { settings: S({}), status: { connected: false } }, "Нужен API-ключ Twiboost", "idle", "Сначала подключите API-ключ Twiboost"],
    ["topup on with lots", "topup", { settings: S({ topup: { enabled: true, lots: lots(4) } }) }, "Лотов с автовыдачей: 4", "good", null],
    ["topup on without lots", "topup", { settings: S({ topup: { enabled: true } }) }, "Включена, но лоты не привязаны", "warn", null],
    [
      "topup off, no supplier",
      "topup",
      { settings: S({}), status: { connected: false } },
      "Нужен аккаунт поставщика",
      "idle",
      "Сначала подключите аккаунт поставщика",
    ],
    ["fox failed", "fox", { settings: S({}), failed: true }, "Не загрузилось, откройте плагин", "warn", null],
    ["fox off, no key", "fox", { settings: S({}), status: {} }, "Нужен ключ поставщика", "idle", "Сначала подключите ключ поставщика"],
    ["skins key unknown", "skins", { skinsKey: null }, "Проверяем ключ", "idle", null],
    ["skins ready", "skins", { skinsKey: { key: true } }, "Готов · CSGO.com", "good", null],
    ["skins, member without the owner's key", "skins", { skinsKey: { key: false }, member: true }, "Владелец ещё не подключил ключ", "warn", null],
    ["skins, owner without a key", "skins", { skinsKey: { key: false } }, "Нужен API-ключ CSGO.com", "warn", null],
    ["promo off without texts", "promo", { settings: promo([chat(1, ["  "])], false) }, "Ещё не настроена", "idle", "Сначала добавьте чат и текст объявления"],
    ["promo off with a text", "promo", { settings: promo([chat(1, ["Скупаю"])], false) }, "Выключена", "idle", null],
    ["promo on, every chat off", "promo", { settings: promo([chat(1, ["Скупаю"], false)]) }, "Включена, но все объявления выключены", "warn", null],
    [
      "promo, a problem chat's note",
      "promo",
      { settings: promo([chat(1, ["Скупаю"])]), automation: { promo: [{ gameId: 1, problem: true, note: "Zuvelo скрыл сообщение" }] } },
      "Zuvelo скрыл сообщение",
      "warn",
      null,
    ],
    [
      "promo, the sent note is no problem; next post in 5 minutes",
      "promo",
      {
        settings: promo([chat(1, ["Скупаю"]), chat(2, ["Куплю"])]),
        automation: {
          promo: [
            { gameId: 1, problem: true, note: "Объявление отправлено", nextAt: now + 600 },
            { gameId: 2, nextAt: now + 300 },
          ],
        },
        nowSeconds: now,
      },
      "Пишет в 2 чата · следующее через 5 мин",
      "good",
      null,
    ],
    ["promo, no next time known", "promo", { settings: promo([chat(1, ["Скупаю"])]) }, "Пишет в 1 чат", "good", null],
  ];
  it.each(cases)("%s", (_name, id, over, text, tone, blocked) => {
    expect(statusLine(id, input(over))).toEqual({ text, tone, blocked });
  });

  it("a plugin that is on is never blocked, whatever is missing", () => {
    expect(statusLine("topup", input({ settings: S({ topup: { enabled: true } }), status: { connected: false } })).blocked).toBeNull();
  });

  it.each<[string, Partial<StatusInput>, number, string]>([
    ["off: the prerequisite", { settings: S({}), status: { connected: false } }, 0, "Сначала подключите аккаунт поставщика"],
    ["off and ready", { settings: S({}), status: { connected: true } }, 0, "Выключена"],
    ["on, no lots", { settings: S({ topup: { enabled: true } }) }, 0, "Включена, но ни один лот не привязан"],
    ["on, two to check", { settings: S({ topup: { enabled: true, lots: lots(1) } }) }, 2, "Нужна проверка: 2"],
    ["on, fine", { settings: S({ topup: { enabled: true, lots: lots(1) } }) }, 0, "Работает, ждём оплаченные заказы"],
  ])("main sentence %s", (_name, over, checks, text) => {
    expect(mainSentence("topup", { ...input(over), checks }).text).toBe(text);
  });
});

describe("order list", () => {
  const job = (status: string, over: Partial<Job> = {}): Job => ({ orderId: "A1", status, ...over });
  const topup = ORDER_CONFIG.topup!;
  const fox = ORDER_CONFIG.fox!;
  const telegram = ORDER_CONFIG.telegram!;
  it.each<[string, Job, typeof topup, string, string[]]>([
    ["topup failed", job("failed"), topup, "Ошибка", ["retry", "refund", "open"]],
    ["topup waiting for the login", job("waiting"), topup, "Ждём логин", ["refund", "open"]],
    ["topup confirming", job("confirming"), topup, "Ждём «да»", ["refund", "open"]],
    ["topup unconfirmed", job("unconfirmed"), topup, "Проверьте", ["resolve", "open"]],
    ["topup delivered code", job("delivered", { kind: "code" }), topup, "Выдано", ["resend", "open"]],
    ["topup delivered login top-up: no resend", job("delivered", { kind: "login" }), topup, "Выдано", ["open"]],
    ["topup delivering", job("delivering"), topup, "Выдаём", ["open"]],
    ["topup refunded", job("refunded"), topup, "Возврат", ["open"]],
    ["a test purchase has no order", job("failed", { test: true }), topup, "Ошибка", ["retry"]],
    ["fox unconfirmed is checked", job("unconfirmed"), fox, "Проверьте", ["check", "open"]],
    ["fox delivered resends any product", job("delivered"), fox, "Выдано", ["resend", "open"]],
    ["fox queued", job("queued"), fox, "В очереди", ["open"]],
    ["telegram has no refund", job("failed"), telegram, "Ошибка", ["retry", "open"]],
    ["telegram waits for the nick", job("waiting"), telegram, "Ждём ник", ["open"]],
    ["telegram waits for TON", job("funds"), telegram, "Ждём TON", ["open"]],
  ])("%s", (_name, j, config, badge, actions) => {
    expect(badgeOf(j, config).text).toBe(badge);
    expect(jobActions(j, config, true)).toEqual(actions);
    // A team member gets no actions at all.
    expect(jobActions(j, config, false)).toEqual([]);
  });

  it("shows the newest jobs first, up to the limit, and skips broken records", () => {
    const jobs = [
      { orderId: "old", status: "done", createdAt: 10 },
      { orderId: "new", status: "done", createdAt: 30 },
      { status: "done" },
      { orderId: "mid", status: "done", createdAt: 20 },
    ];
    expect(recentJobs(jobs, 2).map((j) => j.orderId)).toEqual(["new", "mid"]);
    expect(recentJobs(null, 5)).toEqual([]);
  });
});

describe("status stores", () => {
  afterEach(() => {
    resetPluginStores();
    vi.useRealTimers();
  });

  it("a refresh while one runs joins it; the answer is the view; a failure keeps the last view", async () => {
    const answer = deferred();
    let calls = 0;
    installBridge({
      topup_status: () => {
        calls += 1;
        return calls === 1 ? answer.promise : Promise.reject({ kind: "network", message: "Нет сети" });
      },
    });
    const s = createStatusStore("topup_status");
    const a = s.refresh();
    const b = s.refresh();
    expect(calls).toBe(1);
    answer.resolve({ connected: true, jobs: [] });
    await Promise.all([a, b]);
    expect(s.store.get()).toEqual({ view: { connected: true, jobs: [] }, statusError: null });
    await s.refresh();
    expect(calls).toBe(2);
    expect(s.store.get().view).toEqual({ connected: true, jobs: [] });
    expect(s.store.get().statusError).toEqual({ kind: "network", message: "Нет сети" });
    // An action's answer is applied as the new status and clears the error.
    s.apply({ connected: true, jobs: [{ orderId: "X", status: "delivering" }] });
    expect(s.store.get().statusError).toBeNull();
  });

  it("an unknown status command fails like any status load", async () => {
    installBridge({});
    await statusStores.telegram.refresh();
    expect(statusStores.telegram.store.get().statusError?.message).toContain("telegram_status");
  });

  it("an answer arriving after a reset is dropped", async () => {
    const answer = deferred();
    installBridge({ fox_status: () => answer.promise });
    const running = statusStores.fox.refresh();
    resetPluginStores();
    answer.resolve({ connected: true });
    await running;
    expect(statusStores.fox.store.get().view).toBeNull();
  });

  it("the page polls every status while shown and stops when it hides", async () => {
    vi.useFakeTimers();
    const bridge = installBridge({
      telegram_status: () => ({}),
      rent_status: () => ({}),
      trade_status: () => ({}),
      smm_status: () => ({}),
      topup_status: () => ({}),
      fox_status: () => ({}),
      skins_key: () => ({ key: true }),
    });
    const count = (name: string) => bridge.calls.filter((c) => c.command === name).length;
    const stop = watchPluginStatuses();
    await flush();
    expect(["telegram_status", "rent_status", "trade_status", "smm_status", "topup_status", "fox_status", "skins_key"].map(count)).toEqual([
      1, 1, 1, 1, 1, 1, 1,
    ]);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(count("topup_status")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(count("topup_status")).toBe(2);
    // The key is loaded once per visit, not polled.
    expect(count("skins_key")).toBe(1);
    stop();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(count("topup_status")).toBe(2);
  });

  it("a catalogue is kept for its age; a forced reload bypasses it", async () => {
    let t = 0;
    let loads = 0;
    const cache = createCache(
      async (fresh) => {
        loads += 1;
        return { fresh, n: loads };
      },
      60_000,
      () => t,
    );
    expect(await cache.get()).toEqual({ fresh: false, n: 1 });
    t = 59_999;
    expect(await cache.get()).toEqual({ fresh: false, n: 1 });
    t = 60_000;
    expect(await cache.get()).toEqual({ fresh: false, n: 2 });
    expect(await cache.get(true)).toEqual({ fresh: true, n: 3 });
  });

  it("rental products live five minutes, and a status without a key drops them", async () => {
    vi.useFakeTimers();
    let loads = 0;
    installBridge({
      rent_products: () => {
        loads += 1;
        return [{ id: 1, name: "Dota 2" }];
      },
      rent_status: () => ({ key: false, jobs: [] }),
    });
    await rentProducts.get();
    await vi.advanceTimersByTimeAsync(5 * 60_000 - 1);
    await rentProducts.get();
    expect(loads).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await rentProducts.get();
    expect(loads).toBe(2);
    await statusStores.rent.refresh();
    expect(rentProducts.store.get().data).toBeNull();
  });
});

describe("lot binding", () => {
  const lot = (id: number, nodeId: number, section: string, title = "Лот") => ({
    id,
    nodeId,
    nodeName: section,
    section,
    title,
    price: 1,
    currency: "₽",
    gameId: 1,
    game: "Steam" as string | null,
  });
  it("keeps lots of the plugin's sections, by name or by a lot already bound there", () => {
    expect(inPluginSections("topup", lot(1, 10, "Пополнение баланса"), new Set())).toBe(true);
    expect(inPluginSections("topup", { ...lot(2, 11, "Аккаунты"), game: "Dota 2" }, new Set())).toBe(false);
    expect(inPluginSections("topup", { ...lot(2, 11, "Аккаунты"), game: "Dota 2" }, new Set([11]))).toBe(true);
    expect(inPluginSections("fox", { ...lot(3, 12, "Подписки"), game: "ChatGPT" }, new Set())).toBe(true);
  });
  it("guesses the item whose name the title holds, the longest name winning", () => {
    const items = [
      { id: 1, name: "ChatGPT", price: 1 },
      { id: 2, name: "ChatGPT Plus", price: 2 },
      { id: 3, name: "Gemini", price: 3 },
    ];
    expect(guessItem("Подписка ChatGPT Plus на месяц", items)?.id).toBe(2);
    expect(guessItem("chatgpt аккаунт", items)?.id).toBe(1);
    expect(guessItem("Spotify", items)).toBeNull();
  });
});

describe("lot wizard", () => {
  const item = (id: number, name: string) => ({ id, name, price: 1 });
  const row = (key: number, over: Partial<WizardRow> = {}): WizardRow => ({
    key,
    item: item(key, `Товар ${key}`),
    group: "Apple",
    on: true,
    title: `Товар ${key}`,
    titleEn: `Item ${key}`,
    description: "",
    descriptionEn: "",
    price: 100,
    existing: null,
    ...over,
  });
  it.each<[string, WizardRow[], Record<string, number | null>, string[]]>([
    ["nothing chosen", [row(1, { on: false })], {}, ["Выберите хотя бы один лот"]],
    ["a title of 100 characters goes", [row(1, { title: "я".repeat(100) })], { Apple: 5 }, []],
    ["a title of 101 characters does not", [row(1, { title: "я".repeat(101) })], { Apple: 5 }, ["Заголовок длиннее 100 символов"]],
    ["a price is needed", [row(1, { price: null }), row(2, { price: 0 })], { Apple: 5 }, ["Укажите цену у каждого выбранного лота"]],
    ["a new lot needs its group's section", [row(1)], { Apple: null }, ["Выберите раздел Zuvelo для «Apple»"]],
    ["an existing lot needs no section", [row(1, { existing: { offerId: 9, nodeId: 5 } })], {}, []],
  ])("checks: %s", (_name, rows, sections, errors) => {
    expect(wizardErrors(rows, sections)).toEqual(errors);
  });

  it("updates existing lots through their form and creates the rest per section", () => {
    const rows = [row(1, { existing: { offerId: 9, nodeId: 5 } }), row(2), row(3, { group: "Roblox" }), row(4, { on: false })];
    const plan = creationPlan(rows, { Apple: 5, Roblox: 6 });
    expect(plan.update.map((r) => r.key)).toEqual([1]);
    expect(plan.create.map((c) => [c.nodeId, c.rows.map((r) => r.key)])).toEqual([
      [5, [2]],
      [6, [3]],
    ]);
    expect(newLotValues(row(2))).toContainEqual(["price", "100"]);
  });

  it("an existing lot is a bound lot of the item, else an own lot with the same title", () => {
    const mine = [
      { id: 70, nodeId: 5, title: "Apple 10 $" },
      { id: 71, nodeId: 5, title: "Другое" },
    ];
    expect(findExisting(item(1, "x"), "x", [{ lotId: 71, itemId: 1 }], mine)).toEqual({ offerId: 71, nodeId: 5 });
    expect(findExisting(item(2, "Apple 10 $"), "apple 10 $", [], mine)).toEqual({ offerId: 70, nodeId: 5 });
    expect(findExisting(item(3, "Roblox"), "Roblox", [{ lotId: 99, itemId: 3 }], mine)).toBeNull();
  });

  it("an own lot's form keeps its other values and takes the wizard's texts and price", () => {
    const form = {
      offerId: 9,
      nodeId: 5,
      currency: "₽",
      stock: null,
      values: [
        ["fields[summary][ru]", "Старое"],
        ["fields[type]", "gift"],
        ["price", "50"],
      ] as [string, string][],
      rules: [],
      controls: [],
      images: [],
      uploadLimit: null,
    };
    const pairs = new Map(updatedPairs(form, row(1, { title: "Новое", price: 120 })));
    expect(pairs.get("fields[summary][ru]")).toBe("Новое");
    expect(pairs.get("fields[type]")).toBe("gift");
    expect(pairs.get("price")).toBe("120");
  });
});
