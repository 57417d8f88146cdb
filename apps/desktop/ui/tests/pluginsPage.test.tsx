// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import PluginsPage from "../src/pages/PluginsPage";
import { resetPluginStores, statusStores } from "../src/plugins/stores";
import { OrderList } from "../src/plugins/parts/OrderList";
import { ORDER_CONFIG } from "../src/plugins/parts/orders";
import { SupplierSection } from "../src/plugins/parts/Supplier";
import { TestPurchase, catalogItems, cheapest, foundCode, structureOf } from "../src/plugins/parts/TestPurchase";
import { navStore } from "../src/stores/nav";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { deferred, domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
});
afterEach(() => navStore.set({ page: "home", plugin: null }));
const dom = domHost();

const text = () => document.body.textContent ?? "";
const buttons = (label: string) =>
  [...document.querySelectorAll("button")].filter((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label) as HTMLButtonElement[];
const click = async (el: Element) => {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
};
const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush();
  });
};

const JOBS = [{ orderId: "F1", status: "failed", product: "Пополнение Steam", createdAt: 10 }];

describe("order list", () => {
  it("a second press while the retry runs sends nothing; the answer becomes the status", async () => {
    const answer = deferred();
    const bridge = installBridge({ topup_retry: () => answer.promise });
    await render(<OrderList plugin="topup" jobs={JOBS} config={ORDER_CONFIG.topup!} owner />);
    const retry = buttons("Повторить")[0];
    await click(retry);
    expect(retry.disabled).toBe(true);
    await click(retry);
    expect(bridge.calls.filter((c) => c.command === "topup_retry")).toEqual([{ command: "topup_retry", args: { orderId: "F1" } }]);
    await act(async () => {
      answer.resolve({ connected: true, jobs: [{ ...JOBS[0], status: "delivering" }] });
      await flush();
    });
    expect(statusStores.topup.store.get().view?.jobs).toEqual([{ ...JOBS[0], status: "delivering" }]);
  });

  it("a failed action says Не получилось with the message", async () => {
    installBridge({ topup_retry: () => Promise.reject({ kind: "rejected", message: "Поставщик занят" }) });
    await render(<OrderList plugin="topup" jobs={JOBS} config={ORDER_CONFIG.topup!} owner />);
    await click(buttons("Повторить")[0]);
    const { toastStore } = await import("../src/ui/toast");
    expect(toastStore.get().items.map((t) => [t.title, t.description])).toContainEqual(["Не получилось", "Поставщик занят"]);
  });

  it("a team member sees the jobs without any button", async () => {
    installBridge({});
    await render(<OrderList plugin="topup" jobs={JOBS} config={ORDER_CONFIG.topup!} owner={false} />);
    expect(text()).toContain("Пополнение Steam");
    expect(document.querySelectorAll("button").length).toBe(0);
  });
});

describe("supplier connection", () => {
  const props = {
    plugin: "fox" as const,
    currency: "RUB",
    fields: [{ name: "key", label: "API-ключ поставщика", secret: true }],
    balance: async () => null,
    forget: async () => ({ connected: false }),
    open: async () => null,
    openLabel: "Открыть бота поставщика",
    siteLabel: "Бот поставщика",
    note: "",
    balanceNote: "",
  };

  it("the owner connects with the key; a member sees no form", async () => {
    const calls: unknown[] = [];
    const bridge = installBridge({ fox_status: () => ({ connected: true, balance: 120 }) });
    await render(<SupplierSection {...props} view={{ connected: false }} member={false} connect={async (v) => (calls.push(v), 250)} />);
    const input = document.querySelector("input") as HTMLInputElement;
    expect(input.type).toBe("password");
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      setter.call(input, "k-123");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(buttons("Подключить")[0]);
    expect(calls).toEqual([{ key: "k-123" }]);
    expect(bridge.calls.map((c) => c.command)).toContain("fox_status");

    await render(<SupplierSection {...props} view={{ connected: false }} member connect={async () => null} />);
    expect(document.querySelector("form, input")).toBeNull();
    expect(text()).toContain("Поставщика подключает владелец аккаунта");
  });
});

