// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import PluginsPage from "../src/pages/PluginsPage";
import { GuardCode, SESSION_POLL_MS, SessionDialog } from "../src/plugins/rent/Rentals";
import { RentWizard } from "../src/plugins/rent/RentWizard";
import { RentPanel, type RentChoice } from "../src/lots/editor/PluginPanels";
import { useState } from "react";
import { rentBalance, rentProducts, resetPluginStores, statusStores } from "../src/plugins/stores";
import { bonusMark } from "../src/plugins/rent/model";
import { navStore } from "../src/stores/nav";
import { sessionStore } from "../src/stores/session";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import { myLotsStore } from "../src/settings/automation/parts";
import { deferred, domHost, flush, profile, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
  myLotsStore.replace({ lots: null, loading: false, error: null });
});
afterEach(() => {
  vi.useRealTimers();
  navStore.set({ page: "home", plugin: null });
  sessionStore.set({ state: { status: "signed-out", notice: null } });
});
const dom = domHost();

const text = () => document.body.textContent ?? "";
const toasts = () => toastStore.get().items.map((t) => t.title);
const buttons = (label: string) =>
  [...document.querySelectorAll("button")].filter((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label) as HTMLButtonElement[];
const click = async (el: Element) => {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
};
const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush();
  });
};
const type = async (el: Element, value: string) => {
  await act(async () => {
    const input = el as HTMLInputElement;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await flush();
  });
};

const PRODUCTS = [{ id: 7, name: "GTA 5", minHours: 1, availableAccounts: 4 }];
const RENTAL = {
  orderId: "R1",
  kind: "rent",
  status: "active",
  product: "GTA 5",
  productId: 7,
  buyer: "buyer_a",
  hours: 3,
  expiresAt: Math.floor(Date.now() / 1000) + 7200,
  amount: 150,
  amountCurrency: "RUB",
  createdAt: 100,
};

const page = (extra: Record<string, (args: any) => unknown> = {}) =>
  installBridge({
    rent_status: () => ({ key: "renter", jobs: [RENTAL], paused: [], credits: [] }),
    rent_balance: () => ({ balanceUsd: 12.5, balanceRub: 1100, username: "renter" }),
    rent_products: () => PRODUCTS,
    lots_mine: () => [],
    telegram_status: () => ({}),
    trade_status: () => ({}),
    smm_status: () => ({}),
    topup_status: () => ({}),
    fox_status: () => ({}),
    skins_key: () => ({ key: false }),
    automation_status: () => ({}),
    automation_journal: () => [],
    cloud_overview: () => ({ connected: true, overview: null, error: null, checkedAt: null }),
    settings_save: ({ settings }: { settings: unknown }) => settings,
    ...extra,
  });

const openRent = async (rent: Record<string, unknown> = {}) => {
  settingsStore.set({
    settings: {
      rent: {
        enabled: true,
        payCurrency: "RUB",
        lots: [{ lotId: 501, nodeId: 89, title: "GTA 5 аренда 3 часа", productId: 7, product: "GTA 5", hours: 3 }],
        ...rent,
      },
    },
  });
  navStore.set({ page: "plugins", plugin: "rent" });
  // The page loads the plugin's sections on demand: loaded here first, they show at once.
  await import("../src/plugins/rent/RentSections");
  await render(<PluginsPage />);
  await act(async () => {
    await statusStores.rent.refresh();
    await flush();
  });
};

describe("Steam Guard code", () => {
  it("counts down each second and says when it has expired", async () => {
    vi.useFakeTimers();
    await render(<GuardCode answer={{ code: "7KQ2F", expiresIn: 3 }} at={Date.now()} />);
    const shown = () => document.querySelector('[data-testid="rent-code"]')?.textContent;
    expect(shown()).toBe("7KQ2F · ещё 3 сек.");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(shown()).toBe("7KQ2F · ещё 2 сек.");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1999);
    });
    expect(shown()).toBe("7KQ2F · ещё 1 сек.");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(shown()).toBe("7KQ2F · код истёк, запросите новый");
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("session task poll", () => {
  it("polls about every 3 s until the outcome is known, and never after the dialog closes", async () => {
    vi.useFakeTimers();
    let answers = [false, true];
    const bridge = installBridge({ rent_session_status: () => ({ done: answers.shift() ?? true, failed: false, status: "Меняем пароль" }) });
    const polls = () => bridge.calls.filter((c) => c.command === "rent_session_status").length;
    await render(<SessionDialog orderId="R1" task="password" onClose={() => undefined} />);
    expect(text()).toContain("DORade выполняет");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SESSION_POLL_MS - 1);
    });
    expect(polls()).toBe(0);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(polls()).toBe(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SESSION_POLL_MS);
    });
    expect(polls()).toBe(2);
    expect(text()).toContain("Смена пароля: готово");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SESSION_POLL_MS * 5);
    });
    expect(polls()).toBe(2);

    // Closed while still running: no poll after that.
    answers = [false, false, false];
    await render(<SessionDialog orderId="R2" task="logout" onClose={() => undefined} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SESSION_POLL_MS);
    });
    const before = polls();
    await render(<div />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SESSION_POLL_MS * 5);
    });
    expect(polls()).toBe(before);
  });
});

