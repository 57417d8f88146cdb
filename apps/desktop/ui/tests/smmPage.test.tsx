// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Jobs } from "../src/plugins/smm/Jobs";
import { readServices } from "../src/plugins/smm/model";
import { SmmBinding, SmmWizard } from "../src/plugins/smm/Wizard";
import { forgetCatalog } from "../src/lots/catalog";
import { myLotsStore } from "../src/settings/automation/parts";
import { SmmSections } from "../src/plugins/smm/SmmPage";
import { resetPluginStores, statusStores } from "../src/plugins/stores";
import { proxyStore } from "../src/stores/proxy";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { deferred, domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
});
afterEach(() => {
  proxyStore.set({ view: null });
  myLotsStore.replace({ lots: null, loading: false, error: null });
});
const dom = domHost();

const text = () => document.body.textContent ?? "";
const button = (label: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label) as
    HTMLButtonElement | undefined;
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

const JOB = {
  orderId: "S1",
  status: "failed",
  service: "Подписчики",
  quantity: 1000,
  link: "https://www.t.me/chan",
  orders: [{ quantity: 1000, remains: 300, status: "Completed" }],
  createdAt: 5,
};

describe("jobs", () => {
  it("shows the delivered part; the panel order field takes digits only and keeps 0 out", async () => {
    const bridge = installBridge({ smm_attach: (args) => ({ connected: true, jobs: [{ ...JOB, status: "running" }], echo: args }) });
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
    installBridge({});
    await render(<Jobs view={{ jobs: [JOB] }} owner={false} />);
    expect(button("Повторить запуск")).toBeUndefined();
    expect(button("Открыть заказ")).toBeUndefined();
  });

  it("the first 20, then all", async () => {
    installBridge({});
    const jobs = Array.from({ length: 23 }, (_, i) => ({ ...JOB, orderId: `J${i}`, status: "done", createdAt: i }));
    await render(<Jobs view={{ jobs }} owner />);
    expect(document.querySelectorAll("[data-job]").length).toBe(20);
    await click(button("Показать все · 23"));
    expect(document.querySelectorAll("[data-job]").length).toBe(23);
  });
});