describe("plugins page", () => {
  const statuses = {
    telegram_status: () => ({ wallet: null, fragment: false, jobs: [] }),
    rent_status: () => ({ key: true, jobs: [] }),
    trade_status: () => Promise.reject({ kind: "network", message: "Нет связи" }),
    smm_status: () => ({ connected: true, jobs: [] }),
    topup_status: () => ({ connected: true, jobs: [] }),
    fox_status: () => ({ connected: false, jobs: [] }),
    skins_key: () => ({ key: false }),
    automation_status: () => ({}),
    automation_journal: () => [],
    cloud_overview: () => ({ connected: false, overview: null, error: null, checkedAt: null }),
  };

  it("counts the enabled plugins, blocks the ones missing a prerequisite and never gives the tool a switch", async () => {
    const bridge = installBridge({ ...statuses, settings_save: ({ settings }: { settings: unknown }) => settings });
    settingsStore.set({ settings: { smm: { enabled: false }, promo: { enabled: true, chats: [] } } });
    navStore.set({ page: "plugins", plugin: null });
    await render(<PluginsPage />);
    expect(text()).toContain("Включено 1 из 9");
    expect(document.querySelector('[data-plugin="skins"] [role=switch]')).toBeNull();
    const fox = document.querySelector('[data-plugin="fox"] [role=switch]') as HTMLButtonElement;
    expect(fox.disabled).toBe(true);
    expect(fox.parentElement?.getAttribute("title")).toBe("Сначала подключите ключ поставщика");
    expect(document.querySelector('[data-plugin="vodozivu"]')?.textContent).toContain("Не загрузилось, откройте плагин");
    await click(document.querySelector('[data-plugin="smm"] [role=switch]')!);
    expect(bridge.calls.find((c) => c.command === "settings_save")?.args).toMatchObject({ settings: { smm: { enabled: true } } });
  });

  it("polls the statuses while the page is shown and stops when another page is", async () => {
    vi.useFakeTimers();
    const bridge = installBridge({ ...statuses, settings_get: () => ({}) });
    navStore.set({ page: "plugins", plugin: null });
    await render(<PluginsPage />);
    const polls = () => bridge.calls.filter((c) => c.command === "topup_status").length;
    expect(polls()).toBe(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(30_000)));
    expect(polls()).toBe(2);
    await act(async () => navStore.set({ page: "home" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(120_000)));
    expect(polls()).toBe(2);
  });

  it.each([
    ["a failed refresh", { connected: false, overview: null, error: "Сервер недоступен", checkedAt: null }, true],
    ["a watcher that has not answered yet", { connected: false, overview: null, error: null, checkedAt: null }, false],
    ["a working link", { connected: true, overview: {}, error: null, checkedAt: 1 }, false],
  ])("the server link banner: %s", async (_name, view, shown) => {
    installBridge({ ...statuses, cloud_overview: () => view, settings_get: () => ({}) });
    navStore.set({ page: "plugins", plugin: "topup" });
    await render(<PluginsPage />);
    expect(text().includes("Нет связи с сервером, показываем последние данные")).toBe(shown);
  });

  it("the plugin view shows a skeleton until the settings load, and says when the server link is down", async () => {
    installBridge({
      ...statuses,
      cloud_overview: () => ({ connected: false, overview: null, error: "Сервер недоступен", checkedAt: null }),
      settings_get: () => new Promise(() => undefined),
    });
    navStore.set({ page: "plugins", plugin: "topup" });
    await render(<PluginsPage />);
    expect(document.querySelector(".placeholder")).not.toBeNull();
    await act(async () => {
      settingsStore.set({ settings: {} });
      await flush();
    });
    expect(document.querySelector(".placeholder")).toBeNull();
    expect(text()).toContain("Нет связи с сервером, показываем последние данные");
    expect(text()).toContain("Здесь появятся заказы с автовыдачей");
  });
});