describe("session task outcome", () => {
  it("a start that already answers done shows the outcome and polls nothing", async () => {
    vi.useFakeTimers();
    const bridge = installBridge({ rent_session_status: () => ({ done: true, failed: false }) });
    await render(<SessionDialog orderId="R1" task="logout" first={{ done: true, failed: false }} onClose={() => undefined} />);
    expect(text()).toContain("Выход из всех сессий: готово");
    expect(text()).toContain("Все входы в этот аккаунт Steam закрыты");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SESSION_POLL_MS * 3);
    });
    expect(bridge.calls.filter((c) => c.command === "rent_session_status")).toHaveLength(0);
  });

  it("shows the server's progress while running, and gives up after 40 polls", async () => {
    vi.useFakeTimers();
    const bridge = installBridge({ rent_session_status: () => ({ done: false, failed: false, status: "Steam думает" }) });
    const polls = () => bridge.calls.filter((c) => c.command === "rent_session_status").length;
    await render(<SessionDialog orderId="R1" task="password" first={{ done: false, failed: false, status: "Начали" }} onClose={() => undefined} />);
    expect(text()).toContain("Начали");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SESSION_POLL_MS * 39);
    });
    expect(polls()).toBe(39);
    expect(text()).toContain("Steam думает");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SESSION_POLL_MS);
    });
    expect(polls()).toBe(40);
    expect(text()).toContain("DORade долго выполняет, проверьте позже");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SESSION_POLL_MS * 5);
    });
    expect(polls()).toBe(40);
  });

  it("a failed task says so with the server's message", async () => {
    installBridge({});
    await render(<SessionDialog orderId="R1" task="password" first={{ done: false, failed: true, message: "DORade отказал" }} onClose={() => undefined} />);
    expect(document.querySelector("[data-testid=rent-session]")?.textContent).toBe("Смена пароля не удалась");
    expect(text()).toContain("DORade отказал");
  });
});