describe("page", () => {
  it("a member reads the catalogue message instead of the catalogue", async () => {
    const bridge = installBridge({ smm_services: () => [] });
    proxyStore.set({ view: { member: true } as never });
    settingsStore.set({ settings: { smm: { enabled: true, lots: [] } } });
    statusStores.smm.apply({ connected: true, balance: { amount: 5, currency: "RUB" }, jobs: [] });
    await render(<SmmSections />);
    expect(text()).toContain("Каталог открывается на компьютере владельца аккаунта");
    expect(bridge.calls.some((c) => c.command === "smm_services")).toBe(false);
    expect(button("Отключить Twiboost")).toBeUndefined();
  });

  it("a failed load says so and a retry asks again; each buyer text offers its own placeholders", async () => {
    let fail = true;
    const bridge = installBridge({
      smm_status: () => (fail ? Promise.reject({ kind: "network", message: "нет связи" }) : { connected: true, balance: null, jobs: [] }),
    });
    settingsStore.set({ settings: { smm: { enabled: true, lots: [] } } });
    await render(<SmmSections />);
    await act(async () => {
      await statusStores.smm.refresh();
    });
    expect(text()).toContain("Не загрузилось");
    expect(text()).toContain("Не получилось загрузить плагин");
    fail = false;
    await click(button("Повторить"));
    expect(bridge.calls.filter((c) => c.command === "smm_status").length).toBe(2);
    expect(text()).toContain("Баланс обновится, когда сервер проверит ключ");
    await click([...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent === "Настройки"));
    const chips = (label: string) =>
      [
        ...([...document.querySelectorAll(".buyer-text")].find((f) => f.querySelector("label")?.textContent === label)?.querySelectorAll(".placeholder-chip") ??
          []),
      ].map((c) => c.textContent);
    expect(chips("Проверка ссылки")).toEqual(["{количество}", "{услуга}", "{заказ}", "{покупатель}", "{куда}"]);
    expect(chips("Ответ на !статус")).toEqual(["{количество}", "{услуга}", "{заказ}", "{покупатель}", "{состояние}", "{выполнено}"]);
    expect(chips("Задержка запуска")).toEqual(["{количество}", "{услуга}", "{заказ}", "{покупатель}"]);
  });

  it("the owner connects a key, sees the catalogue and disconnects with two presses", async () => {
    let connected = false;
    const bridge = installBridge({
      smm_key_save: () => ((connected = true), { amount: 250, currency: "RUB" }),
      smm_status: () => ({ connected, balance: connected ? { amount: 250, currency: "RUB" } : null, balanceAt: connected ? 1_700_000_000 : null, jobs: [] }),
      smm_services: () => [
        { id: 7, name: "Подписчики R30", category: "Telegram", network: "Telegram", rate: 30, min: 10, max: 1000, refill: true, cancel: false, link: {} },
      ],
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

describe("binding", () => {
  const services = readServices([
    { id: 7, name: "Подписчики R30", category: "Telegram подписчики", network: "Telegram", rate: 30, min: 10, max: 1000, refill: true, link: {} },
    { id: 8, name: "Просмотры на пост", category: "Telegram просмотры", network: "Telegram", rate: 2, min: 10, max: 1000, refill: false, link: {} },
  ]);
  const lot = (id: number, title: string, section: string) => ({ id, nodeId: 2420, title, price: 10, currency: "₽", gameId: 5, game: "Telegram", section });

  it("offers the unbound lots of services sections with a guessed service; the pack stays within 1..1 000 000", async () => {
    const bridge = installBridge({
      lots_mine: () => [
        lot(1, "Просмотры на ваш пост", "Услуги"),
        lot(2, "Подписчики в канал", "Услуги"),
        lot(3, "Звёзды", "Звёзды"),
        lot(4, "Лайки", "Услуги"),
        lot(5, "5к подписчиков в канал", "Услуги"),
      ],
      settings_save: ({ settings }: { settings: unknown }) => settings,
    });
    settingsStore.set({ settings: { smm: { enabled: true, lots: [{ lotId: 4, serviceId: 8 }] } } });
    await render(<SmmBinding services={services} settings={settingsStore.get().settings} onClose={() => undefined} />);
    const rows = [...document.querySelectorAll("[data-lot]")].map((r) => r.getAttribute("data-lot"));
    expect(rows).toEqual(["1", "2", "5"]);
    const select = (id: number) => document.querySelector(`[data-lot="${id}"] select`) as HTMLSelectElement;
    expect([select(1).value, select(2).value, select(5).value]).toEqual(["8", "7", "7"]);
    // The pack the title states is proposed; a title without one sells by the piece.
    const packOf = (title: string) => (document.querySelector(`input[aria-label="шт. в лоте «${title}»"]`) as HTMLInputElement).value;
    expect([packOf("Просмотры на ваш пост"), packOf("5к подписчиков в канал")]).toEqual(["1", "5000"]);
    await click(document.querySelector('input[aria-label="Привязать «5к подписчиков в канал»"]')!);
    const pack = document.querySelector('input[aria-label="шт. в лоте «Подписчики в канал»"]') as HTMLInputElement;
    await type(pack, "5000000");
    expect(pack.value).toBe("1000000");
    await click(button("Привязать · 2"));
    const saved = bridge.calls.find((c) => c.command === "settings_save")?.args as { settings: { smm: { lots: Record<string, unknown>[] } } };
    expect(saved.settings.smm.lots).toEqual([
      { lotId: 4, serviceId: 8 },
      {
        lotId: 1,
        nodeId: 2420,
        title: "Просмотры на ваш пост",
        serviceId: 8,
        service: "Просмотры на пост",
        network: "Telegram",
        category: "Telegram просмотры",
        label: "просмотров в Telegram",
        pack: 1,
      },
      {
        lotId: 2,
        nodeId: 2420,
        title: "Подписчики в канал",
        serviceId: 7,
        service: "Подписчики R30",
        network: "Telegram",
        category: "Telegram подписчики",
        label: "подписчиков в Telegram",
        pack: 1000000,
      },
    ]);
    const { toastStore } = await import("../src/ui/toast");
    expect(toastStore.get().items.map((t) => t.title)).toContain("Привязано лотов: 2");
  });
});

describe("binding without the catalogue", () => {
  it("asks for the catalogue itself and says when it did not load", async () => {
    const bridge = installBridge({
      lots_mine: () => [],
      smm_services: () => Promise.reject({ kind: "invalid", message: "Каталог Twiboost открывается на компьютере, где подключён API-ключ" }),
    });
    settingsStore.set({ settings: { smm: { lots: [] } } });
    await render(<SmmBinding services={null} settings={settingsStore.get().settings} onClose={() => undefined} />);
    expect(bridge.calls.filter((c) => c.command === "smm_services")).toEqual([{ command: "smm_services", args: { fresh: false } }]);
    expect(text()).toContain("Каталог Twiboost не загрузился: Каталог Twiboost открывается на компьютере, где подключён API-ключ");
  });
});

describe("lot maker", () => {
  const services = readServices([
    { id: 7, name: "Подписчики R30", category: "Telegram подписчики", network: "Telegram", rate: 30, min: 10, max: 1000, refill: true, link: {} },
    { id: 8, name: "Просмотры на пост", category: "Telegram просмотры", network: "Telegram", rate: 2, min: 10, max: 1000, refill: false, link: {} },
    { id: 9, name: "Лайки", category: "Instagram лайки", network: "Instagram", rate: 40, min: 10, max: 1000, refill: false, link: {} },
  ]);
  const form = (nodeId: number) => ({
    offerId: 0,
    nodeId,
    currency: "$",
    stock: null,
    values: [
      ["fields[type]", ""],
      ["fields[region]", "ru"],
    ],
    rules: [],
    controls: [
      {
        name: "fields[type]",
        label: "Тип услуги",
        kind: {
          type: "select",
          options: [
            { value: "11", label: "Подписчики" },
            { value: "12", label: "Просмотры" },
            { value: "13", label: "Лайки" },
          ],
        },
      },
      { name: "fields[region]", label: "Регион", kind: { type: "select", options: [{ value: "ru", label: "Россия" }] } },
    ],
    images: [],
    uploadLimit: null,
  });

  it("creates per section, binds what has a number and reports the rest; the form values are kept without the kind", async () => {
    forgetCatalog();
    const requests: { nodeId: number; lots: { key: number; values: [string, string][] }[] }[] = [];
    const bridge = installBridge({
      lots_mine: () => [],
      zuvelo_catalog: () => [
        { nodeId: 20, gameId: 2, game: "Telegram", name: "Услуги" },
        { nodeId: 30, gameId: 3, game: "Instagram", name: "Услуги" },
      ],
      lots_editor: ({ nodeId }: { nodeId: number }) => form(nodeId),
      smm_market: () => ({ markup: null, offers: 0, low: null, quarter: null, median: null }),
      lots_create: ({ request }: { request: (typeof requests)[number] }) => {
        requests.push(request);
        if (request.nodeId === 30) throw { kind: "network", message: "Zuvelo не ответил" };
        return {
          results: [
            { key: 7, ok: true, offerId: 501 },
            { key: 8, ok: true, offerId: null },
          ],
          stopped: false,
        };
      },
      settings_save: ({ settings }: { settings: unknown }) => settings,
    });
    settingsStore.set({ settings: { smm: { enabled: false, lots: [], creator: { active: false } } } });
    await render(<SmmWizard services={services} settings={settingsStore.get().settings} onClose={() => undefined} />);
    await act(async () => {
      await flush(30);
    });
    expect(text()).toContain("Twiboost считает в рублях, а у аккаунта Zuvelo $: проверьте цены вручную");
    expect(text()).toContain("Всё готово, можно создавать");
    await click(button("Создать лоты · 3"));
    await act(async () => {
      await flush(30);
    });
    expect(requests.map((r) => r.nodeId)).toEqual([20, 30]);
    const values = Object.fromEntries(requests[0].lots[0].values);
    expect(values).toMatchObject({ "fields[type]": "11", "fields[region]": "ru", active: "", price: "0.06" });
    expect(Object.fromEntries(requests[0].lots[1].values)["fields[type]"]).toBe("12");
    expect(text()).toContain("Лотов создано и привязано: 1. Лоты созданы выключенными");
    expect(text()).toContain("Номер лота не нашёлся у 1 из созданных, привяжите их кнопкой «Привязать лоты»");
    expect(text()).toContain("Создание прервалось: Zuvelo не ответил. Проверьте лоты этого раздела на Zuvelo, лоты прошлых разделов уже привязаны");
    expect(text()).toContain("Лоты созданы, но заказы по ним не запустятся, пока плагин выключен");
    const saves = bridge.calls.filter((c) => c.command === "settings_save").map((c) => (c.args as { settings: { smm: Record<string, any> } }).settings.smm);
    const last = saves[saves.length - 1];
    expect(last.lots).toEqual([
      {
        lotId: 501,
        nodeId: 20,
        title: expect.any(String),
        serviceId: 7,
        service: "Подписчики R30",
        network: "Telegram",
        category: "Telegram подписчики",
        label: "подписчиков в Telegram",
        pack: 1,
      },
    ]);
    expect(last.creator.fields).toEqual({ "20": { "fields[region]": "ru" }, "30": { "fields[region]": "ru" } });
    expect(last.creator.active).toBe(false);
  });

  it("the template offers each text's placeholders and a changed template renames the lots; creation shows its progress and Zuvelo's wait", async () => {
    forgetCatalog();
    const answer = deferred<unknown>();
    const bridge = installBridge({
      lots_mine: () => [],
      zuvelo_catalog: () => [{ nodeId: 20, gameId: 2, game: "Telegram", name: "Услуги" }],
      lots_editor: ({ nodeId }: { nodeId: number }) => ({ ...form(nodeId), currency: "₽" }),
      smm_market: () => ({ markup: 1.08, offers: 6, low: 100, quarter: 216, median: 250 }),
      lots_create: async () => {
        bridge.emit("lots-wait", 20);
        await answer.promise;
        return { results: [{ key: 7, ok: true, offerId: 701 }], stopped: false };
      },
      settings_save: ({ settings }: { settings: unknown }) => settings,
    });
    settingsStore.set({ settings: { smm: { enabled: true, lots: [] } } });
    await render(<SmmWizard services={services.slice(0, 1)} settings={settingsStore.get().settings} onClose={() => undefined} />);
    await act(async () => {
      await flush(30);
    });
    // 216 per 1000 on the showcase is 200 before the commission, above 30 + 30 %.
    expect((document.querySelector('input[aria-label="Цена «Подписчики R30»"]') as HTMLInputElement).value).toBe("1");
    expect(text()).toContain("За 1000 шт.: закупка 30\u00a0₽ · вам 1");
    await type(document.querySelector('input[aria-label="В 1 шт. лота «Подписчики R30»"]') as HTMLInputElement, "1000");
    expect((document.querySelector('input[aria-label="Цена «Подписчики R30»"]') as HTMLInputElement).value).toBe("200");
    expect(text()).toContain("покупатель заплатит 216");
    await click(button("Шаблон названия и описания"));
    const chips = (label: string) =>
      [
        ...([...document.querySelectorAll(".buyer-text")].find((f) => f.querySelector("label")?.textContent === label)?.querySelectorAll(".placeholder-chip") ??
          []),
      ].map((c) => c.textContent);
    expect(chips("Название")).toEqual(["{платформа}", "{услуга}", "{гарантия}", "{за}"]);
    expect(chips("Описание (English)")).toEqual([
      "{значок}",
      "{платформа}",
      "{услуга_en}",
      "{гарантия_en}",
      "{в_лоте_en}",
      "{ссылка_en}",
      "{условие_en}",
      "{докрутка_en}",
    ]);
    const title = [...document.querySelectorAll(".buyer-text")].find((f) => f.querySelector("label")?.textContent === "Название")!.querySelector("textarea")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(title, "{услуга} {за}[ ({гарантия})]");
      title.dispatchEvent(new Event("input", { bubbles: true }));
      title.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
      await flush();
    });
    expect((document.querySelector('input[aria-label="Название лота «Подписчики R30»"]') as HTMLInputElement).value).toBe(
      "подписчики 1000 шт (гарантия 30 дн.)",
    );
    await click(button("Создать лот"));
    expect(button("Лоты 0 из 1")?.disabled).toBe(true);
    expect(text()).toContain("Zuvelo попросил подождать, продолжу через 20 сек");
    await act(async () => {
      answer.resolve(null);
      await flush(20);
    });
    expect(text()).not.toContain("Zuvelo попросил подождать");
    expect(text()).toContain("Лотов создано и привязано: 1. Они уже на Zuvelo");
    const saved = bridge.calls.filter((c) => c.command === "settings_save").map((c) => (c.args as { settings: { smm: Record<string, any> } }).settings.smm);
    expect(saved[saved.length - 1].creator.titleRu).toBe("{услуга} {за}[ ({гарантия})]");
    expect(saved[saved.length - 1].lots).toEqual([expect.objectContaining({ lotId: 701, pack: 1000, title: "подписчики 1000 шт (гарантия 30 дн.)" })]);
  });
  it("updates the own lots that sell a service in its pack through their form and binds them; a refused update is listed", async () => {
    forgetCatalog();
    const requests: { nodeId: number; lots: { key: number }[] }[] = [];
    const own = (id: number, title: string) => ({ id, nodeId: 20, title, price: 50, currency: "₽", gameId: 2, game: "Telegram", section: "Услуги" });
    const bridge = installBridge({
      lots_mine: () => [own(600, "Мои подписчики"), own(601, "Просмотры на пост 1000 шт")],
      zuvelo_catalog: () => [
        { nodeId: 20, gameId: 2, game: "Telegram", name: "Услуги" },
        { nodeId: 30, gameId: 3, game: "Instagram", name: "Услуги" },
      ],
      lots_editor: ({ nodeId, offerId }: { nodeId: number; offerId?: number }) =>
        offerId
          ? {
              ...form(nodeId),
              currency: "₽",
              offerId,
              values: [
                ["offer_id", String(offerId)],
                ["fields[type]", "11"],
                ["fields[region]", "ru"],
                ["active", ""],
              ],
            }
          : { ...form(nodeId), currency: "₽" },
      smm_market: () => ({ markup: null, offers: 0, low: null, quarter: null, median: null }),
      lots_save: ({ values }: { values: [string, string][] }) =>
        values.some(([k, v]) => k === "offer_id" && v === "601")
          ? { done: false, error: null, errors: [["price", "Цена ниже допустимой"]] }
          : { done: true, error: null, errors: [] },
      lots_create: ({ request }: { request: (typeof requests)[number] }) => {
        requests.push(request);
        return { results: request.lots.map((l) => ({ key: l.key, ok: true, offerId: 900 + l.key })), stopped: false };
      },
      settings_save: ({ settings }: { settings: unknown }) => settings,
    });
    // Lot 600 is bound to the followers by the piece; lot 601's title guesses the views in packs of 1000.
    settingsStore.set({ settings: { smm: { enabled: true, lots: [{ lotId: 600, nodeId: 20, title: "Мои подписчики", serviceId: 7, pack: 1 }] } } });
    await render(<SmmWizard services={services} catalog={services} settings={settingsStore.get().settings} onClose={() => undefined} />);
    await act(async () => {
      await flush(30);
    });
    const rowOf = (id: number) => document.querySelector(`[data-row="${id}"]`)!.textContent;
    expect([rowOf(7), rowOf(8), rowOf(9)].map((t) => t?.includes("обновим ваш лот"))).toEqual([true, false, false]);
    // The views lot matches once the pack is its 1000.
    await type(document.querySelector('input[aria-label="В 1 шт. лота «Просмотры на пост»"]') as HTMLInputElement, "1000");
    expect(rowOf(8)).toContain("обновим ваш лот");
    expect(text()).toContain("В разделе Instagram · Услуги у вас уже 0, добавится 1");
    const title7 = (document.querySelector('input[aria-label="Название лота «Подписчики R30»"]') as HTMLInputElement).value;
    await click(button("Создать лоты · 3"));
    await act(async () => {
      await flush(30);
    });
    expect(requests.map((r) => [r.nodeId, r.lots.map((l) => l.key)])).toEqual([[30, [9]]]);
    const saves = bridge.calls.filter((c) => c.command === "lots_save").map((c) => Object.fromEntries((c.args as { values: [string, string][] }).values));
    expect(saves.map((v) => v.offer_id)).toEqual(["600", "601"]);
    // The row's texts and price; the lot's own form values stay.
    expect(saves[0]).toMatchObject({ "fields[type]": "11", "fields[region]": "ru", active: "", price: "1" });
    expect(saves[0]["fields[summary][ru]"]).toBe(title7);
    expect([saves[0]["fields[summary][en]"], saves[0]["fields[desc][ru]"], saves[0]["fields[desc][en]"]].every((v) => v?.includes("Telegram"))).toBe(true);
    const result = document.querySelector('[data-testid="smm-result"]')!.textContent;
    expect(result).toContain("Обновлено и привязано ваших лотов: 1");
    expect(result).toContain("Лотов создано и привязано: 1");
    expect(result).toContain(": Цена ниже допустимой");
    const saved = bridge.calls
      .filter((c) => c.command === "settings_save")
      .map((c) => (c.args as { settings: { smm: { lots: Record<string, unknown>[] } } }).settings.smm.lots);
    expect(saved.at(-1)!.map((l) => [l.lotId, l.serviceId, l.pack])).toEqual([
      [600, 7, 1],
      [909, 9, 1],
    ]);
  });
});
