// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AutoreplySection, ReplySample, type AutoReply } from "../src/settings/automation/AutoreplySection";
import { WithdrawSection, optionsStore } from "../src/settings/automation/WithdrawSection";
import { checkLines, type DumpCheck } from "../src/settings/automation/DumpSection";
import { myLotsStore } from "../src/settings/automation/parts";
import { raiseStateText, toggleGame } from "../src/settings/automation/RaiseSection";
import {
  awayText,
  changeWithdraw,
  feeLine,
  newDumpLot,
  parseFee,
  reviewPreview,
  ruleWarnings,
  storedDumpLot,
  withdrawReady,
  type ReplyRule,
} from "../src/settings/automation/rules";
import { resetSettingsStore, settings, settingsStore } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import { deferred, domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  optionsStore.replace({ options: null, loading: false, failed: false });
  myLotsStore.replace({ lots: null, loading: false, error: null });
  toastStore.replace({ items: [] });
});
const dom = domHost();

const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush();
  });
};
const click = async (el: Element | null | undefined) => {
  if (!el) throw new Error("nothing to click");
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
};
const button = (name: string, scope: ParentNode = document) =>
  [...scope.querySelectorAll("button")].find((b) => b.textContent?.trim() === name) as HTMLButtonElement | undefined;
const toasts = () => toastStore.get().items.map((t) => [t.title, t.description ?? ""]);

describe("withdrawal rules", () => {
  const base = { channel: "card_rub", wallet: "2200", bank: null, threshold: 100 };
  it.each([
    [{}, true],
    [{ wallet: "  " }, false],
    [{ channel: "" }, false],
    [{ threshold: 0 }, false],
    [{ channel: "fps", bank: null }, false],
    [{ channel: "fps", bank: "b2" }, true],
  ])("%j is ready: %s", (patch, ready) => {
    expect(withdrawReady({ ...base, ...patch })).toBe(ready);
    // Switched on, a change to the same values keeps it on only while ready.
    expect(changeWithdraw({ ...base, enabled: true }, patch).enabled).toBe(ready);
  });

  it.each([
    ["3%", 100, { percent: 3, minimum: 0 }, "С 100 комиссия Zuvelo ≈ 3, придёт ≈ 97", false],
    ["2,5%", 1000, { percent: 2.5, minimum: 0 }, "С 1\u00a0000 комиссия Zuvelo ≈ 25, придёт ≈ 975", false],
    ["7%, не менее 10\u00a0₽", 100, { percent: 7, minimum: 10 }, "Комиссия Zuvelo съест 10% от 100, лучше поднять порог", true],
    ["7%, не менее 10\u00a0₽", 1000, { percent: 7, minimum: 10 }, "Комиссия Zuvelo съест 7% от 1\u00a0000, лучше поднять порог", true],
    ["1%, не менее 30", 100, { percent: 1, minimum: 30 }, "Комиссия Zuvelo съест 30% от 100, лучше поднять порог", true],
    // Exactly 5 % is still fine, by the percentage or by the minimum; above it warns.
    ["5%", 100, { percent: 5, minimum: 0 }, "С 100 комиссия Zuvelo ≈ 5, придёт ≈ 95", false],
    ["1%, не менее 5", 100, { percent: 1, minimum: 5 }, "С 100 комиссия Zuvelo ≈ 5, придёт ≈ 95", false],
    ["1%, не менее 6", 100, { percent: 1, minimum: 6 }, "Комиссия Zuvelo съест 6% от 100, лучше поднять порог", true],
    ["1\u00a0$", 100, null, "Сколько должно накопиться сверх остатка", false],
    ["", 100, null, "Сколько должно накопиться сверх остатка", false],
  ])("fee text %j at %d", (text, threshold, fee, line, warn) => {
    expect(parseFee(text)).toEqual(fee);
    expect(feeLine(threshold, text)).toEqual({ text: line, warn });
  });
});