describe("rental page", () => {
  it("shows the key's balance, and forgetting the key needs the confirm press, then drops balance and games", async () => {
    const bridge = page({ rent_key_forget: () => ({ key: null, jobs: [], paused: [] }) });
    await openRent();
    await act(async () => {
      await rentProducts.get();
      await flush();
    });
    expect(document.querySelector("[data-testid=rent-balance]")?.textContent).toMatch(/1\s100\s₽/);
    await click(buttons("Забыть ключ")[0]);
    expect(bridge.calls.some((c) => c.command === "rent_key_forget")).toBe(false);
    await click(buttons("Новые аренды не выдадутся. Забыть?")[0]);
    expect(bridge.calls.filter((c) => c.command === "rent_key_forget")).toHaveLength(1);
    expect(rentBalance.store.get().data).toBeNull();
    expect(rentProducts.store.get().data).toBeNull();
    expect(text()).toContain("API-ключ DORade");
    expect(document.querySelector("[data-testid=rent-balance]")).toBeNull();
  });

  it("the extend hours are typed freely and asked for once, when the field is left", async () => {
    const bridge = page({ rent_extend_price: ({ hours }: { hours: number }) => ({ totalRub: hours * 30, totalUsd: 1, estimated: true }) });
    await openRent();
    await click(buttons("Продлить")[0]);
    const field = document.querySelector<HTMLInputElement>('input[aria-label="На сколько часов"]')!;
    const asked = () => bridge.calls.filter((c) => c.command === "rent_extend_price").map((c) => (c.args as { hours: number }).hours);
    expect(field.value).toBe("3");
    // Cleared and typed again, key by key: the field shows what is typed, nothing is asked yet.
    for (const typed of ["", "2", "24"]) {
      await type(field, typed);
      expect(field.value).toBe(typed);
    }
    expect(asked()).toEqual([3]);
    expect(buttons("Продлить на 3 часа")).toHaveLength(1);
    await act(async () => {
      field.blur();
      await flush();
    });
    expect(asked()).toEqual([3, 24]);
    expect(buttons("Продлить на 1 день")).toHaveLength(1);
    // Beyond the supplier's 720 hours: refused with the reason, the last good value stays.
    act(() => field.focus());
    await type(field, "721");
    await act(async () => {
      field.blur();
      await flush();
    });
    expect(field.value).toBe("24");
    expect(document.getElementById(field.getAttribute("aria-describedby")!)?.textContent).toBe("Не больше 720");
    expect(asked()).toEqual([3, 24]);
  });

  it("a double press on the extend button charges once", async () => {
    const extend = deferred();
    const bridge = page({ rent_extend_price: () => ({ totalRub: 90, totalUsd: 1, estimated: true }), rent_extend: () => extend.promise });
    await openRent();
    await click(buttons("Продлить")[0]);
    expect(document.querySelector("[data-testid=rent-extend-price]")?.textContent).toBe(
      "DORade возьмёт примерно 90\u00a0₽. Покупатель получит сообщение о продлении",
    );
    const go = buttons("Продлить на 3 часа")[0];
    await click(go);
    await click(go);
    expect(go.disabled).toBe(true);
    expect(bridge.calls.filter((c) => c.command === "rent_extend")).toEqual([expect.objectContaining({ args: { orderId: "R1", hours: 3 } })]);
    await act(async () => {
      extend.resolve({ key: "renter", jobs: [RENTAL] });
      await flush();
    });
    expect(toasts()).toContain("Аренда продлена");
  });

  it.each([
    ["Завершить", "Точно завершить", "rent_terminate", { orderId: "R1" }],
    ["Сменить пароль", "Точно сменить пароль", "rent_session", { orderId: "R1", task: "password" }],
    ["Выйти из сессий", "Точно выкинуть все сессии", "rent_session", { orderId: "R1", task: "logout" }],
  ])("%s asks twice and a second press while it runs sends nothing", async (label, confirm, command, args) => {
    const answer = deferred();
    const bridge = page({ [command]: () => answer.promise });
    await openRent();
    const row = () => document.querySelector('[data-order="R1"]')!;
    const inRow = (name: string) => [...row().querySelectorAll("button")].find((b) => b.textContent?.trim() === name) as HTMLButtonElement;
    await click(inRow(label));
    expect(bridge.calls.some((c) => c.command === command)).toBe(false);
    expect(inRow("Нет")).toBeTruthy();
    await click(inRow(confirm));
    await click(inRow(label));
    expect(inRow(label).disabled).toBe(true);
    expect(inRow("Продлить").disabled).toBe(true);
    expect(bridge.calls.filter((c) => c.command === command).map((c) => c.args)).toEqual([args]);
    await act(async () => {
      answer.resolve(command === "rent_session" ? { done: true, failed: false } : { key: true, jobs: [{ ...RENTAL, status: "ended" }] });
      await flush();
    });
    if (command === "rent_terminate") expect(toasts()).toContain("Аренда завершена");
    else expect(document.querySelector("[data-testid=rent-session]")?.textContent).toMatch(/: готово$/);
  });

  it("a rental of a status this version does not know says so and is not counted down", async () => {
    page({
      rent_status: () => ({
        key: true,
        jobs: [
          { ...RENTAL, orderId: "U1", status: "weird_state" },
          { ...RENTAL, createdAt: 50 },
        ],
        paused: [],
      }),
    });
    await openRent();
    const row = (id: string) => document.querySelector(`[data-order="${id}"]`)!;
    expect(row("U1").querySelector(".rent-status")?.textContent).toBe("Статус неизвестен");
    expect(row("U1").textContent).not.toContain("осталось");
    expect([...row("U1").querySelectorAll("button")].map((b) => b.textContent?.trim())).toEqual(["Заказ"]);
    // The running one beside it still counts down.
    expect(row("R1").textContent).toContain("осталось");
  });

  it("a rental row shows its status, the extension's hours, the order sum and the server's note", async () => {
    const now = Math.floor(Date.now() / 1000);
    page({
      rent_status: () => ({
        key: true,
        jobs: [
          { ...RENTAL, orderId: "X1", kind: "extend", status: "extended", createdAt: 300 },
          { ...RENTAL, orderId: "F1", status: "failed", delivered: false, note: "DORade: нет свободных аккаунтов", createdAt: 200, expiresAt: now - 10 },
          RENTAL,
        ],
        paused: [],
      }),
      rent_retry: () => ({ key: true, jobs: [] }),
    });
    await openRent();
    const row = (id: string) => document.querySelector(`[data-order="${id}"]`)!;
    expect([...document.querySelectorAll(".rent-row")].map((r) => r.getAttribute("data-order"))).toEqual(["X1", "F1", "R1"]);
    expect(row("X1").textContent).toContain("продление на 3 часа");
    expect(row("X1").querySelector(".rent-status")?.textContent).toBe("Продление");
    expect(row("R1").textContent).not.toContain("продление на");
    expect(row("R1").textContent).toMatch(/осталось 1 ч 59 мин|осталось 2 ч 0 мин/);
    expect(row("R1").textContent).toMatch(/заказ 150\s₽/);
    expect(row("R1").querySelector(".rent-status")?.textContent).toBe("Идёт");
    expect(row("F1").querySelector(".rent-status")?.textContent).toBe("Ошибка");
    expect(row("F1").querySelector(".rent-note")?.textContent).toBe("DORade: нет свободных аккаунтов");
    expect(row("F1").textContent).toContain("Не выдано");
    const names = (id: string) => [...row(id).querySelectorAll("button")].map((b) => b.textContent?.trim());
    expect(names("F1")).toEqual(["Повторить", "Заказ"]);
    expect(names("R1")).toContain("Код Steam Guard");
    expect(names("R1")).not.toContain("Повторить");
  });

  it.each([
    [{ lots: 4, started: true }, "Обновляю описания 4 лотов, примерно 1 мин. Итог появится в журнале"],
    [{ lots: 4, started: false }, "Описания уже обновляются"],
  ])("the friend line dialog runs the update: %j", async (answer, said) => {
    const bridge = page({ rent_describe: () => answer });
    await openRent();
    await click(buttons("Аккаунт другу")[0]);
    expect(text()).toContain("Добавлю строку в описания 1 лота аренды на Zuvelo сразу после строки про продление");
    await click(buttons("Добавить")[0]);
    expect(bridge.calls.filter((c) => c.command === "rent_describe")).toHaveLength(1);
    expect(toasts()).toContain(said);
    expect(text()).not.toContain("Аккаунт другу в описаниях");
  });

  it("unbound rental lots are bound by the game and period of their titles", async () => {
    page({
      rent_products: () => [...PRODUCTS, { id: 9, name: "Rust", minHours: 1, availableAccounts: 2 }],
      lots_mine: () => [
        { id: 501, nodeId: 89, title: "GTA 5 аренда 3 часа" },
        { id: 610, nodeId: 89, title: "Rust аренда на 2 дня" },
        { id: 611, nodeId: 89, title: "Аренда аккаунта на 3 часа" },
      ],
    });
    await openRent();
    await act(async () => {
      await flush(20);
    });
    const notice = document.querySelector("[data-testid=rent-unbound]")!;
    expect(notice.textContent).toContain("Лоты аренды без привязки: 2");
    await click(buttons("Привязать 1")[0]);
    const lots = (settingsStore.get().settings as { rent: { lots: unknown[] } }).rent.lots;
    expect(lots).toEqual([
      { lotId: 501, nodeId: 89, title: "GTA 5 аренда 3 часа", productId: 7, product: "GTA 5", hours: 3 },
      { lotId: 610, nodeId: 89, title: "Rust аренда на 2 дня", productId: 9, product: "Rust", hours: 48 },
    ]);
    expect(toasts()).toContain("Привязано лотов: 1");
    expect(document.querySelector("[data-testid=rent-unbound]")?.textContent).toContain("Лоты аренды без привязки: 1");
  });

  it("switching the bonus on offers to mark the lots and runs the mark action", async () => {
    const bridge = page({ lots_bulk: () => ({ results: [{ id: 501, ok: true, skipped: false }], stopped: false, undoable: false }) });
    await openRent({ bonusEnabled: false, bonusHours: 2, bonusFromHours: 3 });
    await click(document.querySelector('[role=switch][aria-label="Бонус за отзыв"]')!);
    expect(text()).toContain("Написать о бонусе в лотах?");
    await click(buttons("Обновить лоты")[0]);
    const bulk = bridge.calls.filter((c) => c.command === "lots_bulk");
    expect(bulk).toHaveLength(1);
    expect(bulk[0].args).toMatchObject({ items: [{ id: 501 }], action: { type: "mark", ru: bonusMark(2).ru, en: bonusMark(2).en } });
    expect(toasts()).toContain("Изменено лотов: 1");
  });
});

