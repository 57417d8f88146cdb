// @vitest-environment jsdom
import { act } from "react";
import { useStore } from "../src/lib/store";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Profit } from "../src/finance/Profit";
import { SheetPanel } from "../src/finance/Sheet";
import { booksStore } from "../src/finance/books";
import { LedgerSorting } from "../src/finance/LedgerSorting";
import { applyOps, ledgerStore, loadLedger, resetLedger, type Ledger, type LedgerOp } from "../src/finance/ledger";
import { financeStore } from "../src/finance/store";
import type { Transaction } from "../src/finance/rules";
import { navStore } from "../src/stores/nav";
import { settingsStore } from "../src/stores/settings";
import { proxyStore } from "../src/stores/proxy";
import { toastStore } from "../src/ui/toast";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  toastStore.set({ items: [] });
  resetLedger();
  navStore.set({ page: "finance" });
  booksStore.replace({ books: null, error: null, loading: false });
});
afterEach(() => {
  proxyStore.replace({ view: null, checking: false });
});
// Unmounts before the hooks above run (after hooks run last-registered first).
const dom = domHost();

const text = () => (dom.host.textContent ?? "").replace(/\u00a0|\u202f/g, " ");
const button = (label: string) => [...dom.host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label) as HTMLButtonElement;
const run = async (fn: () => void) => {
  await act(async () => {
    fn();
    await flush(20);
  });
};
const click = (label: string) => run(() => button(label).click());
const type = (label: string, value: string) =>
  run(() => {
    const input = dom.host.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | HTMLTextAreaElement;
    const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });

const now = Math.floor(Date.now() / 1000);
const books = {
  deals: [
    { plugin: "ai", code: "A1", title: "ChatGPT Plus", at: now - 2 * 86400, status: "done", cost: 1500, costKind: "exact", sale: 2000 },
    { plugin: "ai", code: "A2", title: "ChatGPT Plus", at: now - 3600, status: "done", cost: 1500, costKind: "exact", sale: 1800 },
  ],
  wallets: [{ key: "Zuvelo", rub: 5000, fresh: true }],
  days: [],
};

function ledgerServer() {
  let state: Ledger = { version: 0, partners: [], include: [], terms: "shares", since: 0, entries: [] };
  const log: LedgerOp[] = [];
  const bridge = installBridge({
    books_view: () => books,
    sheet_get: () => ({ connected: false, url: null }),
    ledger_get: () => structuredClone(state),
    ledger_save: ({ ops }: { ops: LedgerOp[] }) => {
      log.push(...ops);
      for (const op of ops) {
        if (op.op === "start") state = { ...state, partners: op.partners as Ledger["partners"], include: op.include as string[] };
        else state = applyOps(state, [op]);
      }
      state = { ...state, version: state.version + 1 };
      return structuredClone(state);
    },
  });
  return { bridge, log, state: () => state };
}

// The profit view with a ledger of two partners started through its form.
async function startLedger() {
  await run(() => dom.root.render(<Profit />));
  await click("Начать расчёт");
  await type("Имя партнёра 1", "Аня");
  await type("Имя партнёра 2", "Борис");
  await click("Начать расчёт");
}

