// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../src/lib/types";
import { KEY_RETRY_MS, SkinsSections } from "../src/plugins/skins/SkinsPage";
import { resetPluginStores, skinsKeyStore, statusStores } from "../src/plugins/stores";
import { ConnectDialog } from "../src/plugins/trade/Connect";
import { BoundTradeLots } from "../src/plugins/trade/Lots";
import { TradeSettings } from "../src/plugins/trade/Settings";
import { myLotsStore } from "../src/settings/automation/parts";
import { TradeSections } from "../src/plugins/trade/TradePage";
import { TradeWizard } from "../src/plugins/trade/Wizard";
import { groupItems, inventoryItem } from "../src/plugins/trade/model";
import { proxyStore } from "../src/stores/proxy";
import type { ProxyView } from "../src/lib/types";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
  toastStore.replace({ items: [] });
});
afterEach(() => act(() => proxyStore.replace({ view: null, checking: false })));
const dom = domHost();

const text = () => document.body.textContent ?? "";
const buttons = (label: string) =>
  [...document.querySelectorAll("button")].filter((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label) as HTMLButtonElement[];
const act2 = async (fn: () => void) => {
  await act(async () => {
    fn();
    await flush(20);
  });
};
const render = (node: React.ReactNode) => act2(() => dom.root.render(node));
const type = (el: HTMLInputElement | HTMLTextAreaElement, value: string) =>
  act2(() => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
const blur = (el: Element) => act2(() => el.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
const setSettings = (trade: Record<string, unknown>) => act(() => settingsStore.set({ settings: { trade } as unknown as Settings }));

const GOOD = JSON.stringify({ shared_secret: "AQIDBAUGBwgJCgsMDQ4PEBESExQ=", identity_secret: "ZWZnaGlqa2xtbm9wcXJzdHV2d3g=", account_name: "seller_01" });

describe("connect dialog", () => {
  it("sends the pasted maFile and clears the secrets; a refusal never shows them", async () => {
    let fail = true;
    const bridge = installBridge({
      trade_connect: () =>
        fail ? Promise.reject({ kind: "invalid", message: "Steam не пускает" }) : { connected: true, account: { login: "seller_01" }, jobs: [] },
    });
    let closed = 0;
    await render(<ConnectDialog onClose={() => closed++} />);
    await act2(() => buttons("Вставить содержимое файла текстом")[0].click());
    await type(document.querySelector('[aria-label="Содержимое maFile"]') as HTMLInputElement, GOOD);
    expect(text()).toContain("Ключи Steam Guard найдены");
    const password = document.querySelector('input[type="password"]') as HTMLInputElement;
    await type(password, "hunter2-secret");
    await act2(() => buttons("Подключить")[0].click());
    expect(bridge.calls.find((c) => c.command === "trade_connect")?.args).toEqual({ connection: { mafile: GOOD, login: "", password: "hunter2-secret" } });
    const shown = JSON.stringify(toastStore.get().items);
    expect(shown).toContain("Steam не пускает");
    expect(shown).not.toContain("hunter2");
    expect(shown).not.toContain("AQIDBAUG");
    // The password is gone after a refusal; the file stays for another try.
    expect(password.value).toBe("");
    fail = false;
    await type(password, "right");
    await act2(() => buttons("Подключить")[0].click());
    expect(closed).toBe(1);
    expect(statusStores.vodozivu.store.get().view).toMatchObject({ connected: true });
    expect(toastStore.get().items.map((t) => t.title)).toContain("Steam подключён");
    expect(JSON.stringify(statusStores.vodozivu.store.get())).not.toContain("right");
  });

  it("says the file has no identity_secret and keeps Подключить off", async () => {
    installBridge({});
    await render(<ConnectDialog onClose={() => undefined} />);
    await act2(() => buttons("Вставить содержимое файла текстом")[0].click());
    await type(document.querySelector('[aria-label="Содержимое maFile"]') as HTMLInputElement, '{"shared_secret":"AQIDBAUGBwgJCgsMDQ4PEBESExQ="}');
    expect(text()).toContain("В файле нет identity_secret, без него трейды не подтвердить");
    expect(buttons("Подключить")[0].disabled).toBe(true);
  });

  it("asks for the login when the file has none", async () => {
    installBridge({});
    await render(<ConnectDialog onClose={() => undefined} />);
    await act2(() => buttons("Вставить содержимое файла текстом")[0].click());
    await type(
      document.querySelector('[aria-label="Содержимое maFile"]') as HTMLInputElement,
      JSON.stringify({ shared_secret: "AQIDBAUGBwgJCgsMDQ4PEBESExQ=", identity_secret: "ZWZnaGlqa2xtbm9wcXJzdHV2d3g=" }),
    );
    expect(text()).toContain("В maFile нет логина, впишите его");
  });
});

describe("settings", () => {
  it("refuses an offer message without {заказ} and saves one with it", async () => {
    const bridge = installBridge({ settings_save: (args: { settings: Settings }) => args.settings });
    setSettings({ offerMessage: "Zuvelo заказ #{заказ}", expireHours: 12 });
    await render(<TradeSettings member={false} />);
    const input = [...document.querySelectorAll("input")].find((i) => i.value === "Zuvelo заказ #{заказ}") as HTMLInputElement;
    await type(input, "Спасибо за покупку");
    expect(text()).toContain("Оставьте {заказ}");
    await blur(input);
    expect(bridge.calls.filter((c) => c.command === "settings_save")).toEqual([]);
    await type(input, "Спасибо, заказ {заказ}");
    await blur(input);
    const saved = bridge.calls
      .filter((c) => c.command === "settings_save")
      .map((c) => (c.args as { settings: { trade: Record<string, unknown> } }).settings.trade.offerMessage);
    expect(saved).toEqual(["Спасибо, заказ {заказ}"]);
    expect([...document.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["1 ч", "3 ч", "6 ч", "12 ч", "24 ч", "48 ч", "72 ч"]);
  });
});

describe("team member", () => {
  it("sees deliveries and lots without forms or actions", async () => {
    installBridge({ trade_inventory: () => ({ items: [] }) });
    act(() => proxyStore.replace({ view: { member: true, required: false } as ProxyView, checking: false }));
    setSettings({ enabled: true, lots: [{ lotId: 5, nodeId: 1906, title: "AK", name: "AK", label: "AK", classId: "1", assets: [] }] });
    act(() => statusStores.vodozivu.apply({ connected: true, account: { login: "seller_01" }, jobs: [{ orderId: "F1", status: "failed", item: "AK" }] }));
    await render(<TradeSections />);
    expect(text()).toContain("seller_01");
    for (const label of ["Проверить вход", "Сменить аккаунт", "Отключить аккаунт"]) expect(buttons(label)).toEqual([]);
    await act2(() => buttons("Выдачи")[0].click());
    expect(text()).toContain("Нужна ваша помощь");
    expect(buttons("Повторить выдачу")).toEqual([]);
    expect(buttons("Открыть заказ")).toEqual([]);
    await act2(() => buttons("Лоты")[0].click());
    expect(buttons("Привязать лот")).toEqual([]);
    expect(buttons("Отвязать")).toEqual([]);
  });

  it("reads that the owner connects Steam", async () => {
    installBridge({});
    act(() => proxyStore.replace({ view: { member: true, required: false } as ProxyView, checking: false }));
    act(() => statusStores.vodozivu.apply({ connected: false, jobs: [] }));
    await render(<TradeSections />);
    expect(text()).toContain("Steam-аккаунт подключает владелец аккаунта Zuvelo");
    expect(buttons("Подключить Steam")).toEqual([]);
  });
});

describe("lot wizard", () => {
  it("keeps an edited title when the template changes and saves the template", async () => {
    const bridge = installBridge({
      settings_save: (args: { settings: Settings }) => args.settings,
      skins_quote: () => Promise.reject({ kind: "rejected", message: "нет ключа" }),
    });
    setSettings({ creator: { titleRu: "{предмет}[ ({износ})]", titleEn: "{предмет_en}", descRu: "{предмет}", descEn: "", active: true } });
    const items = [
      inventoryItem({ assetId: "1", name: "AK-47 | Redline (Field-Tested)", label: "AK-47 | Красная линия", wear: "После полевых" })!,
      inventoryItem({ assetId: "2", name: "AWP | Asiimov (Field-Tested)", label: "AWP | Азимов", wear: "После полевых" })!,
    ];
    await render(<TradeWizard groups={groupItems(items)} onClose={() => undefined} onDone={() => undefined} />);
    const ak = document.querySelector('textarea[aria-label="Название: AK-47 | Красная линия"]') as HTMLTextAreaElement;
    expect(ak.value).toBe("AK-47 | Красная линия (После полевых)");
    await type(ak, "Мой\nАК");
    await act2(() => buttons("Шаблон названия и описания ▾")[0].click());
    const template = document.querySelector('textarea[aria-label="Шаблон: Название"]') as HTMLTextAreaElement;
    await type(template, "🔥 {предмет}");
    await blur(template);
    expect(
      bridge.calls.some(
        (c) =>
          c.command === "settings_save" &&
          (c.args as { settings: { trade: { creator: { titleRu: string } } } }).settings.trade.creator.titleRu === "🔥 {предмет}",
      ),
    ).toBe(true);
    expect((document.querySelector('textarea[aria-label="Название: AK-47 | Красная линия"]') as HTMLTextAreaElement).value).toBe("Мой АК");
    expect((document.querySelector('textarea[aria-label="Название: AWP | Азимов"]') as HTMLTextAreaElement).value).toBe("🔥 AWP | Азимов");
    expect(text()).toContain("Осталось указать цену: 2");
    // The market's prices failed, which is not the market having none.
    expect(text()).toContain("Цены рынка не загрузились: нет ключа");
    expect(text()).not.toContain("На рынке нет цены");
  });
});

describe("lot wizard: the template's placeholders", () => {
  it("offers the title placeholders to titles, all of them to descriptions, and saves an inserted one", async () => {
    const bridge = installBridge({ settings_save: (args: { settings: Settings }) => args.settings, skins_quote: () => ({}) });
    setSettings({ creator: { titleRu: "{предмет}", titleEn: "", descRu: "{предмет}", descEn: "", active: true } });
    const items = [inventoryItem({ assetId: "1", name: "AK-47 | Redline (Field-Tested)", label: "AK-47 | Красная линия", type: "Винтовка" })!];
    await render(<TradeWizard groups={groupItems(items)} onClose={() => undefined} onDone={() => undefined} />);
    await act2(() => buttons("Шаблон названия и описания ▾")[0].click());
    const chips = (label: string) =>
      [...document.querySelector(`textarea[aria-label="Шаблон: ${label}"]`)!.parentElement!.querySelectorAll(".placeholder-chip")].map((c) => c.textContent);
    expect(chips("Название")).toEqual(["{предмет}", "{предмет_en}", "{износ}", "{редкость}", "{наклейки}"]);
    expect(chips("Описание лота")).toEqual(["{предмет}", "{предмет_en}", "{износ}", "{редкость}", "{редкость_en}", "{наклейки}", "{ярлык}", "{тип}"]);
    const desc = document.querySelector('textarea[aria-label="Шаблон: Описание лота"]') as HTMLTextAreaElement;
    const tip = [...desc.parentElement!.querySelectorAll("button")].find((b) => b.textContent === "{тип}")!;
    // At the caret: after the first word.
    desc.setSelectionRange(9, 9);
    await act2(() => tip.click());
    expect(desc.value).toBe("{предмет}{тип}");
    await blur(desc);
    const saved = bridge.calls
      .filter((c) => c.command === "settings_save")
      .map((c) => (c.args as { settings: { trade: { creator: { descRu: string } } } }).settings.trade.creator.descRu);
    expect(saved).toEqual(["{предмет}{тип}"]);
  });
});

describe("skins key", () => {
  it("the owner saves a key; a member sees neither the form nor the forget button", async () => {
    const bridge = installBridge({ skins_key_save: ({ key }: { key: string }) => ({ key: true, hint: `…${key.slice(-4)}` }) });
    act(() => skinsKeyStore.set({ key: { key: false, hint: null }, error: null }));
    await render(<SkinsSections />);
    expect(text()).toContain("Поиск откроется после подключения ключа");
    await type(document.querySelector('input[aria-label="API-ключ CSGO.com"]') as HTMLInputElement, "  key-9876 ");
    await act2(() => buttons("Подключить")[0].click());
    expect(bridge.calls.find((c) => c.command === "skins_key_save")?.args).toEqual({ key: "key-9876" });
    expect(text()).toContain("Ключ …9876");
    expect(document.querySelector('[aria-label="Цена скина"]')).not.toBeNull();

    act(() => proxyStore.replace({ view: { member: true, required: false } as ProxyView, checking: false }));
    await render(<SkinsSections />);
    expect(text()).toContain("Ключ подключил владелец аккаунта, сам ключ вам не виден");
    expect(buttons("Забыть ключ")).toEqual([]);
    act(() => skinsKeyStore.set({ key: { key: false, hint: null }, error: null }));
    await render(<SkinsSections />);
    expect(document.querySelector("input")).toBeNull();
    expect(text()).toContain("Цены появятся, когда владелец аккаунта подключит API-ключ CSGO.com");
  });
});

describe("skins key: the server's answer", () => {
  afterEach(() => vi.useRealTimers());
  const saveKey = async (answers: (() => unknown)[]) => {
    const bridge = installBridge({ skins_key_save: () => answers.shift()!() });
    act(() => skinsKeyStore.set({ key: { key: false, hint: null }, error: null }));
    await render(<SkinsSections />);
    await type(document.querySelector('input[aria-label="API-ключ CSGO.com"]') as HTMLInputElement, "key-5555");
    await act2(() => buttons("Подключить")[0].click());
    return bridge;
  };
  const saves = (bridge: ReturnType<typeof installBridge>) => bridge.calls.filter((c) => c.command === "skins_key_save").length;
  const silent = () => Promise.reject({ kind: "network", message: "Сервер доступа не отвечает" });

  it("an unanswered check is tried once more after a pause", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const bridge = await saveKey([silent, () => ({ key: true, hint: "…5555" })]);
    expect(text()).toContain("Сервер не ответил: Сервер доступа не отвечает. Пробуем ещё раз");
    expect(buttons("Проверяем ключ")[0].disabled).toBe(true);
    await act2(() => vi.advanceTimersByTime(KEY_RETRY_MS - 1));
    expect(saves(bridge)).toBe(1);
    await act2(() => vi.advanceTimersByTime(1));
    expect(saves(bridge)).toBe(2);
    expect(text()).toContain("Ключ …5555");
    expect(text()).not.toContain("Пробуем ещё раз");
  });

  it("a second silence is reported without another try; a refused key is not tried again", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    let bridge = await saveKey([silent, silent]);
    await act2(() => vi.advanceTimersByTime(KEY_RETRY_MS));
    expect(saves(bridge)).toBe(2);
    expect(text()).toContain("Сервер не ответил: Сервер доступа не отвечает");
    expect(text()).not.toContain("Пробуем ещё раз");
    expect(buttons("Подключить")[0].disabled).toBe(false);

    bridge = await saveKey([() => Promise.reject({ kind: "rejected", message: "Ключ не подошёл" })]);
    await act2(() => vi.advanceTimersByTime(KEY_RETRY_MS));
    expect(saves(bridge)).toBe(1);
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("Ключ не подошёл");
  });
});

describe("skins key: Забыть ключ", () => {
  const forgetFlow = async (forget: () => unknown) => {
    const bridge = installBridge({ skins_key_forget: forget });
    act(() => skinsKeyStore.set({ key: { key: true, hint: "…9876" }, error: null }));
    await render(<SkinsSections />);
    expect(document.querySelector('[aria-label="Цена скина"]')).not.toBeNull();
    // The first press only arms the button: nothing leaves for the server yet.
    await act2(() => buttons("Забыть ключ")[0].click());
    expect(bridge.calls).toEqual([]);
    await act2(() => buttons("Забыть ключ на сервере?")[0].click());
    expect(bridge.calls.map((c) => c.command)).toEqual(["skins_key_forget"]);
    return bridge;
  };

  it("removes the key on the server after a confirm and brings back the key form", async () => {
    await forgetFlow(() => ({ hint: "", key: false }));
    expect(skinsKeyStore.get().key).toMatchObject({ key: false });
    expect(text()).not.toContain("API-ключ подключён");
    expect(text()).toContain("Поиск откроется после подключения ключа");
    expect(document.querySelector('input[aria-label="API-ключ CSGO.com"]')).not.toBeNull();
    expect(document.querySelector('[aria-label="Цена скина"]')).toBeNull();
  });

  it("keeps the key and says why when the server refuses", async () => {
    await forgetFlow(() => Promise.reject({ kind: "forbidden", message: "Только владелец аккаунта" }));
    expect(skinsKeyStore.get().key).toEqual({ key: true, hint: "…9876" });
    expect(text()).toContain("Ключ …9876");
    expect(toastStore.get().items.map((t) => [t.title, t.description])).toEqual([["Не получилось", "Только владелец аккаунта"]]);
  });
});

describe("binding", () => {
  it("offers only unbound lots of the skins section and binds one exact copy", async () => {
    const bridge = installBridge({
      settings_save: (args: { settings: Settings }) => args.settings,
      lots_mine: () => [
        { id: 1, nodeId: 1906, title: "АК Красная линия", price: 450, currency: "₽", gameId: 730, game: "CS2", section: "Скины" },
        { id: 2, nodeId: 1906, title: "Уже привязан", price: 450, currency: "₽", gameId: 730, game: "CS2", section: "Скины" },
        { id: 3, nodeId: 55, title: "Чужой раздел", price: 10, currency: "₽", gameId: 9, game: "Apple", section: "Карты" },
      ],
    });
    act(() => myLotsStore.replace({ lots: null, loading: false, error: null }));
    setSettings({
      stockSync: true,
      lots: [{ lotId: 2, nodeId: 1906, title: "Уже привязан", name: "AWP | Asiimov (Field-Tested)", label: "AWP", classId: "9", assets: [] }],
    });
    const items = [
      inventoryItem({ assetId: "11", classId: "7", name: "AK-47 | Redline (Field-Tested)", label: "AK-47 | Красная линия" })!,
      inventoryItem({ assetId: "12", classId: "7", name: "AK-47 | Redline (Field-Tested)", label: "AK-47 | Красная линия" })!,
    ];
    await render(<BoundTradeLots items={items} member={false} />);
    expect(text()).toContain("Выключен: нет в наличии");
    await act2(() => buttons("Привязать лот")[0].click());
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("АК Красная линия");
    expect(dialog.textContent).not.toContain("Уже привязан");
    expect(dialog.textContent).not.toContain("Чужой раздел");
    const radios = [...dialog.querySelectorAll('input[type="radio"]')] as HTMLInputElement[];
    await act2(() => radios[0].click());
    await act2(() => radios[1].click());
    await act2(() => (dialog.querySelector('input[type="checkbox"]') as HTMLInputElement).click());
    await act2(() => buttons("Привязать")[0].click());
    const saved = bridge.calls
      .filter((c) => c.command === "settings_save")
      .map((c) => (c.args as { settings: { trade: { lots: unknown[] } } }).settings.trade.lots);
    expect(saved.at(-1)).toEqual([
      { lotId: 2, nodeId: 1906, title: "Уже привязан", name: "AWP | Asiimov (Field-Tested)", label: "AWP", classId: "9", assets: [] },
      {
        lotId: 1,
        nodeId: 1906,
        title: "АК Красная линия",
        name: "AK-47 | Redline (Field-Tested)",
        label: "AK-47 | Красная линия",
        classId: "7",
        assets: ["11"],
      },
    ]);
    expect(text()).toContain("В наличии 1 · этот экземпляр");
  });
});

describe("binding: the guess from the title", () => {
  it("shows the item a lot's title names and picks it, but never over the seller's own pick", async () => {
    installBridge({
      lots_mine: () => [
        { id: 7, nodeId: 1906, title: "⭐ AWP | Азимов моментально", price: 3900, currency: "₽", gameId: 730, game: "CS2", section: "Скины" },
        { id: 8, nodeId: 1906, title: "Ножик", price: 10, currency: "₽", gameId: 730, game: "CS2", section: "Скины" },
      ],
    });
    act(() => myLotsStore.replace({ lots: null, loading: false, error: null }));
    setSettings({ lots: [] });
    const items = [
      inventoryItem({ assetId: "21", name: "AK-47 | Redline (Field-Tested)", label: "AK-47 | Красная линия" })!,
      inventoryItem({ assetId: "22", name: "AWP | Asiimov (Field-Tested)", label: "AWP | Азимов" })!,
    ];
    await render(<BoundTradeLots items={items} member={false} />);
    await act2(() => buttons("Привязать лот")[0].click());
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain("похоже на AWP | Азимов");
    const radio = (name: string, i: number) => [...dialog.querySelectorAll(`input[name="${name}"]`)][i] as HTMLInputElement;
    await act2(() => radio("tr-lot", 0).click());
    expect([radio("tr-item", 0).checked, radio("tr-item", 1).checked]).toEqual([false, true]);
    await act2(() => radio("tr-item", 0).click());
    await act2(() => radio("tr-lot", 1).click());
    await act2(() => radio("tr-lot", 0).click());
    expect([radio("tr-item", 0).checked, radio("tr-item", 1).checked]).toEqual([true, false]);
  });
});

describe("account card", () => {
  it("checks the sign-in and forgets the account with the status it answers", async () => {
    let works = false;
    const bridge = installBridge({
      trade_check: () => ({ ok: works }),
      trade_status: () => ({ connected: true, account: { login: "seller_01" }, jobs: [] }),
      trade_forget: () => ({ connected: false, jobs: [] }),
      trade_inventory: () => ({ items: [] }),
    });
    act(() => statusStores.vodozivu.apply({ connected: true, account: { login: "seller_01", checkedAt: null }, jobs: [] }));
    await render(<TradeSections />);
    expect(text()).toContain("Сервер ещё не входил в этот аккаунт");
    await act2(() => buttons("Проверить вход")[0].click());
    works = true;
    await act2(() => buttons("Проверить вход")[0].click());
    expect(toastStore.get().items.map((t) => t.title)).toEqual(expect.arrayContaining(["Steam не пускает", "Вход в Steam работает"]));
    expect(bridge.calls.filter((c) => c.command === "trade_check").length).toBe(2);
    await act2(() => buttons("Отключить аккаунт")[0].click());
    await act2(() => buttons("Отключить Steam-аккаунт?")[0]?.click());
    expect(bridge.calls.some((c) => c.command === "trade_forget")).toBe(true);
    expect(statusStores.vodozivu.store.get().view).toEqual({ connected: false, jobs: [] });
    expect(text()).toContain("Подключите Steam-аккаунт со скинами");
    expect(toastStore.get().items.map((t) => t.title)).toContain("Steam-аккаунт отключён");
  });
});
