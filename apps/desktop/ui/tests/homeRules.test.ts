import { describe, expect, it } from "vitest";
import { serverChip, serverStatus } from "../src/home/serverStatus";
import { attention, automationLines, checklist, currentStep, ratingText, salesByDay } from "../src/home/rules";
import type { Sale } from "../src/home/store";
import { timeOfDay, toDate } from "../src/lib/format";
import type { CloudView } from "../src/lib/types";

const NOW = 1_800_000_000;
const at = (s: number) => timeOfDay(toDate(s));
const view = (status: object | null, extra: Partial<CloudView> = {}): CloudView => ({
  connected: true,
  overview: status === null ? null : { status },
  error: null,
  checkedAt: NOW - 10,
  ...extra,
});

describe("server status", () => {
  const cases: [string, CloudView | null, string, string, string][] = [
    ["no overview yet", null, "pending", "Подключаемся к серверу", "Подключаем сервер"],
    ["error without data", view(null, { connected: false, error: "timeout" }), "warning", "Нет связи с сервером: timeout", "Нет связи с сервером"],
    ["not connected", view(null, { connected: false }), "pending", "Подключаем аккаунт к серверу", "Подключаем сервер"],
    [
      "account not linked",
      { ...view({ state: "online" }), overview: { linked: false, status: { state: "online" } } },
      "pending",
      "Подключаем аккаунт к серверу",
      "Подключаем сервер",
    ],
    [
      "error with data",
      view({ state: "online" }, { error: "timeout", checkedAt: NOW - 600 }),
      "warning",
      `Нет связи с сервером, данные на ${at(NOW - 600)}`,
      "Проблема с сервером",
    ],
    ["stale heartbeat", view({ state: "online", heartbeat: NOW - 181 }), "warning", `Сервер не присылал отчёт с ${at(NOW - 181)}`, "Сервер молчит"],
    ["fresh heartbeat", view({ state: "online", heartbeat: NOW - 180 }), "good", "Работает, вход в Zuvelo выполнен", "Бот работает 24/7"],
    ["starting", view({ state: "starting" }), "good", "Работает, войдёт в Zuvelo, когда понадобится", "Бот работает 24/7"],
    [
      "online with a network note",
      view({ state: "online", network: "Zuvelo отвечает с задержкой" }),
      "warning",
      "Zuvelo отвечает с задержкой",
      "Связь с Zuvelo с перебоями",
    ],
    ["rejected", view({ state: "rejected" }), "warning", "Zuvelo не принял ключ, войдите в аккаунт в лаунчере заново", "Войдите в Zuvelo заново"],
    ["foreign", view({ state: "foreign" }), "warning", "Ключ от другого аккаунта Zuvelo", "Чужой ключ Zuvelo"],
    ["offline with a note", view({ state: "offline", note: "503" }), "warning", "Нет связи с Zuvelo, сервер повторит попытку: 503", "Нет связи с Zuvelo"],
    ["proxy", view({ state: "proxy" }), "warning", "На паузе из-за прокси", "Проблема с прокси"],
    ["banned", view({ state: "banned" }), "warning", "Zuvelo заблокировал аккаунт, запросы остановлены", "Аккаунт заблокирован"],
    ["stopped", view({ state: "stopped" }), "warning", "Остановлен", "Сервер остановлен"],
    ["unknown state", view({ state: "warming" }), "pending", "Сервер запускает ваш аккаунт", "Подключаем сервер"],
  ];
  it.each(cases)("%s", (_name, v, tone, text, chip) => {
    const status = serverStatus(v, NOW);
    expect(status).toMatchObject({ tone, text });
    expect(serverChip(status)).toBe(chip);
  });
});

describe("needs attention", () => {
  const H = 3600;
  const sale = (id: string, status: string, ageHours: number, title = "Лот"): Sale => ({ id, status, title, date: NOW - ageHours * H, amount: 1 });

  it("lists late paid orders in hours under 48 and in days after, refunds of 30 days and bad reviews without reply, by kind then newest", () => {
    const items = attention(
      [
        sale("P20", "paid", 20),
        sale("P30", "paid", 30),
        sale("P50", "paid", 50),
        sale("P24", "paid", 24),
        sale("C99", "closed", 99),
        sale("R10", "refunded", 10 * 24),
        sale("R31", "refunded", 31 * 24),
        sale("R2", "refunded", 2),
      ],
      [
        { orderId: "V4", stars: 4, text: "норм", reply: null, date: NOW - 100 },
        { orderId: "V3", stars: 3, text: "", reply: null, date: NOW - 50 },
        { orderId: "V1", stars: 1, text: "плохо", reply: "Разберёмся", date: NOW - 10 },
        { orderId: "V2", stars: 2, text: "долго", reply: " ", date: NOW - 500 },
      ],
      NOW,
    );
    expect(items.map((i) => [i.orderId, i.note, i.title])).toEqual([
      ["P24", "ждёт 24 ч", "Лот"],
      ["P30", "ждёт 30 ч", "Лот"],
      ["P50", "ждёт 2 дн", "Лот"],
      ["R2", "возврат", "Лот"],
      ["R10", "возврат", "Лот"],
      ["V3", "3 ★ без ответа", "Отзыв без текста"],
      ["V2", "2 ★ без ответа", "долго"],
    ]);
  });
});