describe("undercut lot rules", () => {
  const lot = { id: 7, nodeId: 3, title: "Ключ" };
  it.each([
    ["₽", 1],
    ["rub", 1],
    ["", 1],
    ["$", 0.01],
    ["€", 0.01],
  ])("a new lot in %j steps by %d and starts off with the listed defaults", (currency, step) => {
    expect(newDumpLot(lot, currency)).toMatchObject({
      lotId: 7,
      nodeId: 3,
      enabled: false,
      min: 0,
      max: 0,
      step,
      round: 0,
      intervalSecs: 120,
      keywords: "",
      ignoreOffline: true,
      ignoreNoReviews: false,
      minStars: 1,
      ignoreFriends: false,
      onlyTargets: false,
      ignoreBelowMin: true,
      raiseToMax: false,
      cost: 0,
    });
  });

  it.each([
    [10, 20, true],
    [10, 10, true],
    [20, 10, false],
    [0, 20, false],
    [10, 0, false],
  ])("min %d max %d switched on is stored on: %s", (min, max, on) => {
    expect(storedDumpLot({ ...newDumpLot(lot, "₽"), enabled: true, min, max }).enabled).toBe(on);
  });
});

describe("the undercut check's lines", () => {
  const check: DumpCheck = {
    lotId: 7,
    checkedAt: null,
    current: 150,
    target: 149,
    competitor: "П",
    competitorPrice: 150,
    competitors: 1,
    receive: 139.2,
    receiveMin: 1200,
    markup: null,
    changed: false,
    note: "Цена станет 149",
  };
  it.each([
    ["₽", "После комиссии Zuvelo вы получите ≈ 139,20 ₽ за штуку, на минимуме ≈ 1 200 ₽"],
    ["$", "После комиссии Zuvelo вы получите ≈ 139,20 $ за штуку, на минимуме ≈ 1 200 $"],
  ])("in %s write each amount with its currency", (currency, line) => {
    expect(checkLines(check, currency)[1]?.replace(/\u00a0/g, " ")).toBe(line);
  });
});

describe("reply rules", () => {
  const rule = (name: string, triggers: string): ReplyRule => ({ id: 0, name, triggers, wholeWord: false, text: "т", cooldownMinutes: 60, enabled: true });
  it.each([
    [[rule("Наличие", "в наличии, есть ли")], []],
    [[rule("Пусто", "!!!, ???")], ["В команде нет букв и цифр, такой триггер не сработает."]],
    [[rule("Наличие", "в наличии, есть ли"), rule("Копия", "Есть ли, в наличии")], ["Уже есть: «Наличие»."]],
    [[rule("Наличие", "в наличии, есть ли"), rule("Другое", "есть ли, цена")], ["Это слово уже есть в правиле «Наличие»."]],
    [[rule("Коды", "!код")], ["Такое же слово используют команды плагинов, ответа может быть два."]],
    [[rule("Статус", "Статус, где заказ")], ["Такое же слово используют команды плагинов, ответа может быть два."]],
    [[rule("Купить", "!купить,ключ")], ["Запятая в команде разделит её на два слова."]],
    [[rule("Две", "!помощь, !help")], []],
  ])("%j warns %j on its last rule", (rules, warnings) => {
    expect(ruleWarnings(rules, rules.length - 1)).toEqual(warnings);
  });

  it.each([
    [true, "23:00", "09:00", "С 23:00 до 09:00 по времени компьютера"],
    [false, "23:00", "09:00", "Например, ночью или в выходные"],
    [true, "", "09:00", "Например, ночью или в выходные"],
  ])("away on %s from %j to %j reads %j", (on, from, to, line) => {
    expect(awayText(on, from, to)).toBe(line);
  });

  it.each([
    [5, "Отлично"],
    [4, "Хорошо"],
    [3, "Средне"],
    [2, "Плохо"],
    [1, "Ужасно"],
  ])("a %d-star review preview reads %j", (stars, word) => {
    expect(reviewPreview("{покупатель}: {оценка}, {оценка}", stars)).toBe(`Покупатель: ${word}, ${word}`);
  });
});

