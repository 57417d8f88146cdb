import { beforeEach, describe, expect, it } from "vitest";
import { resetSettingsStore, settings, settingsStore, withdrawFeePercent } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import { deferred, flush, installBridge } from "./helpers";

const shown = () => settingsStore.get().settings;

beforeEach(() => {
  resetSettingsStore();
  toastStore.replace({ items: [] });
});

describe("settings save queue", () => {
  it("saves in order, showing each change at once", async () => {
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    const bridge = installBridge({
      settings_get: () => ({ general: { keepOnline: false }, raise: { enabled: false } }),
      settings_save: () => answers[n++].promise,
    });
    await settings.load();
    const first = settings.save((s) => void (s.general!.keepOnline = true));
    const second = settings.save((s) => void (s.raise!.enabled = true));
    expect(shown()).toEqual({ general: { keepOnline: true }, raise: { enabled: true } });
    await flush();
    // The second save waits for the first.
    expect(bridge.calls.filter((c) => c.command === "settings_save")).toHaveLength(1);
    answers[0].resolve({ general: { keepOnline: true }, raise: { enabled: false } });
    await flush();
    // A later save is queued: the first answer does not replace the optimistic view.
    expect(shown()).toEqual({ general: { keepOnline: true }, raise: { enabled: true } });
    answers[1].resolve({ general: { keepOnline: true }, raise: { enabled: true }, stamp: 2 });
    expect(await first).toBe(true);
    expect(await second).toBe(true);
    expect(shown()).toEqual({ general: { keepOnline: true }, raise: { enabled: true }, stamp: 2 });
    const sent = bridge.calls.filter((c) => c.command === "settings_save").map((c) => (c.args as any).settings);
    expect(sent[1]).toEqual({ general: { keepOnline: true }, raise: { enabled: true } });
  });

  it("a failed first save and a successful second keep the second's answer", async () => {
    let n = 0;
    installBridge({
      settings_get: () => ({ general: { keepOnline: false } }),
      settings_save: (args) => (n++ === 0 ? Promise.reject({ kind: "invalid", message: "плохо" }) : { ...args.settings, ok: 1 }),
    });
    await settings.load();
    const a = settings.save((s) => void (s.general!.keepOnline = true));
    const b = settings.save((s) => void (s.general!.dockAutoHide = true));
    expect([await a, await b]).toEqual([false, true]);
    expect(shown()).toEqual({ general: { keepOnline: true, dockAutoHide: true }, ok: 1 });
    expect(toastStore.get().items.map((t) => [t.title, t.description])).toEqual([["Настройка не сохранена", "плохо"]]);
  });

  it("a failed latest save restores the last confirmed settings", async () => {
    installBridge({
      settings_get: () => ({ general: { keepOnline: false } }),
      settings_save: () => Promise.reject({ kind: "network", message: "нет связи" }),
    });
    await settings.load();
    expect(await settings.save((s) => void (s.general!.keepOnline = true))).toBe(false);
    expect(shown()).toEqual({ general: { keepOnline: false } });
  });

  it("an adopted value waits while a save runs, and shows when idle", async () => {
    const answer = deferred<unknown>();
    installBridge({ settings_get: () => ({ a: 1 }), settings_save: () => answer.promise });
    await settings.load();
    const saving = settings.save((s) => void (s.a = 2));
    settings.adopt({ a: 9 });
    expect(shown()).toEqual({ a: 2 });
    answer.resolve({ a: 2 });
    await saving;
    settings.adopt({ a: 10 });
    expect(shown()).toEqual({ a: 10 });
  });

  it("a push that lands while a save runs shows at once and outlives the save's answer", async () => {
    const answer = deferred<unknown>();
    const bridge = installBridge({
      settings_get: () => ({ telegram: { scheme: "ton" }, a: 1 }),
      settings_save: () => answer.promise,
    });
    await settings.load();
    const saving = settings.save((s) => void (s.a = 2));
    await flush();
    expect(bridge.calls.filter((c) => c.command === "settings_save")).toHaveLength(1);
    // The wallet connected after the save was stored: its push is the newer tree.
    settings.adopt({ telegram: { scheme: "multichain" }, a: 2 });
    expect(shown()).toEqual({ telegram: { scheme: "multichain" }, a: 2 });
    answer.resolve({ telegram: { scheme: "ton" }, a: 2 });
    expect(await saving).toBe(true);
    expect(shown()).toEqual({ telegram: { scheme: "multichain" }, a: 2 });
    // The next save starts from it.
    const next = settings.save((s) => void (s.a = 3));
    await flush();
    const sent = bridge.calls.filter((c) => c.command === "settings_save").map((c) => (c.args as any).settings);
    expect(sent[1]).toEqual({ telegram: { scheme: "multichain" }, a: 3 });
    answer.resolve({});
    void next;
  });

  it("a push during a save keeps the save's own change on top until it is answered", async () => {
    const answer = deferred<unknown>();
    installBridge({ settings_get: () => ({ a: 1, b: 1 }), settings_save: () => answer.promise });
    await settings.load();
    const saving = settings.save((s) => void (s.a = 2));
    await flush();
    settings.adopt({ a: 1, b: 5 });
    expect(shown()).toEqual({ a: 2, b: 5 });
    // The program's own push of the save follows the other one.
    settings.adopt({ a: 2, b: 5 });
    answer.resolve({ a: 2, b: 1 });
    await saving;
    expect(shown()).toEqual({ a: 2, b: 5 });
  });

  it("a conflict reads the settings afresh and makes the change on them once more", async () => {
    const trees = [
      { a: 1, skipped: [100, 101] },
      { a: 1, skipped: [101] },
    ];
    let reads = 0;
    let saves = 0;
    const bridge = installBridge({
      settings_get: () => trees[Math.min(reads++, 1)],
      settings_save: (args) => (saves++ === 0 ? Promise.reject({ kind: "conflict", message: "Настройки успели измениться" }) : { ...args.settings }),
    });
    await settings.load();
    const first = settings.save((s) => void (s.a = 2));
    // Queued behind it on the old copy: it goes on the fresh tree too.
    const second = settings.save((s) => void (s.b = 1));
    expect([await first, await second]).toEqual([true, true]);
    const sent = bridge.calls.filter((c) => c.command === "settings_save").map((c) => (c.args as any).settings);
    expect(sent).toEqual([
      { a: 2, skipped: [100, 101] },
      { a: 2, skipped: [101] },
      { a: 2, b: 1, skipped: [101] },
    ]);
    expect(shown()).toEqual({ a: 2, b: 1, skipped: [101] });
    expect(toastStore.get().items).toEqual([]);
  });

  it("a second conflict is reported and shows the fresh settings", async () => {
    let reads = 0;
    installBridge({
      settings_get: () => ({ a: reads++ }),
      settings_save: () => Promise.reject({ kind: "conflict", message: "Настройки успели измениться" }),
    });
    await settings.load();
    expect(await settings.save((s) => void (s.b = 1))).toBe(false);
    expect(shown()).toEqual({ a: 1 });
    expect(toastStore.get().items.map((t) => [t.title, t.description])).toEqual([["Настройка не сохранена", "Настройки успели измениться"]]);
  });

  it("a failed load toasts and leaves no settings", async () => {
    installBridge({ settings_get: () => Promise.reject({ kind: "storage", message: "диск" }) });
    await settings.load();
    expect(shown()).toBeNull();
    expect(toastStore.get().items[0]).toMatchObject({ title: "Не удалось загрузить настройки", description: "диск" });
  });

  it("withdrawal fee defaults to 3", () => {
    expect(withdrawFeePercent(null)).toBe(3);
    expect(withdrawFeePercent({ withdraw: {} })).toBe(3);
    expect(withdrawFeePercent({ withdraw: { feePercent: 5 } })).toBe(5);
  });
});