describe("review bonus in the lots", () => {
  const setNumber = async (label: string, value: string) => {
    const input = document.querySelector(`input[aria-label="${label}"]`) as HTMLInputElement;
    await type(input, value);
    await act(async () => {
      input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
      await flush();
    });
  };
  const lots = [
    { lotId: 501, nodeId: 89, title: "GTA 5 аренда на 3 часа", productId: 7, product: "GTA 5", hours: 3 },
    { lotId: 502, nodeId: 89, title: "GTA 5 аренда на 1 день", productId: 7, product: "GTA 5", hours: 24 },
  ];

  it("a new threshold offers to move the line: lots from it get the line, shorter ones lose it", async () => {
    const bridge = page({ lots_bulk: ({ items }: { items: { id: number }[] }) => ({ results: items.map((i) => ({ id: i.id, ok: true, skipped: false })) }) });
    await openRent({ bonusEnabled: true, bonusHours: 2, bonusFromHours: 3, lots });
    await setNumber("С какой длительности", "6");
    expect((settingsStore.get().settings as { rent: { bonusFromHours: number } }).rent.bonusFromHours).toBe(6);
    expect(text()).toContain("Написать о бонусе в лотах?");
    expect(text()).toContain("Строка о бонусе будет в лотах от 6 ч (1 из 2), из 1 более коротких она уберётся");
    await click(buttons("Обновить лоты")[0]);
    const bulk = bridge.calls.filter((c) => c.command === "lots_bulk").map((c) => c.args as { items: { id: number }[]; action: Record<string, unknown> });
    expect(bulk.map((b) => [b.items.map((i) => i.id), b.action.ru === null])).toEqual([
      [[502], false],
      [[501], true],
    ]);
    expect(toasts()).toContain("Изменено лотов: 2");
  });

  it.each([
    ["no lot holding the line", [{ id: 501, ok: true, skipped: true }], "Строка о бонусе убрана из лотов"],
    ["one lot changed", [{ id: 501, ok: true, skipped: false }], "Изменено лотов: 1"],
    ["one failed", [{ id: 501, ok: false, message: "нет" }], "Не обновились лоты: 1"],
  ])("switching off with %s", async (_name, results, said) => {
    page({ lots_bulk: () => ({ results }) });
    await openRent({ bonusEnabled: true, bonusHours: 2, bonusFromHours: 3 });
    await click(document.querySelector('[role=switch][aria-label="Бонус за отзыв"]')!);
    expect(text()).toContain("Убрать бонус из лотов?");
    await click(buttons("Убрать из лотов")[0]);
    expect(toasts()).toContain(said);
  });

  it("Не трогать лоты leaves them", async () => {
    const bridge = page({});
    await openRent({ bonusEnabled: false, bonusHours: 2, bonusFromHours: 3 });
    await click(document.querySelector('[role=switch][aria-label="Бонус за отзыв"]')!);
    await click(buttons("Не трогать лоты")[0]);
    expect(bridge.calls.some((c) => c.command === "lots_bulk")).toBe(false);
    expect(text()).not.toContain("Написать о бонусе в лотах?");
  });
});