describe("test purchase", () => {
  it("the structure keeps keys and types, never values", () => {
    expect(structureOf({ order: 12, codes: ["AAAA-BBBB"], ok: true, note: null, item: { name: "Apple" } })).toEqual({
      order: "number",
      codes: ["string"],
      ok: "boolean",
      note: "null",
      item: { name: "string" },
    });
    expect(foundCode({ codes: ["A", "B"] })).toBe("A\nB");
    expect(foundCode({ order: 1 })).toBeNull();
  });

  it("reads a wrapped catalogue and picks the cheapest item in stock", () => {
    const items = catalogItems({
      services: [
        { serviceId: 1, name: "Apple 10\u00a0$", price: 10.5, stock: 0 },
        { serviceId: 2, name: "Steam", price: 1.02, kind: "login" },
        { id: 3, name: "PSN", price: 5, stock: 4 },
        { name: "no id", price: 1 },
      ],
    });
    expect(items.map((i) => i.id)).toEqual([1, 2, 3]);
    expect(items[1].perUnit).toBe(true);
    expect(cheapest(items)?.id).toBe(2);
    expect(cheapest([{ id: 1, name: "x", price: 1, stock: 0 }])).toBeNull();
  });

  it("the buy button sends one purchase however often it is pressed, then shows the answer", async () => {
    const answer = deferred();
    const bought: unknown[] = [];
    await render(
      <TestPurchase
        loadCatalog={async () => [
          { id: 7, name: "ChatGPT Plus", price: 1500, stock: 3 },
          { id: 8, name: "Gemini", price: 900, stock: 2 },
        ]}
        balance={5000}
        currency="RUB"
        noCode="нет кода"
        buy={(item) => (bought.push(item.id), answer.promise)}
        onClose={() => undefined}
      />,
    );
    expect(text().replace(/\s/g, " ")).toContain("Спишется около 900 ₽ · на балансе 5 000 ₽");
    const buy = buttons("Купить за 900\u00a0₽")[0];
    await click(buy);
    await click(buy);
    expect(bought).toEqual([8]);
    await act(async () => {
      answer.resolve({ code: "KEY-1" });
      await flush();
    });
    expect(text()).toContain("Покупка прошла");
    expect(text()).toContain("Плагин нашёл код");
    expect(text()).toContain('"code": "string"');
  });
});

describe("lot wizard", () => {
  it("creates new lots in the picked section with progress, then binds the numbered ones", async () => {
    settingsStore.set({ settings: { topup: { enabled: false, lots: [] } } });
    const created = deferred();
    const bridge = installBridge({
      lots_mine: () => [],
      zuvelo_catalog: () => [{ nodeId: 55, gameId: 9, game: "Apple", name: "Подарочные карты" }],
      translate_text: ({ text }: { text: string }) => `EN ${text}`,
      lots_create: () => created.promise,
      settings_save: ({ settings }: { settings: unknown }) => settings,
    });
    const { LotWizard } = await import("../src/plugins/parts/LotWizard");
    const setup = {
      id: "topup" as const,
      title: "Лоты",
      subtitle: "",
      currency: "USD",
      loadCatalog: async () => [{ id: 12, name: "Apple 10\u00a0$", price: 10.4, stock: 3 }],
      groupOf: () => "Apple",
      describe: () => "Код Apple",
      boundItem: (lot: Record<string, unknown>) => lot.serviceId,
      binding: (item: { id: number }) => ({ serviceId: item.id }),
      bound: [],
    };
    await render(<LotWizard setup={setup} onClose={() => undefined} />);
    await click(document.querySelector('[data-item="12"] input[type=checkbox]')!);
    const price = document.querySelector('input[aria-label="Цена «Apple 10\u00a0$»"]') as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(price, "1090");
      price.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(text()).toContain("Выберите раздел Zuvelo для «Apple»");
    await click(buttons("Сменить")[0]);
    await click(document.querySelector(".picker-game")!);
    await click(buttons("Подарочные карты")[0]);
    await click(buttons("Создать лоты").at(-1)!);
    const request = bridge.calls.find((c) => c.command === "lots_create")?.args as {
      request: { nodeId: number; lots: { key: number; title: string; values: [string, string][] }[] };
    };
    expect(request.request.nodeId).toBe(55);
    expect(request.request.lots[0].key).toBe(12);
    expect(Object.fromEntries(request.request.lots[0].values)).toMatchObject({ price: "1090", "fields[desc][en]": "EN Код Apple" });
    await act(async () => {
      bridge.emit("lots-wait", 7);
      await flush();
    });
    expect(text()).toContain("Zuvelo попросил подождать, продолжу через 7 сек");
    await act(async () => {
      created.resolve({ results: [{ key: 12, title: "Apple 10\u00a0$", ok: true, offerId: 901, message: null }], stopped: false });
      await flush(30);
    });
    expect(text()).toContain("готово");
    expect((settingsStore.get().settings?.topup as { lots: unknown[] }).lots).toEqual([{ lotId: 901, title: "Apple 10\u00a0$", serviceId: 12 }]);
  });
});
