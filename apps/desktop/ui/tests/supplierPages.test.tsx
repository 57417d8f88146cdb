// @vitest-environment jsdom
// The top-up and goods plugin pages: what a team member sees, the required placeholders,
// the secret fields, and the wizard's market prices.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import PluginsPage from "../src/pages/PluginsPage";
import { SupplierSection } from "../src/plugins/parts/Supplier";
import { resetPluginStores, statusStores } from "../src/plugins/stores";
import { TopupSections } from "../src/plugins/topup/TopupPage";
import { FoxSections } from "../src/plugins/fox/FoxPage";
import { navStore } from "../src/stores/nav";
import { toastStore } from "../src/ui/toast";
import { forgetCatalog } from "../src/lots/catalog";
import { proxyStore } from "../src/stores/proxy";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { myLotsStore } from "../src/settings/automation/parts";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
  myLotsStore.replace({ lots: null, loading: false, error: null });
  forgetCatalog();
});
afterEach(() => {
  navStore.set({ page: "home", plugin: null });
  proxyStore.replace({ view: null, checking: false });
});
const dom = domHost();

const text = () => (document.body.textContent ?? "").replace(/\s/g, " ");
const buttons = (label: string) => [...document.querySelectorAll("button")].filter((b) => b.textContent?.trim() === label) as HTMLButtonElement[];
const click = async (el: Element) => {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
};
const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush(20);
  });
  // A plugin's own sections are fetched on first view: wait until they replace the skeleton
  // (each wait in its own act, so React retries the suspended sections between them).
  for (let i = 0; i < 200 && document.querySelector('[aria-label="Загружаем разделы плагина"]'); i++) {
    await act(async () => {
      await new Promise((done) => setTimeout(done, 10));
      await flush(20);
    });
  }
};
const type = async (input: HTMLInputElement, value: string) => {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
};

const at = 1_700_000_000;
const JOBS = [
  { orderId: "C1", kind: "code", status: "delivered", product: "Apple 10 $", createdAt: at },
  { orderId: "F2", kind: "login", status: "failed", product: "Пополнение Steam", createdAt: at - 10 },
  { orderId: "U3", status: "unconfirmed", product: "ChatGPT Plus", createdAt: at - 20 },
];
const statuses = {
  telegram_status: () => ({ wallet: null, fragment: false, jobs: [] }),
  rent_status: () => ({ key: true, jobs: [] }),
  trade_status: () => ({ connected: false, jobs: [] }),
  smm_status: () => ({ connected: true, jobs: [] }),
  topup_status: () => ({ connected: false, balance: 10, jobs: JOBS }),
  fox_status: () => ({ connected: false, balance: 0, jobs: JOBS }),
  skins_key: () => ({ key: false }),
  automation_status: () => ({}),
  automation_journal: () => [],
  cloud_overview: () => ({ connected: true, overview: null, error: null, checkedAt: null }),
};
const SETTINGS = {
  topup: { enabled: true, lots: [{ lotId: 1, title: "Apple", kind: "code" }], orderLimit: 100, balanceAlert: 10, codeText: "Ваш код готов" },
  fox: { enabled: true, lots: [{ lotId: 2, title: "ChatGPT", productId: 5, how: "Войдите" }], minMargin: 10, howText: "{инструкция}" },
};