describe("rental lot wizard", () => {
  const wizardBridge = (save: () => unknown, extra: Record<string, (args: any) => unknown> = {}) =>
    installBridge({
      rent_products: () => PRODUCTS,
      rent_price: () => ({ totalRub: 100, totalUsd: 1.1 }),
      rent_market: () => ({ markup: 1.2, points: [] }),
      settings_save: save,
      lots_create: ({ request }: { request: { lots: { key: number; title: string }[] } }) => ({
        results: request.lots.map((l, i) => ({ key: l.key, title: l.title, ok: true, offerId: 900 + i, searching: false, message: null, field: null })),
      }),
      ...extra,
    });
  const start = async (creator: Record<string, unknown> = {}, rent: Record<string, unknown> = {}) => {
    settingsStore.set({
      settings: {
        rent: {
          enabled: true,
          lots: [],
          ...rent,
          creator: { nodeId: 89, hours: [3, 6], mode: "markup", markup: 50, titleRu: "{игра} на {срок}", titleEn: "", fields: {}, places: {}, ...creator },
        },
      },
    });
    await render(<RentWizard onClose={() => undefined} />);
    await act(async () => {
      await rentProducts.get();
      await flush();
    });
    await click(document.querySelector(".rent-game-list input[type=checkbox]")!);
    await act(async () => {
      await flush(30);
    });
  };

  it("its numbers keep to their bounds: no negative markup or margin, terms of 1 to 720 hours, prices above 0", async () => {
    wizardBridge(() => ({}));
    await start({ mode: "markup", markup: 50 });
    const field = (label: string) => document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
    const enter = async (label: string, value: string) => {
      act(() => field(label).focus());
      await type(field(label), value);
      await act(async () => {
        field(label).dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        await flush();
      });
    };
    const why = (label: string) => document.getElementById(field(label).getAttribute("aria-describedby") ?? "")?.textContent ?? null;
    const prices = () => [...document.querySelectorAll<HTMLInputElement>('.rent-preview input[aria-label^="Цена "]')].map((i) => i.value);
    const before = prices();
    expect(before.length).toBeGreaterThan(0);

    await enter("Наценка", "-50");
    expect([field("Наценка").value, why("Наценка")]).toEqual(["50", "Не меньше 0"]);
    expect(prices()).toEqual(before);
    await enter("Наценка", "0");
    expect(why("Наценка")).toBeNull();
    expect(prices()).not.toEqual(before);

    await click(buttons("По рынку")[0]);
    await enter("Маржа не ниже", "-1");
    expect([field("Маржа не ниже").value, why("Маржа не ниже")]).toEqual(["20", "Не меньше 0"]);

    const terms = () => [...document.querySelectorAll(".rent-terms .chip")].map((c) => c.textContent);
    await enter("Свой срок в часах", "721");
    expect(why("Свой срок в часах")).toBe("Не больше 720");
    expect(terms()).toEqual(["3 часа ×", "6 часов ×"]);
    await enter("Свой срок в часах", "12");
    expect(terms()).toEqual(["3 часа ×", "6 часов ×", "12 часов ×"]);
    expect(field("Свой срок в часах").value).toBe("");

    const first = document.querySelector<HTMLInputElement>('.rent-preview input[aria-label^="Цена "]')!.getAttribute("aria-label")!;
    await enter(first, "0");
    expect(why(first)).toBe("Нужно больше 0");
  });

  it("a click on the terms' label or hint leaves the terms alone", async () => {
    wizardBridge(() => ({}));
    await start({ hours: [3, 6, 12, 24] });
    const terms = () => [...document.querySelectorAll(".rent-terms .chip")].map((c) => c.textContent);
    expect(terms()).toHaveLength(4);
    const label = [...document.querySelectorAll(".field-label")].find((l) => l.textContent === "Сроки")!;
    const field = label.parentElement!;
    await click(label);
    await click(field.querySelector(".hint")!);
    expect(terms()).toHaveLength(4);
    expect(field.tagName).not.toBe("LABEL");
    expect(field.getAttribute("role")).toBe("group");
    expect(field.getAttribute("aria-labelledby")).toBe(label.id);
  });

  it("a failed save of the choices creates no lot", async () => {
    const bridge = wizardBridge(() => {
      throw { kind: "invalid", message: "нельзя" };
    });
    await start();
    await click(buttons("Создать лоты: 2")[0]);
    await act(async () => {
      await flush(30);
    });
    expect(bridge.calls.some((c) => c.command === "settings_save")).toBe(true);
    expect(bridge.calls.some((c) => c.command === "lots_create")).toBe(false);
  });

  it("saves the run's choices first, then creates one lot per term and binds them", async () => {
    const order: string[] = [];
    const bridge = wizardBridge(() => {
      order.push("save");
      return null;
    });
    await start();
    await type(document.querySelector('input[aria-label="Название лота"]')!, "{игра} · {срок}");
    await click(buttons("Создать лоты: 2")[0]);
    await act(async () => {
      await flush(40);
    });
    const create = bridge.calls.filter((c) => c.command === "lots_create");
    expect(create).toHaveLength(1);
    const firstSave = bridge.calls.findIndex((c) => c.command === "settings_save");
    expect(firstSave).toBeLessThan(bridge.calls.findIndex((c) => c.command === "lots_create"));
    const saved = (bridge.calls[firstSave].args as { settings: { rent: { creator: Record<string, unknown> } } }).settings.rent.creator;
    expect(saved).toMatchObject({ titleRu: "{игра} · {срок}", hours: [3, 6], mode: "markup", places: { "7": 89 } });
    expect((create[0].args as { request: { lots: { title: string }[] } }).request.lots.map((l) => l.title)).toEqual(["GTA 5 · 3 часа", "GTA 5 · 6 часов"]);
    const lots = (settingsStore.get().settings as { rent: { lots: unknown[] } }).rent.lots;
    expect(lots).toEqual([
      { lotId: 900, nodeId: 89, title: "GTA 5 · 3 часа", productId: 7, product: "GTA 5", hours: 3 },
      { lotId: 901, nodeId: 89, title: "GTA 5 · 6 часов", productId: 7, product: "GTA 5", hours: 6 },
    ]);
    expect(text()).toContain("Готово: 2 из 2");
    void order;
  });

  it("updates the seller's matching lots through their forms, creates only the rest and binds what went through", async () => {
    const own = (id: number, title: string) => ({
      id,
      nodeId: 89,
      nodeName: "Аккаунты с играми",
      title,
      price: 149,
      currency: "₽",
      gameId: 45,
      game: "Steam",
      section: "Аккаунты с играми",
    });
    const forms: Record<number, [string, string][]> = {
      501: [
        ["offer_id", "501"],
        ["fields[summary][ru]", "Старое название"],
        ["fields[desc][ru]", "Своё описание"],
        ["server", "EU"],
        ["price", "149"],
        ["amount", "3"],
        ["active", "on"],
      ],
      600: [
        ["offer_id", "600"],
        ["fields[summary][ru]", "GTA 5 | Аренда на 6 часов"],
        ["price", "200"],
      ],
    };
    const order: string[] = [];
    const bridge = wizardBridge(() => null, {
      lots_mine: () => [own(501, "Старое название"), own(600, "GTA 5 | Аренда на 6 часов")],
      lots_editor: ({ offerId, nodeId }: { offerId?: number; nodeId: number }) => ({
        offerId: offerId ?? 0,
        nodeId,
        currency: "₽",
        stock: null,
        values: offerId ? forms[offerId] : [],
        rules: [],
        controls: [],
        images: [],
        uploadLimit: null,
      }),
      lots_save: ({ values }: { values: [string, string][] }) => {
        order.push("save");
        return new Map(values).get("offer_id") === "600" ? { done: false, error: "Лот на модерации", errors: [] } : { done: true, error: null, errors: [] };
      },
      lots_create: ({ request }: { request: { lots: { key: number; title: string }[] } }) => {
        order.push("create");
        return {
          results: request.lots.map((l, i) => ({ key: l.key, title: l.title, ok: true, offerId: 900 + i, searching: false, message: null, field: null })),
        };
      },
    });
    await start(
      { hours: [3, 6, 12], titleEn: "{игра} {срок_en}" },
      { lots: [{ lotId: 501, nodeId: 89, title: "Старое название", productId: 7, product: "GTA 5", hours: 3 }] },
    );
    expect(bridge.calls.filter((c) => c.command === "lots_mine")).toHaveLength(1);
    expect([...document.querySelectorAll('[aria-label="Лоты"] li')].map((li) => !!li.querySelector(".chip"))).toEqual([true, true, false]);
    await click(buttons("Создать лоты: 3")[0]);
    await act(async () => {
      await flush(40);
    });
    expect(order).toEqual(["save", "save", "create"]);
    const saved = bridge.calls.filter((c) => c.command === "lots_save").map((c) => (c.args as { values: [string, string][] }).values);
    expect(saved[0]).toEqual([
      ["offer_id", "501"],
      ["fields[summary][ru]", "GTA 5 на 3 часа"],
      ["fields[desc][ru]", "Своё описание"],
      ["server", "EU"],
      ["price", "150"],
      ["amount", "3"],
      ["active", "on"],
      ["fields[summary][en]", "GTA 5 3 hours"],
    ]);
    const created = bridge.calls
      .filter((c) => c.command === "lots_create")
      .map((c) => (c.args as { request: { lots: { title: string }[] } }).request.lots.map((l) => l.title));
    expect(created).toEqual([["GTA 5 на 12 часов"]]);
    expect(text()).toContain("Готово: 2 из 3");
    expect(text()).toContain("GTA 5 на 3 часа · #501, привязан");
    expect(text()).toContain("GTA 5 на 6 часов: Лот на модерации");
    expect(toasts()).toEqual(expect.arrayContaining(["Создано лотов аренды: 1", "Обновлено и привязано ваших лотов: 1", "Часть лотов не создалась"]));
    const lots = (settingsStore.get().settings as { rent: { lots: unknown[] } }).rent.lots;
    expect(lots).toEqual([
      { lotId: 501, nodeId: 89, title: "GTA 5 на 3 часа", productId: 7, product: "GTA 5", hours: 3 },
      { lotId: 900, nodeId: 89, title: "GTA 5 на 12 часов", productId: 7, product: "GTA 5", hours: 12 },
    ]);
  });

  it("with the bonus from 3 hours a one-hour lot goes without the bonus line, a 3-hour one with it", async () => {
    const bridge = wizardBridge(() => null);
    settingsStore.set({
      settings: {
        rent: {
          enabled: true,
          lots: [],
          bonusEnabled: true,
          bonusHours: 2,
          bonusFromHours: 3,
          creator: { nodeId: 89, hours: [1, 3], mode: "markup", markup: 50, titleRu: "{игра} на {срок}", titleEn: "{игра} {срок_en}", fields: {}, places: {} },
        },
      },
    });
    await render(<RentWizard onClose={() => undefined} />);
    await act(async () => {
      await rentProducts.get();
      await flush();
    });
    await click(document.querySelector(".rent-game-list input[type=checkbox]")!);
    await act(async () => {
      await flush(30);
    });
    await click(buttons("Создать лоты: 2")[0]);
    await act(async () => {
      await flush(40);
    });
    const sent = (bridge.calls.find((c) => c.command === "lots_create")!.args as { request: { lots: { title: string; values: [string, string][] }[] } }).request
      .lots;
    expect(sent.map((l) => l.title)).toEqual(["GTA 5 на 1 час", `GTA 5 на 3 часа${bonusMark(2).ru.title}`]);
    expect(new Map(sent[0].values).get("fields[summary][en]")).toBe("GTA 5 1 hour");
    expect(new Map(sent[1].values).get("fields[summary][en]")).toBe(`GTA 5 3 hours${bonusMark(2).en.title}`);
  });

  it("a game with a remembered section goes there until another section is picked", async () => {
    const bridge = wizardBridge(() => null);
    await start({ places: { "7": 120 }, fields: { "120": { server: "EU" } } });
    expect(text()).toContain("Игры со своим разделом из прошлых запусков пойдут в него");
    await click(buttons("Создать лоты: 2")[0]);
    await act(async () => {
      await flush(40);
    });
    const create = bridge.calls.find((c) => c.command === "lots_create")!.args as { request: { nodeId: number; lots: { values: [string, string][] }[] } };
    expect(create.request.nodeId).toBe(120);
    expect(new Map(create.request.lots[0].values).get("server")).toBe("EU");
    const saved = (bridge.calls.find((c) => c.command === "settings_save")!.args as { settings: { rent: { creator: Record<string, unknown> } } }).settings.rent
      .creator;
    expect(saved).toMatchObject({ nodeId: 89, places: { "7": 120 }, fields: { "120": { server: "EU" } } });
  });

  it("a lot refused for a missing field is retried alone with the filled value, which the creator keeps", async () => {
    let round = 0;
    const bridge = wizardBridge(() => null, {
      lots_create: ({ request }: { request: { lots: { key: number; title: string }[] } }) => {
        round += 1;
        return {
          results: request.lots.map((l, i) =>
            round === 1 && i === 1
              ? { key: l.key, title: l.title, ok: false, offerId: null, searching: false, message: "Заполните поле", field: "Сервер" }
              : { key: l.key, title: l.title, ok: true, offerId: 700 + round * 10 + i, searching: false, message: null, field: null },
          ),
        };
      },
    });
    await start();
    await click(buttons("Создать лоты: 2")[0]);
    await act(async () => {
      await flush(40);
    });
    expect(text()).toContain("Готово: 1 из 2");
    expect(text()).toContain("Ошибок: 1");
    expect(text()).toContain("Заполните поля: Сервер");
    expect(toasts()).toContain("Часть лотов не создалась");
    await type(document.querySelector('input[aria-label="Сервер"]')!, "EU");
    await click(buttons("Повторить неудачные")[0]);
    await act(async () => {
      await flush(40);
    });
    const creates = bridge.calls
      .filter((c) => c.command === "lots_create")
      .map((c) => (c.args as { request: { lots: { title: string; values: [string, string][] }[] } }).request.lots);
    expect(creates[1].map((l) => l.title)).toEqual(["GTA 5 на 6 часов"]);
    expect(new Map(creates[1][0].values).get("Сервер")).toBe("EU");
    const saves = bridge.calls
      .filter((c) => c.command === "settings_save")
      .map((c) => (c.args as { settings: { rent: { creator: { fields: unknown }; lots: { lotId: number }[] } } }).settings.rent);
    expect(saves.some((r) => JSON.stringify(r.creator.fields) === JSON.stringify({ "89": { Сервер: "EU" } }))).toBe(true);
    expect(text()).toContain("Готово: 2 из 2");
    expect((settingsStore.get().settings as { rent: { lots: { lotId: number }[] } }).rent.lots.map((l) => l.lotId)).toEqual([710, 720]);
  });

  it("Остановить asks the program to stop, and the run ends as stopped", async () => {
    const create = deferred();
    const bridge = wizardBridge(() => null, { lots_create: () => create.promise, lots_cancel: () => null });
    await start();
    await click(buttons("Создать лоты: 2")[0]);
    await act(async () => {
      await flush(20);
    });
    await click(buttons("Остановить")[0]);
    expect(bridge.calls.filter((c) => c.command === "lots_cancel")).toHaveLength(1);
    await act(async () => {
      create.reject({ kind: "cancelled", message: "" });
      await flush(20);
    });
    expect(text()).toContain("Остановлено: готово 0 из 2");
    expect(toasts()).not.toContain("Не получилось");
  });

  const ruTitle = { name: "fields[summary][ru]", field: "summary", locale: "ru", label: "Название", kind: { type: "text" } };
  const enTitle = { name: "fields[summary][en]", field: "summary", locale: "en", label: "Title", kind: { type: "text" } };
  const createButton = () => buttons("Создать лоты: 2")[0];

  it("asks for the English title only where the section's form has no Russian one", async () => {
    let controls = [enTitle];
    const bridge = wizardBridge(() => null, { lots_editor: () => ({ offerId: 0, nodeId: 89, values: [], rules: [], controls }) });
    await start();
    expect(bridge.calls.filter((c) => c.command === "lots_editor").map((c) => c.args)).toEqual([{ nodeId: 89 }]);
    expect(text()).toContain("В этом разделе Zuvelo нужно английское название");
    expect(createButton().disabled).toBe(true);
    await type(document.querySelector('input[aria-label="Название на английском"]')!, "{игра} rental {срок_en}");
    expect(text()).not.toContain("нужно английское название");
    expect(createButton().disabled).toBe(false);

    // A section with both titles leaves the English one optional.
    controls = [ruTitle, enTitle];
    resetPluginStores();
    await render(<div />);
    await start();
    expect(text()).not.toContain("нужно английское название");
    expect(createButton().disabled).toBe(false);
  });

  it("an unreadable section form blocks nothing", async () => {
    wizardBridge(() => null, {
      lots_editor: () => {
        throw { kind: "network", message: "нет связи" };
      },
    });
    await start();
    expect(createButton().disabled).toBe(false);
  });

  it("warns when the account currency is not roubles", async () => {
    wizardBridge(() => null);
    sessionStore.set({ state: { status: "signed-in", profile: { ...profile(), currency: "$" } } });
    await start();
    expect(text()).toContain("Валюта аккаунта Zuvelo $, а мастер считает себестоимость DORade и рынок в рублях");
    await render(<div />);
    sessionStore.set({ state: { status: "signed-in", profile: { ...profile(), currency: "₽" } } });
    await start();
    expect(text()).not.toContain("Валюта аккаунта Zuvelo");
  });

  it("descriptions come prefilled from the creator, and the edited ones reach the lots and the creator", async () => {
    const bridge = wizardBridge(() => null);
    await start({ descRu: "Аренда {игра}", descEn: "Rent {игра}" });
    const ru = document.querySelector('textarea[aria-label="Описание лота"]') as HTMLTextAreaElement;
    const en = document.querySelector('textarea[aria-label="Описание лота на английском"]') as HTMLTextAreaElement;
    expect([ru.value, en.value]).toEqual(["Аренда {игра}", "Rent {игра}"]);
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(ru, "{игра} на {срок}, выдача сразу");
      ru.dispatchEvent(new Event("input", { bubbles: true }));
      await flush();
    });
    await click(createButton());
    await act(async () => {
      await flush(40);
    });
    const saved = (bridge.calls.find((c) => c.command === "settings_save")!.args as { settings: { rent: { creator: Record<string, unknown> } } }).settings.rent
      .creator;
    expect(saved).toMatchObject({ descRu: "{игра} на {срок}, выдача сразу", descEn: "Rent {игра}" });
    const values = new Map(
      (bridge.calls.find((c) => c.command === "lots_create")!.args as { request: { lots: { values: [string, string][] }[] } }).request.lots[0].values,
    );
    expect(values.get("fields[desc][ru]")).toBe("GTA 5 на 3 часа, выдача сразу");
    expect(values.get("fields[desc][en]")).toBe("Rent GTA 5");
  });

  const createdLots = (bridge: ReturnType<typeof wizardBridge>) =>
    (bridge.calls.find((c) => c.command === "lots_create")!.args as { request: { lots: { values: [string, string][] }[] } }).request.lots.map(
      (l) => new Map(l.values),
    );

  it("without an English template each distinct Russian description goes translated, once", async () => {
    const sent: string[] = [];
    const bridge = wizardBridge(() => null, { translate_text: ({ text }: { text: string }) => (sent.push(text), `EN ${text}`) });
    // The description names the game only, so both terms share one text.
    await start({ descRu: "Аренда {игра}", descEn: "" });
    await click(createButton());
    await act(async () => {
      await flush(40);
    });
    expect(sent).toEqual(["Аренда GTA 5"]);
    expect(createdLots(bridge).map((v) => v.get("fields[desc][en]"))).toEqual(["EN Аренда GTA 5", "EN Аренда GTA 5"]);
  });

  it("a failed translation stops the asking, says so, and the lots go without an English description", async () => {
    const sent: string[] = [];
    const bridge = wizardBridge(() => null, {
      translate_text: ({ text }: { text: string }) => {
        sent.push(text);
        throw { kind: "network", message: "Переводчик не ответил" };
      },
    });
    await start({ descRu: "{игра} на {срок}", descEn: "" });
    await click(createButton());
    await act(async () => {
      await flush(40);
    });
    expect(sent).toEqual(["GTA 5 на 3 часа"]);
    expect(createdLots(bridge).map((v) => v.has("fields[desc][en]"))).toEqual([false, false]);
    expect(createdLots(bridge)).toHaveLength(2);
    expect(toasts()).toContain("Описание на английском не перевелось");
  });
});

