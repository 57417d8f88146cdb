import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDashboard, RELOAD_MS, type Sale } from "../src/home/store";
import type { Visibility } from "../src/lib/poller";
import { deferred, flush, installBridge } from "./helpers";

const sale = (id: string, status = "paid"): Sale => ({ id, status, amount: 100, currency: "₽", date: 1 });

function fakeVisibility() {
  let hidden = false;
  const listeners = new Set<() => void>();
  const v: Visibility & { set(h: boolean): void } = {
    hidden: () => hidden,
    onChange(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    set(h) {
      hidden = h;
      listeners.forEach((l) => l());
    },
  };
  return v;
}

// A bridge whose dashboard answers wait until the test releases them, one by one.
function pendingBridge() {
  const answers: ReturnType<typeof deferred>[] = [];
  const bridge = installBridge({
    dashboard_load: () => {
      const d = deferred();
      answers.push(d);
      return d.promise;
    },
  });
  const loads = () => bridge.calls.filter((c) => c.command === "dashboard_load").map((c) => c.args);
  return { bridge, answers, loads };
}

describe("dashboard load", () => {
  it("requests during a running load make exactly one further load, a refresh winning", async () => {
    const { answers, loads } = pendingBridge();
    const d = createDashboard(fakeVisibility());
    const first = d.load(false);
    void d.load(false);
    void d.load(true);
    void d.load(false);
    await flush();
    expect(loads()).toEqual([{ refresh: false }]);
    answers[0].resolve({ sales: [sale("A")], reviews: null });
    await flush();
    expect(loads()).toEqual([{ refresh: false }, { refresh: true }]);
    answers[1].resolve({ sales: [sale("A")], reviews: null });
    await first;
    expect(loads()).toHaveLength(2);
    expect(d.store.get()).toMatchObject({ loading: false, error: null, data: { sales: [{ id: "A" }] } });
  });

  it("two orders-updated events during a load cause one further load", async () => {
    const { bridge, answers, loads } = pendingBridge();
    const d = createDashboard(fakeVisibility());
    const release = d.watch();
    await flush();
    expect(loads()).toHaveLength(1);
    bridge.emit("orders-updated");
    bridge.emit("orders-updated");
    answers[0].resolve({ sales: [], reviews: null });
    await flush();
    expect(loads()).toEqual([{ refresh: false }, { refresh: false }]);
    answers[1].resolve({ sales: [], reviews: null });
    await flush();
    expect(loads()).toHaveLength(2);
    release();
    bridge.emit("orders-updated");
    await flush();
    expect(loads()).toHaveLength(2);
  });

  it("counts sales absent from the previous answer as unseen, the first answer being the baseline", async () => {
    let sales = [sale("A"), sale("B")];
    const bridge = installBridge({ dashboard_load: () => ({ sales, reviews: null }) });
    const d = createDashboard(fakeVisibility());
    await d.load();
    expect(d.store.get().unseen).toEqual([]);
    sales = [sale("C"), sale("A"), sale("B")];
    await d.load();
    expect(d.store.get().unseen).toEqual(["C"]);
    bridge.emit("orders-new", [{ id: "D", title: "x", amount: 1, currency: "₽" }]);
    // Not watching: the event is not heard.
    expect(d.store.get().unseen).toEqual(["C"]);
    d.markSeen();
    expect(d.store.get().unseen).toEqual([]);
  });

  it("a failed load keeps the last data and reports the error", async () => {
    let fail = false;
    installBridge({
      dashboard_load: () => {
        if (fail) throw { kind: "network", message: "Нет связи" };
        return { sales: [sale("A")], reviews: null };
      },
    });
    const d = createDashboard(fakeVisibility());
    await d.load();
    fail = true;
    await d.load();
    expect(d.store.get()).toMatchObject({ error: "Нет связи", loading: false, data: { sales: [{ id: "A" }] } });
  });
});

describe("dashboard reset", () => {
  it("drops a late answer of the previous account and lets the next load run at once", async () => {
    const { answers, loads } = pendingBridge();
    const d = createDashboard(fakeVisibility());
    void d.load();
    await flush();
    d.reset();
    void d.load(true);
    await flush();
    expect(loads()).toEqual([{ refresh: false }, { refresh: true }]);
    answers[0].resolve({ sales: [sale("OLD")], reviews: null });
    await flush();
    expect(d.store.get().data).toBeNull();
    answers[1].resolve({ sales: [sale("NEW")], reviews: null });
    await flush();
    expect(d.store.get().data?.sales.map((s) => s.id)).toEqual(["NEW"]);
    // The new account's first answer is its baseline, not a list of new orders.
    expect(d.store.get().unseen).toEqual([]);
  });

  it("clears counters and unseen orders", async () => {
    const bridge = installBridge({ dashboard_load: () => ({ sales: [], reviews: null }) });
    const d = createDashboard(fakeVisibility());
    const release = d.watch();
    bridge.emit("counters-updated", { sales: 3, unread: 2 });
    bridge.emit("orders-new", [{ id: 9, title: "t", amount: 5, currency: "₽" }]);
    expect(d.store.get()).toMatchObject({ counters: { sales: 3, unread: 2 }, unseen: ["9"] });
    d.reset();
    expect(d.store.get()).toMatchObject({ counters: null, unseen: [], data: null });
    release();
  });
});

describe("periodic reload", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("reloads every 180 s while visible, skips while hidden and reloads on showing again", async () => {
    const bridge = installBridge({ dashboard_load: () => ({ sales: [], reviews: null }) });
    const visibility = fakeVisibility();
    const d = createDashboard(visibility);
    const count = () => bridge.calls.filter((c) => c.command === "dashboard_load").length;
    const release = d.watch();
    await flush();
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(RELOAD_MS - 1000);
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(count()).toBe(2);
    visibility.set(true);
    await vi.advanceTimersByTimeAsync(RELOAD_MS * 2);
    expect(count()).toBe(2);
    visibility.set(false);
    await flush();
    expect(count()).toBe(3);
    release();
    await vi.advanceTimersByTimeAsync(RELOAD_MS * 2);
    expect(count()).toBe(3);
  });
});