describe("supplier plugin pages", () => {
  it.each(["topup", "fox"] as const)("%s: a team member sees neither the connection form nor any order action", async (plugin) => {
    installBridge(statuses);
    settingsStore.set({ settings: SETTINGS });
    proxyStore.set({ view: { member: true } as never });
    navStore.set({ page: "plugins", plugin });
    await render(<PluginsPage />);
    expect(text()).toContain("Поставщика подключает владелец аккаунта");
    expect(text()).toContain(plugin === "topup" ? "Apple 10 $" : "ChatGPT Plus");
    expect(document.querySelector("form, input")).toBeNull();
    for (const label of [
      "Подключить",
      "Повторить",
      "Проверить",
      "Дошло",
      "Отправить код ещё раз",
      "Отправить ещё раз",
      "Вернуть деньги",
      "Заказ на Zuvelo",
      "Изменить инструкцию",
      "Создать лоты",
      "Купить для проверки",
    ]) {
      expect(buttons(label), label).toEqual([]);
    }
    // The limits are read, not edited; a balance under the alert asks for a top-up.
    expect(text()).toContain(plugin === "topup" ? "пополните на сайте" : "пополните в боте");
    expect(text()).toContain(plugin === "topup" ? "Не больше за один заказ100 $" : "Прибыль не ниже10 %");
  });

  it("the owner is told when the code message lost {коды}; the goods instruction keeps {инструкция}", async () => {
    installBridge({ ...statuses, topup_status: () => ({ connected: true, balance: 20, jobs: [] }) });
    settingsStore.set({ settings: SETTINGS });
    await render(<TopupSections />);
    const hint = [...document.querySelectorAll("p")].find((p) => p.textContent === "Обязательно оставьте {коды}");
    expect(hint?.className).toContain("tone-warning");
    navStore.set({ page: "plugins", plugin: "fox" });
    await render(<PluginsPage />);
    const how = [...document.querySelectorAll("p")].find((p) => p.textContent === "Уходит следом, у каждого товара своя. Оставьте {инструкция}");
    expect(how?.className).not.toContain("tone-warning");
    expect(text()).toContain("Инструкция покупателю · 7 из 1500");
  });

  it("a typed password is dropped once a connection is seen, also one made elsewhere", async () => {
    installBridge({ topup_status: () => ({ connected: true, balance: 5 }) });
    const props = {
      plugin: "topup" as const,
      member: false,
      currency: "USD",
      fields: [{ name: "password", label: "Пароль", secret: true }],
      connect: async () => 5,
      balance: async () => null,
      forget: async () => ({ connected: false }),
      open: async () => null,
      openLabel: "",
      siteLabel: "",
      note: "",
      balanceNote: "",
    };
    await render(<SupplierSection {...props} view={{ connected: false }} />);
    await type(document.querySelector("input")!, "pw-123");
    await render(<SupplierSection {...props} view={{ connected: true, balance: 5 }} />);
    await render(<SupplierSection {...props} view={{ connected: false }} />);
    expect((document.querySelector("input") as HTMLInputElement).value).toBe("");
    expect(text()).not.toContain("pw-123");
  });
});