describe("sales of today and yesterday at the same time", () => {
  // The marketplace's wall clock, UTC+3, whatever the computer's zone.
  const msk = (day: number, h: number, m = 0, sec = 0) => Date.UTC(2026, 11, day, h - 3, m, sec);
  const now = msk(17, 15);
  const s = (ms: number, amount: number, status = "paid"): Sale => ({ id: String(ms), status, amount, currency: "₽", date: ms / 1000 });
  const cases: [string, Sale[], number, number][] = [
    ["nothing", [], 0, 0],
    ["today from the marketplace's midnight", [s(msk(17, 0), 100), s(msk(17, 14, 59), 50)], 150, 0],
    ["a second before that midnight is yesterday", [s(msk(16, 23, 59, 59), 30)], 0, 0],
    ["yesterday only up to this time", [s(msk(16, 14), 70), s(msk(16, 15), 5), s(msk(16, 15, 0, 1), 900)], 0, 75],
    ["refunds and older days left out", [s(msk(17, 9), 40, "refunded"), s(msk(15, 9), 5)], 0, 0],
    ["closed sales count", [s(msk(17, 9), 40, "closed")], 40, 0],
  ];
  it.each(cases)("%s", (_name, sales, today, yesterday) => {
    expect(salesByDay(sales, now)).toMatchObject({ today, yesterday });
  });

  it("just after the marketplace's midnight (21:00 UTC) today starts afresh", () => {
    const late = msk(18, 0, 0, 1);
    expect(salesByDay([s(msk(17, 20), 10), s(msk(18, 0), 7)], late)).toMatchObject({ today: 7, yesterday: 0 });
  });
});

describe("getting started", () => {
  const cases: [string, Parameters<typeof checklist>[0], boolean[], string | null][] = [
    ["nothing set up, server warning", { serverWarning: true, settings: {}, botLinked: false }, [false, false, false, false, false], "server"],
    [
      "server fine, raise on",
      { serverWarning: false, settings: { raise: { enabled: true } }, botLinked: false },
      [true, true, false, false, false],
      "autoreply",
    ],
    [
      "a disabled selling plugin and an assistant do not count",
      {
        serverWarning: false,
        settings: { raise: { enabled: true }, autoreply: { enabled: true }, promo: { enabled: true }, smm: { enabled: false } },
        botLinked: true,
      },
      [true, true, true, false, true],
      "plugins",
    ],
    [
      "the CS2 skins plugin counts through trade.enabled",
      { serverWarning: false, settings: { raise: { enabled: true }, autoreply: { enabled: true }, trade: { enabled: true } }, botLinked: true },
      [true, true, true, true, true],
      null,
    ],
    [
      "all done",
      { serverWarning: false, settings: { raise: { enabled: true }, autoreply: { enabled: true }, rent: { enabled: true } }, botLinked: true },
      [true, true, true, true, true],
      null,
    ],
  ];
  it.each(cases)("%s", (_name, input, done, current) => {
    const steps = checklist(input);
    expect(steps.map((s) => s.done)).toEqual(done);
    expect(currentStep(steps)?.id ?? null).toBe(current);
  });
});

describe("automation lines and rating", () => {
  it("reads the status and settings, and shows promotion and Telegram only when set up", () => {
    const base = { server: "Работает", serverGood: true, nowSeconds: NOW };
    const off = automationLines({ ...base, status: null, settings: {} });
    expect(off.map((l) => l.id)).toEqual(["server", "online", "raise", "dump", "reviews", "withdraw"]);
    expect(off.find((l) => l.id === "raise")?.text).toBe("Выключено. Включите, и лоты будут подниматься сами");

    const on = automationLines({
      ...base,
      status: { raise: [{ nextAt: NOW + 1800 }, { nextAt: NOW + 600 }], reviews: { checkedAt: NOW - 60, replied: 4 }, promo: [{ nextAt: NOW + 120 }] },
      settings: {
        raise: { enabled: true },
        reviews: { enabled: true },
        dump: { lots: [{}, {}] },
        promo: { enabled: true, chats: [1] },
        telegram: { enabled: true },
      },
    });
    const text = Object.fromEntries(on.map((l) => [l.id, l.text]));
    expect(text.raise).toBe("Следующее через 10 мин");
    expect(text.dump).toBe("Следит за ценами 2 лотов");
    expect(text.reviews).toBe(`Проверено в ${at(NOW - 60)}, ответов: 4`);
    expect(text.promo).toBe("Следующее объявление через 2 мин");
    expect(text.telegram).toBe("Лотов с автовыдачей: 0");
  });

  it.each([
    [null, "Пока без отзывов"],
    [{ stars: 4.8, count: 1 }, "4,8 · 1 отзыв"],
    [{ stars: 5, count: 3 }, "5,0 · 3 отзыва"],
    [{ stars: 4.25, count: 11 }, "4,3 · 11 отзывов"],
  ])("rating %j", (rating, text) => {
    expect(ratingText(rating)).toBe(text);
  });
});