describe("rentals and the books", () => {
  it("each rental shows what DORade charged for its order, read from the oldest rental on", async () => {
    const bridge = page({
      books_view: () => ({
        deals: [
          { plugin: "rent", code: "R1", title: "GTA 5", at: 100, status: "done", cost: 95.5, costKind: "exact", sale: 150 },
          { plugin: "smm", code: "R1", title: "x", at: 100, status: "done", cost: 7, costKind: "exact", sale: 10 },
        ],
        wallets: [],
        days: [],
      }),
    });
    await openRent();
    await act(async () => {
      await flush(20);
    });
    expect(bridge.calls.filter((c) => c.command === "books_view").map((c) => c.args)).toEqual([{ from: 100, force: false }]);
    expect(document.querySelector('[data-order="R1"]')?.textContent).toMatch(/DORade списал 95,50\s₽/);
  });

  it("without books the row shows no charge", async () => {
    page({
      books_view: () => {
        throw { kind: "network", message: "нет" };
      },
    });
    await openRent();
    await act(async () => {
      await flush(20);
    });
    expect(document.querySelector('[data-order="R1"]')?.textContent).not.toContain("DORade списал");
  });
});

describe("the lot editor's rental hours", () => {
  function Panel() {
    const [choice, setChoice] = useState<RentChoice>({ productId: 7, product: "GTA 5", hours: 3 });
    return <RentPanel choice={choice} setChoice={setChoice} price={100} payCurrency="RUB" missing={[]} onFill={() => undefined} />;
  }
  it("are typed freely and priced once, when the field is left", async () => {
    const bridge = installBridge({
      rent_price: () => ({ totalRub: 100, totalUsd: 1.1 }),
      rent_status: () => ({ key: true, jobs: [] }),
      rent_products: () => PRODUCTS,
    });
    await render(<Panel />);
    const field = document.querySelector<HTMLInputElement>('input[aria-label="Часов аренды"]')!;
    const asked = () => bridge.calls.filter((c) => c.command === "rent_price").map((c) => (c.args as { hours: number }).hours);
    expect(asked()).toEqual([3]);
    act(() => field.focus());
    for (const typed of ["", "2", "24"]) {
      await type(field, typed);
      expect(field.value).toBe(typed);
    }
    expect(asked()).toEqual([3]);
    await act(async () => {
      field.blur();
      await flush();
    });
    expect(asked()).toEqual([3, 24]);
  });
});