describe("profit view", () => {
  it("shows profit, the chart summary and categories; arrows switch the day", async () => {
    ledgerServer();
    await run(() => dom.root.render(<Profit />));
    expect(text()).toContain("+ 800 ₽");
    expect(text()).toContain("2 заказа");
    expect(text()).toContain("Нейросети и подписки");
    const chart = dom.host.querySelector("svg.fin-chart") as SVGElement;
    expect(chart.getAttribute("aria-label")).toMatch(/^График прибыли: 2 дн\., последнее значение 300\u00a0₽$/);
    const before = dom.host.querySelector(".fin-chart-box .muted")!.textContent;
    await run(() => chart.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true })));
    expect(chart.querySelectorAll("rect")).toHaveLength(2);
    expect(dom.host.querySelector(".fin-chart-box .muted")!.textContent).not.toBe(before);
  });

  it.each([["7 дней"], ["Всё время"], ["Свои даты"]])("a day without sales, then «%s», keeps the chart on a day it has", async (next) => {
    // Both sales lie days back: today has none.
    const { bridge } = ledgerServer();
    bridge.handlers.books_view = () => ({ ...books, deals: books.deals.map((d) => ({ ...d, at: d.at - 3 * 86400 })) });
    await run(() => dom.root.render(<Profit />));
    await click("Сегодня");
    expect(dom.host.querySelector("svg.fin-chart")).toBeNull();
    await click(next);
    expect(text()).toContain("Прибыль");
    if (next !== "Свои даты") {
      expect(dom.host.querySelector("svg.fin-chart")).not.toBeNull();
      expect(dom.host.querySelector(".fin-chart-box .muted")!.textContent).toMatch(/\d{2}\.\d{2}\.\d{4}: /);
    }
  });

  it.each([
    [undefined, "4 850 ₽", "3 %"],
    [2.5, "4 875 ₽", "2,5 %"],
    [0, "5 000 ₽", "0 %"],
  ])("the business's money takes the withdrawal fee %s off the marketplace's balance only", async (fee, zuvelo, percent) => {
    settingsStore.set({ settings: fee === undefined ? {} : { withdraw: { feePercent: fee } } } as never);
    const { bridge } = ledgerServer();
    bridge.handlers.books_view = () => ({ ...books, wallets: [...books.wallets, { key: "DORade", rub: 800, fresh: true }] });
    await run(() => dom.root.render(<Profit />));
    const section = dom.host.querySelector('[aria-label="Деньги бизнеса сейчас"]')!;
    const lines = [...section.querySelectorAll(".row.spread")].map((r) => (r.textContent ?? "").replace(/\u00a0/g, " "));
    expect(lines).toEqual([`Zuvelo${zuvelo}`, "DORade800 ₽"]);
    expect((section.textContent ?? "").replace(/\u00a0/g, " ")).toContain(`Из суммы вычтена будущая комиссия вывода с Zuvelo: ${percent}`);
    settingsStore.set({ settings: null });
  });

  it("starts a ledger with two partners, takes an expense, loses it and brings it back; splits payouts exactly", async () => {
    const server = ledgerServer();
    await run(() => dom.root.render(<Profit />));
    await click("Начать расчёт");
    await type("Имя партнёра 1", "Аня");
    expect(button("Начать расчёт").disabled).toBe(true);
    await type("Имя партнёра 2", "Борис");
    await click("Начать расчёт");
    expect(server.state().partners.map((p) => p.name)).toEqual(["Аня", "Борис"]);
    // The wallets' money at the start is the partners' shared deposit.
    expect(server.log[0]).toMatchObject({ op: "start", include: ["Zuvelo"], money: { amount: 5000, owner: null } });
    expect(toastStore.get().items.at(-1)?.title).toBe("Расчёт начат");

    await type("Сумма", "250,5");
    await click("Записать");
    expect(server.state().entries).toMatchObject([{ type: "expense", amount: 250.5 }]);
    await click("Убрать");
    expect(server.state().entries).toEqual([]);
    await click("Вернуть");
    expect(server.state().entries).toMatchObject([{ type: "expense", amount: 250.5 }]);
    const adds = server.log.filter((op) => op.op === "add");
    expect(adds).toHaveLength(2);

    await type("Сколько хотите распределить", "100");
    const shown = [...dom.host.querySelectorAll('[aria-label="Кому сколько выплатить"] .fin-row strong')].map((el) => el.textContent?.replace(/\u00a0/g, " "));
    expect(shown).toEqual(["50 ₽", "50 ₽"]);
    await click("Записать выплаты");
    const payouts = server.state().entries.filter((e) => e.type === "payout");
    expect(payouts.reduce((sum, e) => sum + Math.round(e.amount * 100), 0)).toBe(10000);
  });
});

describe("spreadsheet", () => {
  it("connects with the key held only in the form and clears it", async () => {
    const bridge = installBridge({
      sheet_get: () => ({ connected: false, url: null }),
      sheet_connect: () => Promise.reject({ kind: "invalid", message: "Нет доступа к таблице" }),
    });
    await run(() => dom.root.render(<SheetPanel />));
    await click("Подключить Google Таблицу");
    await type("JSON-ключ сервисного аккаунта", '{"private_key":"SECRET"}');
    await type("Ссылка на таблицу", "https://docs.google.com/spreadsheets/d/x");
    await click("Подключить");
    expect(bridge.calls.find((c) => c.command === "sheet_connect")?.args).toEqual({
      key: '{"private_key":"SECRET"}',
      url: "https://docs.google.com/spreadsheets/d/x",
    });
    expect(JSON.stringify(toastStore.get().items)).not.toContain("SECRET");
    expect((dom.host.querySelector('[aria-label="JSON-ключ сервисного аккаунта"]') as HTMLTextAreaElement).value).toBe("");

    bridge.handlers.sheet_connect = () => ({ ok: true });
    bridge.handlers.sheet_get = () => ({ connected: true, url: "https://docs.google.com/spreadsheets/d/x" });
    bridge.handlers.sheet_sync = () => ({ ok: true });
    await type("JSON-ключ сервисного аккаунта", '{"private_key":"SECRET"}');
    await click("Подключить");
    expect(toastStore.get().items.at(-1)?.title).toBe("Google Таблица подключена");
    await click("Обновить сейчас");
    expect(toastStore.get().items.at(-1)?.title).toBe("Таблица обновлена");
  });

  it("is the owner's alone", async () => {
    const bridge = installBridge({ sheet_get: () => ({ connected: true, url: "u" }) });
    proxyStore.set({ view: { member: true } as never });
    await run(() => dom.root.render(<SheetPanel />));
    expect(text()).toContain("Подключает владелец аккаунта");
    expect(bridge.calls).toEqual([]);
  });
});