describe("raise rules", () => {
  it("excluding a game adds all its sections once, including it removes only them", () => {
    expect(toggleGame([5], [1, 2, 5], false)).toEqual([5, 1, 2]);
    expect(toggleGame([5, 1, 2, 9], [1, 2, 5], true)).toEqual([9]);
  });
  it.each([
    [undefined, "Ждём своей очереди"],
    [{ gameId: 1, nextAt: 1000 + 300 }, "следующее через 5 мин"],
    [{ gameId: 1, nextAt: 900 }, "поднимаем"],
    [{ gameId: 1, nextAt: null, lastRaisedAt: null, note: null }, "Ждём своей очереди"],
  ])("state %j reads %j", (state, line) => {
    expect(raiseStateText(state, 1000)).toBe(line);
  });
});

describe("auto-reply sample", () => {
  it("asks 300 ms after a change and shows only the latest answer", async () => {
    vi.useFakeTimers();
    const answers = [deferred(), deferred()];
    let n = 0;
    const bridge = installBridge({ autoreply_preview: () => answers[n++].promise });
    const reply: AutoReply = { enabled: true, rules: [] };
    await render(<ReplySample reply={reply} />);
    await act(async () => {
      vi.advanceTimersByTime(299);
    });
    expect(bridge.calls).toHaveLength(0);
    await act(async () => {
      vi.advanceTimersByTime(1);
      await flush();
    });
    const area = dom.host.querySelector("textarea")!;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      setter.call(area, "Сколько стоит?");
      area.dispatchEvent(new Event("input", { bubbles: true }));
      vi.advanceTimersByTime(300);
      await flush();
    });
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { reply, text: "Привет! Есть в наличии?", firstContact: true, away: false },
      { reply, text: "Сколько стоит?", firstContact: true, away: false },
    ]);
    // The newer answer comes first; the older one arriving later must not replace it.
    await act(async () => {
      answers[1].resolve({ text: null, labels: [] });
      await flush();
      answers[0].resolve({ text: "Да, в наличии", labels: ["«Наличие»"] });
      await flush();
    });
    const shown = dom.host.querySelector('[aria-label="Ответ бота"]')!.textContent;
    expect(shown).toContain("Бот промолчит");
    expect(shown).not.toContain("Да, в наличии");
  });

  it("a 51st rule is refused", async () => {
    const rules = Array.from({ length: 50 }, (_, i) => ({
      id: i + 1,
      name: `П${i}`,
      triggers: `слово${i}`,
      wholeWord: false,
      text: "т",
      cooldownMinutes: 60,
      enabled: true,
    }));
    const bridge = installBridge({
      settings_get: () => ({ autoreply: { rules } }),
      settings_save: ({ settings: s }) => s,
      autoreply_preview: () => ({ text: null, labels: [] }),
    });
    await settings.load();
    await render(<AutoreplySection />);
    await click(button("Добавить ответ"));
    expect(bridge.calls.filter((c) => c.command === "settings_save")).toHaveLength(0);
    expect(toasts()).toContainEqual(["В лаунчере не больше 50 правил.", ""]);
  });
});

