// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import LotsPage from "../src/pages/LotsPage";
import { lots } from "../src/lots/store";
import { resetAccountData } from "../src/stores/session";
import { settingsStore } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import type { BulkResult, LotItem } from "../src/lots/types";
import { deferred, domHost, flush, reject, installBridge } from "./helpers";

beforeEach(() => {
  lots.reset();
  settingsStore.set({ settings: {} });
});
const dom = domHost();

const lot = (id: number, over: Partial<LotItem> = {}): LotItem => ({
  id,
  nodeId: 10,
  title: `Лот ${id}`,
  price: 100,
  currency: "₽",
  auto: false,
  active: true,
  ...over,
});
const LIST = {
  lots: [lot(1, { title: "Зелёный скин" }), lot(2), lot(3, { active: false })],
  sections: [{ nodeId: 10, gameId: 5, game: "Dota 2", name: "Предметы", scanned: true }],
  fetchedAt: 1_700_000_000,
  fullAt: 1_700_000_000,
};
const result = (id: number, ok: boolean, before: [string, string][] = [["price", "100"]]): BulkResult => ({
  id,
  nodeId: 10,
  title: `Лот ${id}`,
  ok,
  skipped: false,
  message: ok ? null : "Zuvelo просит подождать",
  before,
  after: [],
});

function bridge(extra: Record<string, (args: any) => unknown> = {}) {
  return installBridge({
    lots_cached: () => null,
    lots_list: () => LIST,
    lots_held: () => [],
    lots_visibility: () => ({ hidden: false }),
    lots_remember: () => null,
    lots_section: () => LIST.lots,
    ...extra,
  });
}

const render = async () => {
  await act(async () => {
    dom.root.render(<LotsPage />);
    await flush(30);
  });
};
const text = () => document.body.textContent ?? "";
const button = (label: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label) as HTMLButtonElement;
const click = async (el: Element) => {
  await act(async () => {
    (el as HTMLElement).click();
    await flush(30);
  });
};
const type = async (el: HTMLInputElement, value: string) => {
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    await flush(5);
  });
};
const rows = () => [...document.querySelectorAll("tbody tr")].map((r) => r.querySelector(".lot-title")?.textContent);

