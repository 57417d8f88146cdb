import { describe, expect, it } from "vitest";
import { createLots } from "../src/lots/store";
import type { LotItem, LotsView, SectionView } from "../src/lots/types";
import { deferred, flush, reject, installBridge } from "./helpers";

const lot = (id: number, nodeId: number, price = 100): LotItem => ({
  id,
  nodeId,
  title: `Лот ${id}`,
  price,
  currency: "₽",
  auto: false,
  active: true,
});
const section = (nodeId: number): SectionView => ({ nodeId, gameId: 1, game: "Игра", name: `Раздел ${nodeId}`, scanned: true });
const view = (lots: LotItem[], sections: SectionView[]): LotsView => ({ lots, sections, fetchedAt: 100, fullAt: 0 });
const ids = (v: LotsView | null) => v?.lots.map((l) => l.id);

describe("lots store", () => {
  it("shows the cache, merges events while listing, then takes the answer and ends its subscriptions", async () => {
    const answer = deferred<LotsView>();
    const bridge = installBridge({
      lots_cached: () => view([lot(1, 10), lot(2, 20)], [section(10), section(20)]),
      lots_list: () => answer.promise,
    });
    const lots = createLots();
    const running = lots.load();
    await flush();
    expect(ids(lots.store.get().snapshot)).toEqual([1, 2]);
    // A partial snapshot is ignored once something is shown; a section is merged in place.
    bridge.emit("lots-partial", view([lot(5, 50)], [section(50)]));
    bridge.emit("lots-section", { section: section(10), lots: [lot(3, 10), lot(4, 10)] });
    bridge.emit("lots-progress", { done: 1, total: 2, stage: "sections" });
    bridge.emit("lots-wait", 40);
    expect(ids(lots.store.get().snapshot)).toEqual([3, 4, 2]);
    expect(lots.store.get().progress).toEqual({ done: 1, total: 2, stage: "sections" });
    expect(lots.store.get().wait?.seconds).toBe(40);

    // A second load while one runs asks nothing.
    await lots.load(true);
    expect(bridge.calls.filter((c) => c.command === "lots_list")).toHaveLength(1);

    answer.resolve(view([lot(7, 10)], [section(10)]));
    await running;
    const s = lots.store.get();
    expect([ids(s.snapshot), s.loading, s.progress, s.wait]).toEqual([[7], false, null, null]);
    bridge.emit("lots-section", { section: section(10), lots: [lot(8, 10)] });
    expect(ids(lots.store.get().snapshot)).toEqual([7]);
  });

  it("takes a partial snapshot when nothing is shown and keeps a listing failure", async () => {
    const answer = deferred<LotsView>();
    const bridge = installBridge({ lots_cached: () => null, lots_list: () => answer.promise });
    const lots = createLots();
    const running = lots.load();
    await flush();
    bridge.emit("lots-partial", view([lot(5, 50)], [section(50)]));
    expect(ids(lots.store.get().snapshot)).toEqual([5]);
    answer.reject({ kind: "network", message: "Zuvelo не отвечает" });
    await running;
    expect(lots.store.get()).toMatchObject({ error: "Zuvelo не отвечает", loading: false });
    expect(ids(lots.store.get().snapshot)).toEqual([5]);
  });

  it("refreshes a section by remembering it first, adding an unknown one by its id", async () => {
    const bridge = installBridge({
      lots_cached: () => view([lot(1, 10)], [section(10)]),
      lots_list: () => view([lot(1, 10)], [section(10)]),
      lots_remember: () => null,
      lots_section: ({ nodeId }) => [lot(9, nodeId)],
    });
    const lots = createLots();
    await lots.load();
    await lots.refreshSection(77);
    expect(bridge.calls.map((c) => c.command).slice(-2)).toEqual(["lots_remember", "lots_section"]);
    const snap = lots.store.get().snapshot!;
    expect(ids(snap)).toEqual([1, 9]);
    expect(snap.sections.at(-1)?.name).toBe("Раздел 77");
  });

  it("reset drops the list, the kept undo and any answer still on its way", async () => {
    const answer = deferred<LotsView>();
    installBridge({ lots_cached: reject("io", "нет"), lots_list: () => answer.promise });
    const lots = createLots();
    lots.setUndo({ label: "Откатить смену цены", items: [{ id: 1, restore: [["price", "100"]] }] });
    const running = lots.load();
    await flush();
    lots.reset();
    answer.resolve(view([lot(1, 10)], [section(10)]));
    await running;
    expect(lots.store.get()).toMatchObject({ snapshot: null, undo: null, loading: false });
  });
});

describe("lots store: no stale answer over a newer change", () => {
  const setup = (answers: ReturnType<typeof deferred<LotItem[]>>[]) => {
    let call = 0;
    installBridge({
      lots_cached: () => null,
      lots_list: () => view([lot(1, 10), lot(2, 10)], [section(10)]),
      lots_remember: () => null,
      lots_section: () => answers[call++].promise,
    });
    return createLots();
  };
  const shown = (lots: ReturnType<typeof createLots>) => lots.store.get().snapshot!.lots.map((l) => [l.id, l.active, l.price]);

  it("a reread started before a change keeps the changed row and takes the others", async () => {
    const read = deferred<LotItem[]>();
    const lots = setup([read]);
    await lots.load();
    const running = lots.refreshSection(10);
    await flush();
    lots.update({ patch: new Map([[1, { active: false }]]) });
    read.resolve([lot(1, 10), { ...lot(2, 10), price: 150 }]);
    await running;
    expect(shown(lots)).toEqual([
      [1, false, 100],
      [2, true, 150],
    ]);
  });

  it("a reread started after the change shows what it read", async () => {
    const read = deferred<LotItem[]>();
    const lots = setup([read]);
    await lots.load();
    lots.update({ patch: new Map([[1, { active: false }]]) });
    const running = lots.refreshSection(10);
    read.resolve([{ ...lot(1, 10), active: true }, lot(2, 10)]);
    await running;
    expect(shown(lots)[0]).toEqual([1, true, 100]);
  });

  it("a row removed after a reread started stays removed", async () => {
    const read = deferred<LotItem[]>();
    const lots = setup([read]);
    await lots.load();
    const running = lots.refreshSection(10);
    await flush();
    lots.update({ remove: new Set([2]) });
    read.resolve([lot(1, 10), lot(2, 10)]);
    await running;
    expect(shown(lots).map(([id]) => id)).toEqual([1]);
  });

  it("of two rereads of a section the later one answers, whatever comes first", async () => {
    const first = deferred<LotItem[]>();
    const second = deferred<LotItem[]>();
    const lots = setup([first, second]);
    await lots.load();
    const a = lots.refreshSection(10);
    await flush();
    const b = lots.refreshSection(10);
    await flush();
    second.resolve([{ ...lot(1, 10), price: 300 }]);
    await b;
    first.resolve([{ ...lot(1, 10), price: 200 }]);
    await a;
    expect(shown(lots)).toEqual([[1, true, 300]]);
  });

  it("a listing answer started before a change keeps the changed row", async () => {
    const list = deferred<LotsView>();
    installBridge({ lots_cached: () => view([lot(1, 10)], [section(10)]), lots_list: () => list.promise });
    const lots = createLots();
    const running = lots.load();
    await flush();
    lots.update({ patch: new Map([[1, { price: 90 }]]) });
    list.resolve(view([lot(1, 10), lot(3, 10)], [section(10)]));
    await running;
    expect(lots.store.get().snapshot!.lots.map((l) => [l.id, l.price])).toEqual([
      [1, 90],
      [3, 100],
    ]);
  });
});