describe("withdrawal section", () => {
  const options = {
    accounts: [
      {
        id: "rub",
        name: "Рубли",
        unit: "₽",
        available: 1200,
        total: 1500.5,
        channels: [
          { id: "card_rub", name: "Карта", feeInfo: "3%", unit: "₽", walletName: "Номер карты", wallets: ["2200****1234"] },
          { id: "fps", name: "СБП", feeInfo: "0%", unit: "₽", walletName: "Телефон", wallets: [] },
        ],
      },
    ],
    banks: [{ id: "b2", name: "Т-Банк", default: true }],
  };
  const ready = {
    enabled: true,
    currency: "rub",
    channel: "card_rub",
    wallet: "2200****1234",
    bank: null,
    threshold: 500,
    reserve: 0,
    intervalMinutes: 15,
    feePercent: 3,
  };
  const prepared = {
    request: { currency: "rub", channel: "card_rub", wallet: "2200****1234", bank: null, amount: 1200 },
    available: 1200,
    total: 1500.5,
    unit: "₽",
    receive: 1164,
  };

  const setup = async (extra: Record<string, (args: any) => unknown> = {}) => {
    const bridge = installBridge({
      settings_get: () => ({ withdraw: ready }),
      settings_save: ({ settings: s }) => s,
      withdraw_options: () => options,
      withdraw_prepare: () => prepared,
      automation_status: () => ({}),
      automation_journal: () => [],
      ...extra,
    });
    await settings.load();
    await render(<WithdrawSection />);
    return bridge;
  };

  it("choosing other details clears them and switches automatic withdrawal off", async () => {
    const bridge = await setup();
    expect(dom.host.querySelector('[role="switch"][aria-label="Автовывод"]')?.getAttribute("aria-checked")).toBe("true");
    expect(dom.host.textContent).toContain("Ещё 300,50\u00a0₽ Zuvelo пока придерживает");
    const details = [...dom.host.querySelectorAll("label")].find((l) => l.textContent === "Реквизиты")!;
    const select = document.getElementById(details.htmlFor) as HTMLSelectElement;
    await act(async () => {
      select.value = "\u0000other";
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await flush();
    });
    const saved = bridge.calls.filter((c) => c.command === "settings_save").map((c) => (c.args as { settings: { withdraw: unknown } }).settings.withdraw);
    expect(saved.at(-1)).toMatchObject({ wallet: "", enabled: false });
    expect(settingsStore.get().settings?.withdraw).toMatchObject({ enabled: false });
    expect(dom.host.querySelector('[role="switch"][aria-label="Автовывод"]')?.hasAttribute("disabled")).toBe(true);
  });

  it("the confirmation writes both amounts with no decimals or two", async () => {
    await setup({ withdraw_prepare: () => ({ ...prepared, request: { ...prepared.request, amount: 1500.5 }, receive: 1455.49 }) });
    await click(button("Вывести сейчас"));
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("Сумма1\u00a0500,50\u00a0₽");
    expect(dialog.textContent).toContain("К получению1\u00a0455,49\u00a0₽");
  });

  it("one confirmation sends once, even pressed twice; the dialog then closes", async () => {
    const sent = deferred();
    const bridge = await setup({ withdraw_execute: () => sent.promise });
    await click(button("Вывести сейчас"));
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("К получению1\u00a0164\u00a0₽");
    const go = button("Вывести 1\u00a0200\u00a0₽", dialog)!;
    await click(go);
    await click(go);
    expect(go.disabled).toBe(true);
    await act(async () => {
      sent.resolve({ wallet: "2200****1234", amount: "1200", receive: "1164.00", bank: null, twofactor: false });
      await flush();
    });
    expect(bridge.calls.filter((c) => c.command === "withdraw_execute").map((c) => c.args)).toEqual([{ request: prepared.request }]);
    expect(toasts()).toContainEqual(["Вывод отправлен", "1\u00a0200\u00a0₽, к получению 1\u00a0164\u00a0₽"]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
  });

  it.each([
    ["withdraw_prepare", "Вывод не подготовлен"],
    ["withdraw_execute", "Zuvelo не принял вывод"],
  ])("a failing %s shows %j", async (command, title) => {
    const bridge = await setup({
      [command]: () => {
        throw { kind: "rejected", message: "Недостаточно средств" };
      },
    });
    await click(button("Вывести сейчас"));
    const go = document.querySelector('[role="dialog"] .button.primary');
    if (go) await click(go);
    expect(toasts()).toContainEqual([title, "Недостаточно средств"]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(bridge.calls.filter((c) => c.command === "withdraw_execute").length).toBe(command === "withdraw_execute" ? 1 : 0);
  });
});
