// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import FinancePage from "../src/pages/FinancePage";
import type { FinanceSnapshot, Transaction } from "../src/finance/rules";
import { resetFinance } from "../src/finance/store";
import { sessionStore } from "../src/stores/session";
import { toastStore } from "../src/ui/toast";
import { domHost, flush, profile, reject, installBridge } from "./helpers";

const NOW = new Date(2026, 5, 15, 12, 0, 0);
const nowS = Math.floor(NOW.getTime() / 1000);
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  sessionStore.set({ state: { status: "signed-in", profile: profile() } });
  toastStore.set({ items: [] });
});
afterEach(() => {
  sessionStore.set({ state: { status: "signed-out", notice: null } });
  resetFinance();
});
// Unmounts before the hooks above run (after hooks run last-registered first).
const dom = domHost();

const text = () => (dom.host.textContent ?? "").replace(/\u00a0|\u202f/g, " ");
const button = (label: string) => [...dom.host.querySelectorAll("button")].find((b) => b.textContent?.trim().startsWith(label)) as HTMLButtonElement;
const click = async (label: string) => {
  await act(async () => {
    button(label).click();
    await flush();
  });
};
const card = (title: string) => (dom.host.querySelector(`[aria-label="${title}"]`)?.textContent ?? "").replace(/\u00a0|\u202f/g, " ");

let id = 1;
const tx = (kind: string, amount: number, ageDays: number, extra: Partial<Transaction> = {}): Transaction => ({
  id: id++,
  timestamp: nowS - ageDays * 86400,
  dateText: `${ageDays} дн. назад`,
  title: kind === "order" ? "Заказ #X" : kind,
  kind,
  status: "completed",
  amount,
  currency: "₽",
  ...extra,
});

function history(): FinanceSnapshot {
  const sales = Array.from({ length: 70 }, (_, i) => tx("order", 10, 1, { title: `Заказ #S${i}` }));
  return {
    transactions: [
      ...sales,
      tx("order", 100, 3, { title: "Заказ #R1" }),
      tx("order", -100, 2, { title: "Заказ #R1" }),
      tx("withdraw", -500, 4),
      tx("withdraw", 200, 3),
      tx("withdraw", -200, 5),
      tx("payment", 1000, 20, { method: 7 }),
    ],
    orders: { R1: { status: "refunded", role: "seller" } },
    balances: { accounts: [{ amount: 1234, currency: "₽" }], inDeals: { amount: 50, currency: "₽" } },
    fetchedAt: nowS,
    coveredSince: null,
  };
}

describe("operations", () => {
  it("fills the cards, filters by period and category, pages the list", async () => {
    const bridge = installBridge({ finance_cached: () => null, finance_load: () => history(), open_zuvelo: () => null });
    await act(async () => {
      dom.root.render(<FinancePage />);
      await flush(30);
    });
    expect(bridge.calls.find((c) => c.command === "finance_load")?.args).toEqual({ since: nowS - 30 * 86400 });
    expect(card("Заработано")).toContain("700 ₽");
    expect(card("Заработано")).toContain("71 продажа");
    expect(card("Заработано")).toContain("возвраты покупателям 100 ₽");
    // The returned 200 is no withdrawal; both withdrawals still count.
    expect(card("Выведено")).toContain("700 ₽");
    expect(card("Пополнено")).toContain("1 000 ₽");
    // Nothing spent is still money, in the account's currency.
    expect(card("Потрачено")).toMatch(/^Потрачено0 ₽0 покупок/);
    expect(text()).toContain("В сделках");
    expect(dom.host.querySelectorAll(".fin-row")).toHaveLength(60);
    await click("Показать ещё");
    expect(dom.host.querySelectorAll(".fin-row")).toHaveLength(76);
    expect(text()).toContain("с карты 1 063,83 ₽, комиссия 6 %");

    await click("Возвраты");
    expect(dom.host.querySelectorAll(".fin-row")).toHaveLength(1);
    expect(text()).toContain("Возврат по заказу #R1");

    await click("7 дней");
    expect(card("Пополнено")).toContain("0 пополнений");
    expect(bridge.calls.filter((c) => c.command === "finance_load")).toHaveLength(1);

    await click("Баланс на Zuvelo");
    expect(bridge.calls.at(-1)).toEqual({ command: "open_zuvelo", args: { path: "account/balance" } });
  });

  it("a row without a title or date says when it happened", async () => {
    const snapshot = { ...history(), transactions: [tx("payment", 500, 2, { title: "", dateText: "" }), tx("withdraw", -100, 1, { title: "  " })] };
    installBridge({ finance_cached: () => null, finance_load: () => snapshot });
    await act(async () => {
      dom.root.render(<FinancePage />);
      await flush(30);
    });
    const rows = [...dom.host.querySelectorAll(".fin-row")].map((r) => (r.textContent ?? "").replace(/\u00a0|\u202f/g, " "));
    // 13 June at 12:00 in the title and the date line; the other keeps its own date.
    expect(rows.find((r) => r.includes("500"))).toMatch(/^13 июня в? ?12:00.*13 июня в? ?12:00/);
    expect(rows.find((r) => r.includes("100"))).toMatch(/^14 июня в? ?12:00.*1 дн. назад/);
  });

  it("shows the error when nothing could be loaded", async () => {
    installBridge({ finance_cached: () => null, finance_load: reject("network", "Нет связи с Zuvelo") });
    await act(async () => {
      dom.root.render(<FinancePage />);
      await flush(30);
    });
    expect(text()).toContain("Не удалось загрузить операции");
    expect(text()).toContain("Нет связи с Zuvelo");
  });
});

describe("sales export", () => {
  it.each([
    ["За месяц", { from: "2026-05-17", to: "2026-06-15" }, { rows: 21, name: "sales.csv" }, "Выгружено 21 продажа", "Файл sales.csv лежит в папке «Загрузки»"],
    ["За всё время", { from: "", to: "" }, { rows: 5, name: "all.csv" }, "Выгружено 5 продаж", "Файл all.csv лежит в папке «Загрузки»"],
  ])("%s", async (item, range, answer, title, description) => {
    const bridge = installBridge({ finance_cached: () => history(), finance_load: () => history(), finance_export: () => answer });
    await act(async () => {
      dom.root.render(<FinancePage />);
      await flush(30);
    });
    await click("Выгрузить продажи");
    await click(item);
    expect(bridge.calls.find((c) => c.command === "finance_export")?.args).toEqual(range);
    expect(toastStore.get().items.at(-1)).toMatchObject({ title, description });
  });

  it("a failed export says so", async () => {
    installBridge({ finance_cached: () => history(), finance_load: () => history(), finance_export: reject("io", "Диск полон") });
    await act(async () => {
      dom.root.render(<FinancePage />);
      await flush(30);
    });
    await click("Выгрузить продажи");
    await click("За год");
    expect(toastStore.get().items.at(-1)).toMatchObject({ title: "Продажи не выгрузились", description: "Диск полон" });
  });
});