describe("comparisons and the service e-mail", () => {
  it("compares with the span before", async () => {
    ledgerServer();
    await run(() => dom.root.render(<Profit />));
    await click("7 дней");
    // 800 ₽ this week, nothing the week before.
    expect(text()).toContain("+ 800 ₽ к прошлым 7 дням");
  });

  it.each([
    ['{"client_email":"bot@proj.iam.gserviceaccount.com","private_key":"k"}', "bot@proj.iam.gserviceaccount.com"],
    ['{"private_key":"k"}', null],
    ["не JSON", null],
  ])("%s", async (key, email) => {
    const { serviceEmail } = await import("../src/finance/Sheet");
    expect(serviceEmail(key)).toBe(email);
  });
});

describe("ledger terms and periods", () => {
  it("switches the terms and wallets as one difference each, and closes a period", async () => {
    const server = ledgerServer();
    await startLedger();
    const radio = [...dom.host.querySelectorAll('[aria-label="Если бизнес в минусе"] input')][1] as HTMLInputElement;
    await run(() => radio.click());
    expect(server.state().terms).toBe("deposits");
    expect(server.log.at(-1)).toEqual({ op: "terms", terms: "deposits" });
    const wallet = () =>
      [...dom.host.querySelectorAll('input[type="checkbox"]')].find((el) => el.parentElement?.textContent?.includes("Zuvelo")) as HTMLInputElement;
    expect(server.state().include).toEqual(["Zuvelo"]);
    await run(() => wallet().click());
    expect(server.log.at(-1)).toEqual({ op: "include", include: [] });
    await click("Закрыть период");
    expect(server.log.at(-1)).toMatchObject({ op: "close" });
    expect(toastStore.get().items.at(-1)).toMatchObject({ title: "Период закрыт", description: "Итоги сохранены" });
  });
});

describe("a lost answer and a second press", () => {
  // The marketplace of records stores the save and the answer never comes back: the form is
  // still filled in, the seller presses again, and it must be the same entry, not a second.
  it.each([
    ["an entry", "Сумма", "250,5", "Записать", "expense", 1],
    ["a payout", "Сколько хотите распределить", "100", "Записать выплаты", "payout", 2],
  ])("%s keeps its id", async (_name, field, value, press, kind, count) => {
    const server = ledgerServer();
    await startLedger();
    const save = server.bridge.handlers.ledger_save!;
    let lose = true;
    server.bridge.handlers.ledger_save = (args) => {
      const answer = save(args);
      if (lose && (args as { ops: LedgerOp[] }).ops.some((op) => op.op === "add")) {
        lose = false;
        throw { kind: "network", message: "Нет ответа" };
      }
      return answer;
    };
    await type(field, value);
    await click(press);
    expect(toastStore.get().items.at(-1)?.title).toMatch(/не (записал|сохранил)/);
    await type(field, value);
    await click(press);
    const kept = server.state().entries.filter((e) => e.type === kind);
    expect(kept).toHaveLength(count);
    const sent = server.log.filter((op) => op.op === "add").map((op) => (op as { entry: { id: string } }).entry.id);
    expect(new Set(sent).size).toBe(count);
  });
});