describe("top-up wizard with the market", () => {
  it("asks the market for own lots, counts the answers and picks the profitable ones", async () => {
    settingsStore.set({ settings: { topup: { enabled: false, lots: [], usdRub: 95, lotMarkup: 5 } } });
    statusStores.topup.apply({ connected: true, balance: 100, jobs: [] });
    const analysis = (optimal: number, markup: number | null) => ({
      currency: "₽",
      total: 3,
      similar: 3,
      counted: 3,
      trusted: 2,
      suspicious: 0,
      dumping: 0,
      byTitle: true,
      low: 1,
      high: 2,
      market: optimal,
      fast: optimal,
      optimal,
      anchor: null,
      beaten: 0,
      markup,
      rivals: [],
    });
    const bridge = installBridge({
      ...statuses,
      topup_status: () => ({ connected: true, balance: 100, jobs: [] }),
      topup_catalog: () => ({
        services: [
          { serviceId: 12, name: "Apple 10 $", price: 10, stock: 3, kind: "code" },
          { serviceId: 21, name: "Xbox 1 $", price: 1, stock: 3, kind: "code" },
          { serviceId: 31, name: "Roblox 800", price: 9, stock: 3, kind: "code" },
        ],
      }),
      lots_mine: () => [
        { id: 700, nodeId: 55, title: "Apple 10 $", price: 990, currency: "₽", gameId: 9, game: "Apple", section: "Карты" },
        { id: 701, nodeId: 56, title: "Xbox 1 $", price: 99, currency: "₽", gameId: 10, game: "Xbox", section: "Карты" },
        { id: 702, nodeId: 57, title: "Roblox 800", price: 99, currency: "₽", gameId: 11, game: "Roblox", section: "Карты" },
      ],
      // Apple: 1 250 / 1,25 = 1 000 ₽ against a minimum of 10 × 95 × 1,05 / 0,97 = 1 029 ₽;
      // Xbox: 150 / 1,25 = 120 ₽ against 103 ₽; Roblox: the markup is unknown.
      lots_market: ({ query }: { query: { offerId: number } }) =>
        query.offerId === 700 ? analysis(1250, 1.25) : query.offerId === 701 ? analysis(150, 1.25) : analysis(150, null),
    });
    await render(<TopupSections />);
    await click(buttons("Создать лоты")[0]);
    await act(async () => {
      await flush(30);
    });
    expect(bridge.calls.filter((c) => c.command === "lots_market").length).toBe(3);
    expect(text()).toContain("Цены рынка: 2 из 3");
    await click(buttons("Выбрать выгодные · 1")[0]);
    const checked = [...document.querySelectorAll<HTMLInputElement>("[data-item] input[type=checkbox]")]
      .filter((c) => c.checked)
      .map((c) => c.closest("[data-item]")!.getAttribute("data-item"));
    expect(checked).toEqual(["21"]);
    // The suggested price is the market's, above the minimum.
    expect((document.querySelector('input[aria-label="Цена «Xbox 1 $»"]') as HTMLInputElement).placeholder).toBe("120");
    // A four-digit price reads the Russian way.
    await click(document.querySelector('[data-item="12"] input[type=checkbox]')!);
    expect((document.querySelector('input[aria-label="Цена «Apple 10 $»"]') as HTMLInputElement).placeholder.replace(/\u00a0/g, " ")).toMatch(
      /^1 0\d\d(,\d+)?$/,
    );
    expect(text()).toContain("не ниже 103 ₽");
  });

  it("a creation the marketplace stopped says so; lots made while the plugin is off offer to switch it on", async () => {
    settingsStore.set({ settings: { topup: { enabled: false, lots: [], usdRub: 0 } } });
    statusStores.topup.apply({ connected: true, balance: 100, jobs: [] });
    installBridge({
      ...statuses,
      topup_status: () => ({ connected: true, balance: 100, jobs: [] }),
      topup_catalog: () => [{ serviceId: 21, name: "Xbox 1 $", price: 1, stock: 3, kind: "code" }],
      lots_mine: () => [],
      zuvelo_catalog: () => [{ nodeId: 56, gameId: 10, game: "Xbox", name: "Карты" }],
      lots_market: () => Promise.reject({ kind: "network", message: "нет" }),
      lots_create: () => ({ results: [{ key: 21, ok: true, offerId: 9001, message: null }], stopped: true }),
      settings_save: ({ settings }: { settings: unknown }) => settings,
    });
    await render(<TopupSections />);
    await click(buttons("Создать лоты")[0]);
    await click(document.querySelector('[data-item="21"] input[type=checkbox]')!);
    expect(text()).toContain("Укажите стоимость доллара или цену у каждого выбранного лота");
    await type(document.querySelector('input[aria-label="Цена «Xbox 1 $»"]') as HTMLInputElement, "150");
    await click(buttons("Сменить")[0]);
    await click(buttons("Карты")[0]);
    await click(buttons("Создать лоты").at(-1)!);
    await act(async () => {
      await flush(30);
    });
    expect(text()).toContain("Zuvelo попросил подождать, часть лотов не создана");
    expect(text()).toContain("Лоты привязаны по номеру, заказы по ним выдадутся сами");
    expect(text()).toContain("Лоты готовы, но заказы по ним не выдадутся, пока плагин выключен");
    expect(settingsStore.get().settings?.topup).toMatchObject({ lots: [{ lotId: 9001, kind: "code", serviceId: 21, currency: "USD" }] });
    await click(buttons("Включить")[0]);
    expect(settingsStore.get().settings?.topup).toMatchObject({ enabled: true });
  });
});

