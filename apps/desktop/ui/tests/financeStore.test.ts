import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ensure, financeStore, resetFinance } from "../src/finance/store";
import type { FinanceSnapshot } from "../src/finance/rules";
import { sessionStore } from "../src/stores/session";
import { deferred, flush, profile, installBridge } from "./helpers";

const NOW = 1_800_000_000_000;
const snap = (coveredSince: number | null, fetchedAt = NOW / 1000, title = "x"): FinanceSnapshot => ({
  transactions: [{ id: 1, timestamp: 1, dateText: "", title, kind: "payment", status: "completed", amount: 1, currency: "₽" }],
  orders: {},
  balances: { accounts: [], inDeals: null },
  fetchedAt,
  coveredSince,
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  sessionStore.set({ state: { status: "signed-in", profile: profile() } });
});
afterEach(() => {
  sessionStore.set({ state: { status: "signed-out", notice: null } });
  resetFinance();
  vi.useRealTimers();
});

describe("money history store", () => {
  it("shows the cache, then progress and a partial snapshot, then the answer", async () => {
    const load = deferred<FinanceSnapshot>();
    const bridge = installBridge({ finance_cached: () => snap(500, NOW / 1000 - 3600, "cache"), finance_load: () => load.promise });
    void ensure(100);
    await flush();
    expect(financeStore.get()).toMatchObject({ loading: true, snapshot: { coveredSince: 500 } });
    bridge.emit("finance-progress", { loaded: 42, pages: 1, stage: "orders" });
    bridge.emit("finance-partial", snap(300, NOW / 1000, "partial"));
    expect(financeStore.get()).toMatchObject({ progress: 42, stage: "orders", snapshot: { coveredSince: 300 } });
    load.resolve(snap(100));
    await flush();
    expect(financeStore.get()).toMatchObject({ loading: false, snapshot: { coveredSince: 100 } });
    expect(bridge.listenerCount("finance-progress") + bridge.listenerCount("finance-partial")).toBe(0);
    expect(bridge.calls.filter((c) => c.command === "finance_load").map((c) => c.args)).toEqual([{ since: 100 }]);
  });

  it.each([
    ["fresh and covering is kept", snap(100, NOW / 1000 - 30), 200, false, 0],
    ["forced loads anyway", snap(100, NOW / 1000 - 30), 200, true, 1],
    ["older than 60 s loads", snap(100, NOW / 1000 - 61), 200, false, 1],
    ["not covering loads", snap(300, NOW / 1000 - 1), 200, false, 1],
    ["all time needs a full history", snap(100, NOW / 1000 - 1), null, false, 1],
  ] as const)("%s", async (_name, cached, since, force, loads) => {
    const bridge = installBridge({ finance_cached: () => cached, finance_load: () => snap(null) });
    await ensure(since, force);
    expect(bridge.calls.filter((c) => c.command === "finance_load")).toHaveLength(loads);
  });

  it("a start wanted during a load runs after it, once, unless covered", async () => {
    const first = deferred<FinanceSnapshot>();
    const answers = [first.promise, Promise.resolve(snap(null))];
    const bridge = installBridge({ finance_cached: () => null, finance_load: () => answers.shift() });
    const running = ensure(5000);
    await flush();
    void ensure(3000);
    void ensure(1000);
    first.resolve(snap(5000));
    await running;
    await flush();
    expect(bridge.calls.filter((c) => c.command === "finance_load").map((c) => c.args)).toEqual([{ since: 5000 }, { since: 1000 }]);
    expect(financeStore.get().snapshot?.coveredSince).toBeNull();
  });

  it("a reset voids a late answer and events, and reloads the wanted start", async () => {
    const late = deferred<FinanceSnapshot>();
    const answers = [late.promise, Promise.resolve(snap(7, NOW / 1000, "new"))];
    const bridge = installBridge({ finance_cached: () => null, finance_load: () => answers.shift() });
    void ensure(7);
    await flush();
    resetFinance();
    await flush();
    late.resolve(snap(7, NOW / 1000, "old account"));
    bridge.emit("finance-partial", snap(7, NOW / 1000, "old account"));
    await flush();
    expect(financeStore.get().snapshot?.transactions[0].title).toBe("new");
  });

  it("signing out empties the history and loads nothing", async () => {
    const bridge = installBridge({ finance_cached: () => null, finance_load: () => snap(null) });
    await ensure(null);
    sessionStore.set({ state: { status: "signed-out", notice: null } });
    resetFinance();
    await flush();
    expect(financeStore.get().snapshot).toBeNull();
    expect(bridge.calls.filter((c) => c.command === "finance_load")).toHaveLength(1);
  });

  it("a failed load shows the message", async () => {
    installBridge({ finance_cached: () => null, finance_load: () => Promise.reject({ kind: "network", message: "Нет связи" }) });
    await ensure(1);
    expect(financeStore.get()).toMatchObject({ loading: false, error: "Нет связи" });
  });
});