describe("ledger money checks", () => {
  it("reconciles, writes the gap off, explains a removal and keeps another platform's balance", async () => {
    const server = ledgerServer();
    await startLedger();
    await click("Вложение в бизнес");
    await type("Сумма", "4500");
    await click("Записать");
    // Orders made 800, the money says 5000 − 4500 = 500.
    expect(text()).toContain("Прибыль по заказам 800 ₽, по деньгам 500 ₽. Разница 300 ₽: курс, обмен или неучтённые траты");
    await click("Записать как расход");
    expect(server.state().entries.at(-1)).toMatchObject({ type: "expense", amount: 300, note: "Разница при сверке: курс, обмен и прочее" });
    expect(text()).toContain("Сходится: деньги на балансах совпадают с прибылью по заказам");

    await run(() => (dom.host.querySelector('[aria-label="Записи"] button[aria-label="Убрать"]') as HTMLButtonElement).click());
    expect(
      toastStore
        .get()
        .items.at(-1)
        ?.title.replace(/\u00a0|\u202f/g, " "),
    ).toBe("Эти 4 500 ₽ больше не считаются чьим-то вложением, поэтому прибыль выросла на 4 500 ₽");

    await click("Добавить баланс другой площадки");
    await type("Баланс", "120");
    await click("Сохранить");
    expect(server.state().entries.filter((e) => e.type === "balance")).toMatchObject([{ amount: 120, note: "Другая площадка" }]);
    await click("Добавить баланс другой площадки");
    await type("Баланс", "95,5");
    await click("Сохранить");
    // The same platform again updates its balance instead of adding a second one.
    expect(server.state().entries.filter((e) => e.type === "balance")).toMatchObject([{ amount: 95.5 }]);
    expect(server.log.at(-1)).toMatchObject({ op: "update" });
  });
});

describe("sorting after the marketplace changed its mind", () => {
  it("drops the entry of a cancelled deposit and records a purchase's refund, taking the goods off", async () => {
    const tx = (id: number, kind: string, amount: number, extra: Partial<Transaction> = {}): Transaction => ({
      id,
      timestamp: now - 3600,
      dateText: "вчера",
      title: kind,
      kind,
      status: "completed",
      amount,
      currency: "₽",
      ...extra,
    });
    financeStore.replace({
      snapshot: {
        transactions: [
          tx(1, "payment", 100, { status: "cancelled", method: 21 }),
          tx(2, "order", -80, { title: "Заказ #P1" }),
          tx(3, "order", 80, { title: "Заказ #P1" }),
        ],
        orders: { P1: { status: "refunded", role: "buyer" } },
        balances: { accounts: [], inDeals: null },
        fetchedAt: now,
        coveredSince: null,
      },
      loading: false,
      progress: 0,
      stage: "transactions",
      error: null,
    });
    let state: Ledger = {
      version: 1,
      partners: [{ id: "a", name: "Аня", share: 100 }],
      include: [],
      terms: "shares",
      since: now - 86400,
      entries: [
        { id: "dep", type: "invest", who: "a", amount: 101.84, currency: "rub", at: now - 3600, ref: "tx:1" },
        { id: "goods", type: "asset", who: null, amount: 80, currency: "rub", at: now - 3600, ref: "tx:2", note: "Заказ #P1" },
      ],
    };
    installBridge({
      ledger_get: () => structuredClone(state),
      ledger_save: ({ ops }: { ops: LedgerOp[] }) => (state = { ...applyOps(state, ops), version: state.version + 1 }),
      purchases_list: () => [],
    });
    await loadLedger();
    const Sorting = () => <LedgerSorting ledger={useStoreLedger()} />;
    await run(() => dom.root.render(<Sorting />));
    expect(text()).toContain("Нужно разобрать · 2");
    expect(text()).toContain("Отменённая операция");
    await click("Убрать запись");
    expect(state.entries.map((e) => e.id)).toEqual(["goods"]);
    expect(
      toastStore
        .get()
        .items.at(-1)
        ?.title.replace(/\u00a0|\u202f/g, " "),
    ).toBe("Эти 101,84 ₽ больше не считаются чьим-то вложением, поэтому прибыль выросла на 101,84 ₽");
    expect(text()).toContain("Возврат за покупку");
    await click("Отметить");
    expect(state.entries.find((e) => e.ref === "tx:3")).toMatchObject({ type: "sale", amount: 80 });
    expect(state.entries.find((e) => e.id === "goods")?.sold).toBe(3);
    expect(text()).toContain("Нужно разобрать · 0");
  });
});

const useStoreLedger = (): Ledger => useStore(ledgerStore, (s) => s.ledger!);

describe("books polling", () => {
  it("asks every 60 s only while the page is shown", async () => {
    vi.useFakeTimers();
    try {
      const bridge = ledgerServer();
      const views = () => bridge.bridge.calls.filter((c) => c.command === "books_view").length;
      await run(() => dom.root.render(<Profit />));
      expect(views()).toBe(1);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(60_000);
      });
      expect(views()).toBe(2);
      await run(() => navStore.set({ page: "lots" }));
      await act(async () => {
        await vi.advanceTimersByTimeAsync(180_000);
      });
      expect(views()).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
