import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createChecker, newFinds, STATUS_GAP_MS } from "../src/checker/store";
import { toastStore } from "../src/ui/toast";
import { deferred, flush, installBridge } from "./helpers";

const find = (id: number, state = "found") => ({ id, state, title: `Лот ${id}`, price: 100, currency: "₽" });
const status = (...finds: ReturnType<typeof find>[]) => ({ finds, rules: {} });

describe("unseen finds", () => {
  // Each row: the statuses in order, and the unseen count after the last one.
  it.each([
    ["the first status only sets the baseline", [[find(1), find(2, "bought")]], 0],
    ["new found and bought finds count", [[find(1)], [find(3, "bought"), find(2), find(1)]], 2],
    ["a repeated find counts once", [[], [find(2)], [find(2)], [find(2, "bought")]], 1],
    ["other states do not count", [[], [find(4, "skipped"), find(5, "failed")]], 0],
    ["a find that left and came back is not new again", [[], [find(6)], [], [find(6)]], 1],
  ])("%s", async (_name, answers, unseen) => {
    let i = 0;
    installBridge({ checker_status: () => status(...(answers as ReturnType<typeof find>[][])[i++]) });
    const c = createChecker();
    for (let n = 0; n < answers.length; n++) await c.refresh();
    expect(c.store.get().unseen).toBe(unseen);
  });

  it("a checker-find event and the next status count the same find once", async () => {
    let answer = status();
    const bridge = installBridge({ checker_status: () => answer });
    const c = createChecker();
    const release = c.watch();
    await flush();
    bridge.emit("checker-find", { id: 9, state: "found" });
    bridge.emit("checker-find", { id: 9, state: "found" });
    bridge.emit("checker-find", { id: 10, state: "expired" });
    expect(c.store.get().unseen).toBe(1);
    answer = status(find(9));
    await c.refresh();
    expect(c.store.get().unseen).toBe(1);
    c.seen();
    expect(c.store.get().unseen).toBe(0);
    release();
  });

  it("newFinds needs a baseline", () => {
    expect(newFinds(null, [find(1)])).toEqual([]);
    expect(newFinds(new Set(["1"]), [find(1), find(2)])).toEqual(["2"]);
  });

  it("an account reset drops the status and the late answer of the old account", async () => {
    const late = deferred();
    installBridge({ checker_status: () => late.promise });
    const c = createChecker();
    const pending = c.refresh();
    c.reset();
    late.resolve(status(find(1)));
    await pending;
    expect(c.store.get()).toEqual({ status: null, unseen: 0, buying: null });
  });

  it("an older answer arriving after a newer one is dropped", async () => {
    const answers = [deferred(), deferred()];
    let i = 0;
    installBridge({ checker_status: () => answers[i++].promise });
    const c = createChecker();
    const a = c.refresh();
    const b = c.refresh();
    answers[1].resolve(status(find(2)));
    await b;
    answers[0].resolve(status(find(1)));
    await a;
    expect(c.store.get().status?.finds.map((f) => f.id)).toEqual([2]);
  });
});

describe("checker-status signals", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("a burst refreshes at once and once more after the gap, so the last signal is answered", async () => {
    let n = 0;
    const bridge = installBridge({ checker_status: () => status(...Array.from({ length: n }, (_, i) => find(i + 1, "bought"))) });
    const calls = () => bridge.calls.filter((c) => c.command === "checker_status").length;
    const c = createChecker();
    const release = c.watch();
    await flush();
    expect(calls()).toBe(1);
    await vi.advanceTimersByTimeAsync(STATUS_GAP_MS);
    // The burst: the first signal is answered at once, the rest wait for the gap's end.
    bridge.emit("checker-status");
    await flush();
    expect(calls()).toBe(2);
    n = 2;
    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(20);
      bridge.emit("checker-status");
    }
    expect(calls()).toBe(2);
    await vi.advanceTimersByTimeAsync(STATUS_GAP_MS);
    expect(calls()).toBe(3);
    // The trailing refresh saw the status after the burst: two new bought finds.
    expect(c.store.get().unseen).toBe(2);
    await vi.advanceTimersByTimeAsync(STATUS_GAP_MS * 3);
    expect(calls()).toBe(3);
    release();
    bridge.emit("checker-status");
    await vi.advanceTimersByTimeAsync(STATUS_GAP_MS);
    expect(calls()).toBe(3);
  });
});

describe("buying and clearing", () => {
  beforeEach(() => toastStore.set({ items: [] }));

  it("a purchase runs once at a time and its answer is the new status", async () => {
    const answer = deferred();
    const bridge = installBridge({ checker_status: () => status(find(1)), checker_buy: () => answer.promise });
    const c = createChecker();
    await c.refresh();
    const first = c.buy(1);
    expect(c.store.get().buying).toBe(1);
    expect(await c.buy(1)).toBe(false);
    answer.resolve(status(find(1, "bought")));
    expect(await first).toBe(true);
    expect(bridge.calls.filter((x) => x.command === "checker_buy")).toEqual([{ command: "checker_buy", args: { findId: 1 } }]);
    expect(c.store.get()).toMatchObject({ buying: null, unseen: 0, status: { finds: [{ id: 1, state: "bought" }] } });
  });

  it("a failed purchase says so and asks for the status again; a failed clear keeps the finds", async () => {
    const bridge = installBridge({
      checker_status: () => status(find(1)),
      checker_buy: () => {
        throw { kind: "rejected", message: "Не хватает денег" };
      },
      checker_clear: () => {
        throw { kind: "network", message: "Нет связи" };
      },
    });
    const c = createChecker();
    await c.refresh();
    await c.buy(1);
    await flush();
    expect(bridge.calls.filter((x) => x.command === "checker_status")).toHaveLength(2);
    expect(await c.clear()).toBe(false);
    expect(toastStore.get().items.map((t) => [t.title, t.description])).toEqual([
      ["Не удалось купить", "Не хватает денег"],
      ["Не удалось очистить", "Нет связи"],
    ]);
    expect(c.store.get().status?.finds).toHaveLength(1);
  });
});