describe("lots page", () => {
  it("lists lots, counts filters and finds ё by е", async () => {
    bridge();
    await render();
    expect(text()).toContain("3 лота · активных 2");
    expect(button("Выключенные 1")).toBeTruthy();
    await type(document.querySelector<HTMLInputElement>('input[type="search"]')!, "зеленый");
    expect(rows()).toEqual(["Зелёный скин"]);
  });

  it("the filters are one Tab stop; the arrows, Home and End choose the filter", async () => {
    bridge();
    await render();
    const group = document.querySelector('[role="radiogroup"][aria-label="Фильтр"]')!;
    const radios = () => [...group.querySelectorAll<HTMLButtonElement>('[role="radio"]')];
    expect(radios().map((r) => r.tabIndex)).toEqual([0, -1, -1]);
    act(() => radios()[0].focus());
    const steps: [string, string, number][] = [
      ["ArrowRight", "Активные 2", 2],
      ["ArrowRight", "Выключенные 1", 1],
      ["ArrowRight", "Все 3", 3],
      ["ArrowLeft", "Выключенные 1", 1],
      ["Home", "Все 3", 3],
      ["End", "Выключенные 1", 1],
    ];
    for (const [key, want, count] of steps) {
      act(() => {
        document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
      });
      expect(document.activeElement?.textContent, key).toBe(want);
      expect(group.querySelector('[aria-checked="true"]')?.textContent, key).toBe(want);
      expect(rows(), key).toHaveLength(count);
    }
    expect(radios().map((r) => r.tabIndex)).toEqual([-1, -1, 0]);
  });

  it("switches a lot off and keeps the undo; an account reset drops it", async () => {
    const b = bridge({ lots_bulk: () => ({ results: [result(2, true, [["active", "on"]])], stopped: false, undoable: true }) });
    await render();
    await click(button("Активен: Лот 2"));
    expect(b.calls.find((c) => c.command === "lots_bulk")?.args).toEqual({ items: [{ id: 2 }], action: { type: "deactivate" } });
    expect(button("Активен: Лот 2").getAttribute("aria-checked")).toBe("false");
    expect(lots.store.get().undo).toEqual({ label: "Откатить выключение", items: [{ id: 2, restore: [["active", "on"]] }] });
    expect(text()).toContain("Изменения можно откатить");
    const listed = b.calls.filter((c) => c.command === "lots_list").length;
    await act(async () => {
      resetAccountData();
      await flush(30);
    });
    expect(lots.store.get().undo).toBeNull();
    // The open page lists the lots again for the new account.
    expect(b.calls.filter((c) => c.command === "lots_list")).toHaveLength(listed + 1);
    expect(text()).toContain("3 лота · активных 2");
  });

  it("switching on a lot the server holds warns and reads its section again at 8 s and 25 s", async () => {
    const b = bridge({
      lots_held: () => [{ lotId: 3, reason: "Нет свободных аккаунтов", quiet: false }],
      lots_bulk: () => ({ results: [result(3, true, [["active", ""]])], stopped: false, undoable: true }),
    });
    await render();
    vi.useFakeTimers();
    try {
      await click(button("Активен: Лот 3"));
      expect(toastStore.get().items.at(-1)).toMatchObject({
        title: "Облако выключит лот снова",
        description: "Причина: Нет свободных аккаунтов. Облако включит его само, когда причина уйдёт",
      });
      const reads = () => b.calls.filter((c) => c.command === "lots_section").length;
      expect(reads()).toBe(0);
      await act(async () => {
        vi.advanceTimersByTime(8_000);
        await flush(10);
      });
      expect(reads()).toBe(1);
      await act(async () => {
        vi.advanceTimersByTime(17_000);
        await flush(10);
      });
      expect(reads()).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("raises prices of the selection by 10 %, then the undo sends the kept values", async () => {
    const b = bridge({
      lots_bulk: ({ action }) =>
        action.type === "price"
          ? { results: [result(1, true), result(2, true)], stopped: false, undoable: true }
          : { results: [result(1, true), result(2, true)], stopped: false, undoable: false },
    });
    await render();
    await click(document.querySelector('input[aria-label="Выбрать все"]')!);
    await click(button("Цена"));
    await type(document.querySelector<HTMLInputElement>('input[aria-label="Значение"]')!, "10");
    expect(text()).toContain("100 → 110\u00a0₽");
    await click(button("Применить"));
    const sent = b.calls.filter((c) => c.command === "lots_bulk").map((c) => c.args);
    expect(sent[0]).toEqual({ items: [{ id: 1 }, { id: 2 }, { id: 3 }], action: { type: "price", mode: "percent", value: 10 } });
    await click(button("Готово"));
    await click(button("Откатить"));
    await click(button("Применить"));
    expect(b.calls.filter((c) => c.command === "lots_bulk").at(-1)?.args).toEqual({
      items: [
        { id: 1, restore: [["price", "100"]] },
        { id: 2, restore: [["price", "100"]] },
      ],
      action: { type: "restore", fields: [] },
    });
    // The undo ran: its banner goes, and the restored prices show before any reread.
    await click(button("Готово"));
    expect(text()).not.toContain("Изменения можно откатить");
  });

  // One lot at 12,50: the direction is the switch, the typed value its size, and a price at
  // or below zero is refused for that lot.
  it.each([
    ["raise by a typed minus", "На сумму", "Поднять", "-15.5", "28", 15.5],
    ["lower to a cent above zero", "На сумму", "Снизить", "12.49", "0,01", -12.49],
    ["lower to zero", "На сумму", "Снизить", "12.5", null, null],
    ["lower below zero", "На сумму", "Снизить", "15.5", null, null],
    ["lower by a typed minus all the same", "На сумму", "Снизить", "-15.5", null, null],
    ["percent just short of all", "На процент", "Снизить", "99.9", "0,01", -99.9],
    ["percent to zero", "На процент", "Снизить", "100", null, null],
  ])("bulk price: %s", async (_name, how, direction, typed, shown, sent) => {
    const one = { ...LIST, lots: [lot(1, { price: 12.5, currency: "$" })] };
    const b = bridge({ lots_list: () => one, lots_bulk: () => ({ results: [result(1, true)], stopped: false, undoable: false }) });
    await render();
    await click(document.querySelector('input[aria-label="Выбрать все"]')!);
    await click(button("Цена"));
    await click(button(how));
    await click(button(direction));
    const field = document.querySelector<HTMLInputElement>('input[aria-label="Значение"]')!;
    await type(field, typed);
    const preview = document.querySelector(".bulk-preview li")!.textContent!.replace(/\u00a0/g, " ");
    if (shown === null) {
      expect(preview).toContain("не изменится, цена стала бы 0 или меньше");
      expect(preview).not.toContain("→");
      expect(button("Применить").disabled).toBe(true);
    } else {
      expect(preview).toContain(`12,50 → ${shown} $`);
      expect(button("Применить").disabled).toBe(false);
    }
    // Enter in the value field applies as the button does.
    await act(async () => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      await flush(30);
    });
    const calls = b.calls.filter((c) => c.command === "lots_bulk").map((c) => c.args);
    expect(calls).toEqual(
      sent === null ? [] : [{ items: [{ id: 1 }], action: { type: "price", mode: how === "На сумму" ? "delta" : "percent", value: sent } }],
    );
  });

  it("a failed bulk row names the lot from the list, or its number", async () => {
    const nameless = (id: number) => ({ ...result(id, false), title: "", message: "Лот не найден" });
    bridge({ lots_bulk: () => ({ results: [nameless(1), nameless(99)], stopped: false, undoable: false }) });
    await render();
    await click(document.querySelector('input[aria-label="Выбрать все"]')!);
    await click(button("Выключить"));
    await click(button("Применить"));
    const failed = [...document.querySelectorAll(".bulk-failed li")].map((li) => li.textContent);
    expect(failed).toEqual(["Зелёный скин: Лот не найден Открыть", "Лот #99: Лот не найден Открыть"]);
  });

  it("a delete needs the box ticked; a retry sends only the failed ids and keeps the successes", async () => {
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    const b = bridge({ lots_bulk: () => answers[n++].promise });
    await render();
    await click(document.querySelector('input[aria-label="Выбрать все"]')!);
    await click(button("Удалить"));
    const apply = [...document.querySelectorAll<HTMLButtonElement>("button")].filter((x) => x.textContent === "Удалить").at(-1)!;
    expect(apply.disabled).toBe(true);
    await click(document.querySelector('input[type="checkbox"]:not([aria-label])')!);
    expect(apply.disabled).toBe(false);
    await click(apply);
    act(() => b.emit("lots-bulk-item", result(1, true)));
    expect(text()).toContain("1 из 3");
    await act(async () => {
      answers[0].resolve({ results: [result(1, true), result(2, false), result(3, false)], stopped: false, undoable: false });
      await flush(30);
    });
    expect(text()).toContain("3 из 3 · готово 1 · без изменений 0 · ошибок 2");
    await click(button("Повторить неудачные"));
    expect(b.calls.filter((c) => c.command === "lots_bulk").at(-1)?.args).toEqual({ items: [{ id: 2 }, { id: 3 }], action: { type: "delete" } });
    await act(async () => {
      answers[1].resolve({ results: [result(2, true), result(3, false)], stopped: false, undoable: false });
      await flush(30);
    });
    expect(text()).toContain("3 из 3 · готово 2 · без изменений 0 · ошибок 1");
  });

  it("Стоп asks the back end to stop; the list takes only what was done", async () => {
    const answer = deferred<unknown>();
    const b = bridge({ lots_bulk: () => answer.promise, lots_cancel: () => null });
    await render();
    await click(document.querySelector('input[aria-label="Выбрать все"]')!);
    await click(button("Выключить"));
    await click(button("Применить"));
    act(() => {
      b.emit("lots-bulk-item", result(1, true, [["active", "on"]]));
      b.emit("lots-wait", 30);
    });
    expect(text()).toContain("1 из 2 · готово 1");
    expect(text()).toContain("Zuvelo попросил подождать, продолжу через 30 сек");
    expect(button("Готово")).toBeUndefined();
    await click(button("Стоп"));
    expect(b.calls.filter((c) => c.command === "lots_cancel")).toHaveLength(1);
    await act(async () => {
      answer.resolve({ results: [result(1, true, [["active", "on"]])], stopped: true, undoable: true });
      await flush(30);
    });
    expect(text()).toContain("1 из 2 · готово 1 · без изменений 0 · ошибок 0 · остановлено");
    expect(text()).not.toContain("Zuvelo попросил подождать");
    await click(button("Готово"));
    expect(button("Активен: Зелёный скин").getAttribute("aria-checked")).toBe("false");
    expect(button("Активен: Лот 2").getAttribute("aria-checked")).toBe("true");
    expect(lots.store.get().undo).toEqual({ label: "Откатить выключение", items: [{ id: 1, restore: [["active", "on"]] }] });
  });

  it.each([
    ["«Закрыть»", () => button("Закрыть").click()],
    ["Escape", () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))],
  ])("%s while a run goes stops it, says so, and closes once the run has stopped", async (_how, close) => {
    const answer = deferred<unknown>();
    const b = bridge({ lots_bulk: () => answer.promise, lots_cancel: () => null });
    await render();
    await click(document.querySelector('input[aria-label="Выбрать все"]')!);
    await click(button("Выключить"));
    await click(button("Применить"));
    await act(async () => {
      close();
      await flush(30);
    });
    expect(b.calls.filter((c) => c.command === "lots_cancel")).toHaveLength(1);
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    expect(text()).toContain("Останавливаем: окно закроется, когда Zuvelo ответит на текущий лот");
    await act(async () => {
      answer.resolve({ results: [result(1, true, [["active", "on"]])], stopped: true, undoable: true });
      await flush(30);
    });
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    // What was done before the stop still counts.
    expect(lots.store.get().undo).toEqual({ label: "Откатить выключение", items: [{ id: 1, restore: [["active", "on"]] }] });
  });

  it("two presses of «Применить» before it redraws start one run; the delete warning and a failure stand out", async () => {
    const b = bridge({ lots_bulk: reject("network", "Zuvelo не отвечает") });
    await render();
    await click(document.querySelector('input[aria-label="Выбрать все"]')!);
    await click(button("Удалить"));
    expect(document.body.querySelector(".notice")?.textContent).toBe("Удаление нельзя отменить");
    await click(document.querySelector('input[type="checkbox"]:not([aria-label])')!);
    const apply = [...document.querySelectorAll<HTMLButtonElement>("button")].filter((x) => x.textContent === "Удалить").at(-1)!;
    expect(apply.className).toContain("danger");
    await act(async () => {
      apply.click();
      apply.click();
      await flush(30);
    });
    expect(b.calls.filter((c) => c.command === "lots_bulk")).toHaveLength(1);
    const failure = document.querySelector('[role="dialog"] [role="alert"]');
    expect(failure?.textContent).toBe("Не получилось: Zuvelo не отвечает");
    expect(failure?.className).toContain("notice");
  });

  it("a failed run says why and changes nothing", async () => {
    const b = bridge({ lots_bulk: reject("network", "Zuvelo не отвечает") });
    await render();
    await click(document.querySelector('input[aria-label="Выбрать все"]')!);
    await click(button("Цена"));
    await type(document.querySelector<HTMLInputElement>('input[aria-label="Значение"]')!, "5");
    await click(button("Применить"));
    expect(text()).toContain("Не получилось: Zuvelo не отвечает");
    expect(button("Повторить неудачные")).toBeUndefined();
    await click(button("Готово"));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(lots.store.get().undo).toBeNull();
    expect(text()).not.toContain("Изменения можно откатить");
    // Nothing changed, so no section is read again.
    expect(b.calls.filter((c) => c.command === "lots_section")).toHaveLength(0);
  });
});
