// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Jobs } from "../src/plugins/smm/Jobs";
import { SmmSections } from "../src/plugins/smm/SmmPage";
import { resetPluginStores, statusStores } from "../src/plugins/stores";
import { proxyStore } from "../src/stores/proxy";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { domHost, flush, useBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
});
afterEach(() => proxyStore.set({ view: null }));
const dom = domHost();

const text = () => document.body.textContent ?? "";
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label) as HTMLButtonElement | undefined;
const click = async (el: Element | undefined) => {
  if (!el) throw new Error("no such element");
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
};
const type = async (el: HTMLInputElement, value: string) => {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    await flush();
  });
};
const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush();
  });
};

const JOB = { orderId: "S1", status: "failed", service: "Подписчики", quantity: 1000, link: "https://www.t.me/chan", orders: [{ quantity: 1000, remains: 300, status: "Completed" }], createdAt: 5 };

describe("jobs", () => {
  it("shows the delivered part; the panel order field takes digits only and keeps 0 out", async () => {
    const bridge = useBridge({ smm_attach: (args) => ({ connected: true, jobs: [{ ...JOB, status: "running" }], echo: args }) });
    await render(<Jobs view={{ jobs: [JOB] }} owner />);
    expect(text()).toContain("700 из 1");
    expect(text()).toContain("t.me/chan");
    await click(button("Указать номер заказа"));
    const field = document.querySelector('input[aria-label="Номер заказа в Twiboost"]') as HTMLInputElement;
    const follow = () => button("Следить за ним")!;
    await type(field, "0");
    expect(follow().disabled).toBe(true);
    await type(field, "12ab34");
    expect(field.value).toBe("1234");
    expect(follow().disabled).toBe(false);
    await click(follow());
    expect(bridge.calls.filter((c) => c.command === "smm_attach")).toEqual([{ command: "smm_attach", args: { orderId: "S1", panelOrder: 1234 } }]);
    expect(statusStores.smm.store.get().view?.jobs).toEqual([{ ...JOB, status: "running" }]);
  });

  it("a member sees the jobs without actions", async () => {
    useBridge({});
    await render(<Jobs view={{ jobs: [JOB] }} owner={false} />);
    expect(button("Повторить запуск")).toBeUndefined();
    expect(button("Открыть заказ")).toBeUndefined();
  });

  it("the first 20, then all", async () => {
    useBridge({});
    const jobs = Array.from({ length: 23 }, (_, i) => ({ ...JOB, orderId: `J${i}`, status: "done", createdAt: i }));
    await render(<Jobs view={{ jobs }} owner />);
    expect(document.querySelectorAll("[data-job]").length).toBe(20);
    await click(button("Показать все · 23"));
    expect(document.querySelectorAll("[data-job]").length).toBe(23);
  });
});

describe("page", () => {
  it("a member reads the catalogue message instead of the catalogue", async () => {
    const bridge = useBridge({ smm_services: () => [] });
    proxyStore.set({ view: { member: true } as never });
    settingsStore.set({ settings: { smm: { enabled: true, lots: [] } } });
    statusStores.smm.apply({ connected: true, balance: { amount: 5, currency: "RUB" }, jobs: [] });
    await render(<SmmSections />);
    expect(text()).toContain("Каталог открывается на компьютере владельца аккаунта");
    expect(bridge.calls.some((c) => c.command === "smm_services")).toBe(false);
    expect(button("Отключить Twiboost")).toBeUndefined();
  });

  it("the owner connects a key, sees the catalogue and disconnects with two presses", async () => {
    let connected = false;
    const bridge = useBridge({
      smm_key_save: () => ((connected = true), { amount: 250, currency: "RUB" }),
      smm_status: () => ({ connected, balance: connected ? { amount: 250, currency: "RUB" } : null, balanceAt: connected ? 1_700_000_000 : null, jobs: [] }),
      smm_services: () => [{ id: 7, name: "Подписчики R30", category: "Telegram", network: "Telegram", rate: 30, min: 10, max: 1000, refill: true, cancel: false, link: {} }],
      smm_key_forget: () => ((connected = false), { connected: false, jobs: [] }),
    });
    settingsStore.set({ settings: { smm: { enabled: false, lots: [] } } });
    statusStores.smm.apply({ connected: false, jobs: [] });
    await render(<SmmSections />);
    expect(text()).toContain("Сначала подключите Twiboost");
    await type(document.querySelector('input[type="password"]') as HTMLInputElement, " key-1 ");
    await click(button("Подключить"));
    expect(bridge.calls.find((c) => c.command === "smm_key_save")?.args).toEqual({ key: "key-1" });
    expect(text()).toContain("Подключён");
    expect(text()).toContain("Подписчики R30");
    expect(text()).toContain("♻️ 30 дн.");
    await click(button("Отключить Twiboost"));
    expect(bridge.calls.some((c) => c.command === "smm_key_forget")).toBe(false);
    await click(button("Отключить"));
    expect(bridge.calls.filter((c) => c.command === "smm_key_forget").length).toBe(1);
    expect(text()).toContain("API-ключ Twiboost");
  });
});
