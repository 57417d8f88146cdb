// @vitest-environment jsdom
// Number fields of the plugin pages: a typo keeps the last good value and says why, the
// Russian comma goes both ways, and the settings' own bounds refuse the rest.
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { resetPluginStores, statusStores } from "../src/plugins/stores";
import { TelegramSections } from "../src/plugins/telegram/TelegramPage";
import { resetTelegramPage } from "../src/plugins/telegram/store";
import { TopupSections } from "../src/plugins/topup/TopupPage";
import { myLotsStore } from "../src/settings/automation/parts";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { formatNumber } from "../src/lib/format";
import { checkNumber } from "../src/ui/NumberField";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
  resetTelegramPage();
  myLotsStore.replace({ lots: null, loading: false, error: null });
});
const dom = domHost();

const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush(20);
  });
};
const input = (label: string) => {
  const l = [...document.querySelectorAll("label")].find((x) => x.textContent === label);
  if (!l) throw new Error(`no field «${label}»`);
  return document.getElementById(l.htmlFor) as HTMLInputElement;
};
// Types the text and leaves the field, as the seller does.
const enter = async (el: HTMLInputElement, value: string) => {
  await act(async () => {
    el.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    el.blur();
    await flush(20);
  });
};
const reason = (el: HTMLInputElement) =>
  el.getAttribute("aria-describedby") ? document.getElementById(el.getAttribute("aria-describedby")!)?.textContent : null;

describe("checkNumber", () => {
  it.each([
    ["1,5", {}, 1.5],
    ["1.5", {}, 1.5],
    ["1 200,5", {}, 1200.5],
    ["abc", {}, "Нужно число, например 1,5"],
    ["", {}, "Нужно число, например 1,5"],
    ["12abc", {}, "Нужно число, например 1,5"],
    ["-0,01", {}, "Не меньше 0"],
    ["0", {}, 0],
    ["0", { above: true }, "Нужно больше 0"],
    ["0,01", { above: true }, 0.01],
    ["100", { max: 100 }, 100],
    ["100,01", { max: 100 }, "Не больше 100"],
    ["99,99", { max: 100 }, 99.99],
    ["1440", { max: 1440, integer: true }, 1440],
    ["1441", { max: 1440, integer: true }, `Не больше ${formatNumber(1440)}`],
    ["2,5", { integer: true }, "Нужно целое число"],
  ] as const)("%j with %j", (text, bounds, want) => {
    const got = checkNumber(text, bounds);
    if (typeof want === "number") expect(got).toEqual({ ok: true, value: want });
    else expect(got).toEqual({ ok: false, why: want });
  });
});

describe("Telegram limits", () => {
  const setup = async () => {
    const bridge = installBridge({
      settings_save: ({ settings }) => settings,
      tgproxy_status: () => ({}),
      lots_mine: () => [],
      gifts_call: () => ({ signedIn: false, jobs: [] }),
    });
    settingsStore.set({ settings: { telegram: { enabled: true, orderLimit: 30, dailyLimit: 150, margin: 1, fundsWait: 30, lots: [] } } as never });
    statusStores.telegram.apply({ wallet: { address: "EQabc" }, fragment: true, jobs: [] });
    await render(<TelegramSections />);
    const saved = () =>
      bridge.calls.filter((c) => c.command === "settings_save").map((c) => (c.args as { settings: { telegram: Record<string, unknown> } }).settings.telegram);
    return { saved };
  };

  it("a word keeps the limit at 30 and says why", async () => {
    const { saved } = await setup();
    const order = input("Не больше за один заказ, TON");
    await enter(order, "abc");
    expect(order.value).toBe("30");
    expect(reason(order)).toBe("Нужно число, например 1,5");
    expect(saved()).toEqual([]);
  });

  it.each(["30", " 30 ", "30,0", "030"])("the same limit typed again as %j sends no save", async (typed) => {
    const { saved } = await setup();
    const order = input("Не больше за один заказ, TON");
    await enter(order, typed);
    expect(saved()).toEqual([]);
    expect(order.value).toBe("30");
    await enter(order, "31");
    expect(saved().map((t) => t.orderLimit)).toEqual([31]);
  });

  it("a comma is read and shown back as a comma", async () => {
    const { saved } = await setup();
    const order = input("Не больше за один заказ, TON");
    await enter(order, "1,5");
    expect(saved().at(-1)?.orderLimit).toBe(1.5);
    expect(order.value).toBe("1,5");
  });

  it.each([
    ["Не больше за один заказ, TON", "150", 150],
    ["Не больше за один заказ, TON", "150,01", "Не больше 150"],
    ["Не больше за один заказ, TON", "0", "Нужно больше 0"],
    ["Не больше за один заказ, TON", "99999999999", "Не больше 150"],
    ["Не больше за сутки, TON", "30", 30],
    ["Не больше за сутки, TON", "29,99", "Не меньше 30"],
    ["Наценка сверх закупки, %", "100", 100],
    ["Наценка сверх закупки, %", "101", "Не больше 100"],
    ["Ждать пополнения кошелька, минут", "1440", 1440],
    ["Ждать пополнения кошелька, минут", "1441", `Не больше ${formatNumber(1440)}`],
  ])("«%s» given %j", async (label, typed, want) => {
    const { saved } = await setup();
    const el = input(label);
    await enter(el, typed);
    if (typeof want === "number") {
      expect(saved()).toHaveLength(1);
      expect(Object.values(saved()[0]!)).toContain(want);
    } else {
      expect(saved()).toEqual([]);
      expect(reason(el)).toBe(want);
    }
  });
});

describe("top-up limits", () => {
  it.each([
    ["Не больше за один заказ", "100000", true],
    ["Не больше за один заказ", "100000,01", false],
    ["Не больше за один заказ", "99999999999", false],
    ["Не больше за сутки", "1000000", true],
    ["Не больше за сутки", "1000000,01", false],
  ])("«%s» given %j is saved: %s", async (label, typed, ok) => {
    const bridge = installBridge({ settings_save: ({ settings }) => settings, lots_mine: () => [] });
    settingsStore.set({ settings: { topup: { enabled: false, orderLimit: 30, dailyLimit: 2000000, lots: [] } } as never });
    statusStores.topup.apply({ connected: true, jobs: [] });
    await render(<TopupSections />);
    const el = input(label);
    await enter(el, typed);
    expect(bridge.calls.filter((c) => c.command === "settings_save")).toHaveLength(ok ? 1 : 0);
    if (ok) expect(reason(el) ?? null).toBeNull();
    else expect(reason(el)).toMatch(/^Не больше/);
  });
});