describe("goods wizard", () => {
  it("asks a section per product, gives it to the group's other chosen products, translates the missing English and creates the lots on", async () => {
    settingsStore.set({ settings: { fox: { enabled: true, lots: [], minMargin: 10 } } });
    statusStores.fox.apply({ connected: true, balance: 5000, jobs: [] });
    const form = { offerId: 0, nodeId: 710, currency: "₽", stock: null, values: [], rules: [], controls: [], images: [], uploadLimit: null };
    const bridge = installBridge({
      ...statuses,
      fox_status: () => ({ connected: true, balance: 5000, jobs: [] }),
      fox_catalog: () => ({
        products: [
          { productId: 501, name: "ChatGPT Plus", price: 1500, stock: 3, group: "ChatGPT, аккаунты", description: "Аккаунт на месяц." },
          { productId: 502, name: "ChatGPT Team", price: 2000, stock: 3, group: "ChatGPT, аккаунты", description: "Командный.", descriptionEn: "Team plan." },
        ],
      }),
      lots_mine: () => [],
      lots_market: () => Promise.reject({ kind: "network", message: "нет" }),
      zuvelo_catalog: () => [{ nodeId: 710, gameId: 71, game: "ChatGPT", name: "Аккаунты" }],
      lots_editor: () => form,
      translate_text: ({ text }: { text: string }) => `EN ${text}`,
      lots_create: ({ request }: { request: { lots: { key: number }[] } }) => ({
        results: request.lots.map((l, i) => ({ key: l.key, ok: true, offerId: 8800 + i, message: null })),
        stopped: false,
      }),
      settings_save: ({ settings }: { settings: unknown }) => settings,
    });
    await render(<FoxSections />);
    await click(buttons("Создать лоты")[0]);
    for (const id of ["501", "502"]) await click(document.querySelector(`[data-item="${id}"] input[type=checkbox]`)!);
    expect(text()).toContain("Выберите раздел Zuvelo для «ChatGPT Plus»");
    expect(text()).toContain("Выберите раздел Zuvelo для «ChatGPT Team»");
    await click(document.querySelector('[data-item="501"] .pl-wizard-section button')!);
    await act(async () => {
      await flush(30);
    });
    await click(buttons("Аккаунты")[0]);
    await act(async () => {
      await flush(30);
    });
    for (const id of ["501", "502"]) expect(document.querySelector(`[data-item="${id}"] .pl-wizard-section`)?.textContent).toContain("ChatGPT · Аккаунты");
    await type(document.querySelector('input[aria-label="Цена «ChatGPT Plus»"]') as HTMLInputElement, "1990");
    await type(document.querySelector('input[aria-label="Цена «ChatGPT Team»"]') as HTMLInputElement, "2600");
    const create = buttons("Создать лоты").at(-1)!;
    expect(create.disabled).toBe(false);
    await click(create);
    await act(async () => {
      await flush(40);
    });
    expect(bridge.calls.filter((c) => c.command === "translate_text").map((c) => (c.args as { text: string }).text)).toEqual(["Аккаунт на месяц."]);
    const runs = bridge.calls
      .filter((c) => c.command === "lots_create")
      .map((c) => (c.args as { request: { nodeId: number; lots: { key: number; values: [string, string][] }[] } }).request);
    expect(runs.map((r) => [r.nodeId, r.lots.map((l) => l.key)])).toEqual([[710, [501, 502]]]);
    const values = Object.fromEntries(runs[0].lots[0].values);
    expect(values).toMatchObject({ "fields[desc][en]": "EN Аккаунт на месяц.", price: "1990", active: "on" });
    expect(Object.fromEntries(runs[0].lots[1].values)["fields[desc][en]"]).toBe("Team plan.");
    expect(settingsStore.get().settings?.fox).toMatchObject({
      lots: [
        { lotId: 8800, productId: 501, sale: 1990 },
        { lotId: 8801, productId: 502, sale: 2600 },
      ],
    });
    expect(toastStore.get().items.map((t) => [t.title, t.description])).toContainEqual(["Лотов готово и привязано: 2", "Они уже на Zuvelo"]);
  });
});
