// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { resetPluginStores, statusStores } from "../src/plugins/stores";
import { PhraseDialog } from "../src/plugins/telegram/Connection";
import { RateDialog } from "../src/plugins/telegram/Premium";
import { TelegramWizard } from "../src/plugins/telegram/Wizard";
import { forgetCatalog } from "../src/lots/catalog";
import { TelegramSections } from "../src/plugins/telegram/TelegramPage";
import { resetTelegramPage } from "../src/plugins/telegram/store";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
  resetTelegramPage();
});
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
const type = async (el: Element, value: string) => {
  await act(async () => {
    const input = el as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await flush();
  });
};
const field = (label: string) => document.querySelector(`[aria-label="${label}"]`) as HTMLInputElement;

const BASE = {
  tgproxy_status: () => ({ label: null, ip: null, country: null, checkedAt: null }),
  lots_mine: () => [],
  gifts_call: () => ({ signedIn: false, jobs: [] }),
};

describe("Telegram page without a wallet", () => {
  it("neither test purchase nor lot creation works and the switch is blocked", async () => {
    installBridge(BASE);
    settingsStore.set({ settings: { telegram: { enabled: false, lots: [] } } as never });
    statusStores.telegram.apply({ wallet: null, fragment: false, jobs: [] });
    await render(<TelegramSections />);
    expect(buttons("Создать лоты")[0].disabled).toBe(true);
    expect(buttons("Купить для проверки")[0].disabled).toBe(true);
    const sw = document.querySelector('[aria-label="Автовыдача"]') as HTMLButtonElement;
    expect(sw.disabled).toBe(true);
    expect(text()).toContain("Сначала подключите TON-кошелёк и войдите в Fragment");
  });

  it("with wallet and Fragment both work", async () => {
    installBridge(BASE);
    settingsStore.set({ settings: { telegram: { enabled: false, lots: [] } } as never });
    statusStores.telegram.apply({ wallet: { address: "EQabc" }, fragment: true, jobs: [] });
    await render(<TelegramSections />);
    expect(buttons("Создать лоты")[0].disabled).toBe(false);
    expect(buttons("Купить для проверки")[0].disabled).toBe(false);
    expect((document.querySelector('[aria-label="Автовыдача"]') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("wallet phrase dialog", () => {
  it("13 words cannot be sent; 12 are, and the phrase appears in no toast", async () => {
    const bridge = installBridge({
      telegram_wallet_save: () => ({ address: "EQaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", version: "v5r1", balance: 1, usdt: 0 }),
      telegram_status: () => ({ wallet: null }),
    });
    await render(<PhraseDialog onClose={() => undefined} />);
    const words13 = Array.from({ length: 13 }, (_, i) => `word${i}`).join(" ");
    await type(field("Секретная фраза"), words13);
    expect(text()).toContain("Слов: 13, нужно 12 или 24");
    expect(buttons("Подключить")[0].disabled).toBe(true);
    await click(buttons("Подключить")[0]);
    expect(bridge.calls.some((c) => c.command === "telegram_wallet_save")).toBe(false);
    // Hidden by default.
    expect(field("Секретная фраза").type).toBe("password");
    const words12 = words13.split(" ").slice(0, 12).join(" ");
    await type(field("Секретная фраза"), words12);
    await click(buttons("Подключить")[0]);
    expect(bridge.calls.find((c) => c.command === "telegram_wallet_save")?.args).toEqual({ mnemonic: words12 });
    expect(text()).toContain("Кошелёк подключён");
    expect(text()).toContain("Сверьте адрес с приложением кошелька");
    expect(JSON.stringify(toastStore.get().items)).not.toContain("word1");
  });

  it("a refusal shows the program's message, never the phrase", async () => {
    installBridge({ telegram_wallet_save: () => Promise.reject({ kind: "proxy", message: "Добавьте Telegram-прокси" }) });
    await render(<PhraseDialog onClose={() => undefined} />);
    await type(field("Секретная фраза"), Array(24).fill("secretword").join(" "));
    await click(buttons("Подключить")[0]);
    expect(text()).toContain("Добавьте Telegram-прокси");
    expect(document.querySelector('[role="alert"]')?.textContent).not.toContain("secretword");
  });
});

describe("purchase rate dialog", () => {
  it("saves the weighted rate with its time; zero coins received cannot be saved", async () => {
    settingsStore.set({ settings: { telegram: { tonRub: 280 } } as never });
    const bridge = installBridge({
      telegram_balance: () => ({ address: "EQ", balance: 15, usdt: 0 }),
      settings_save: (a: { settings: unknown }) => a.settings,
    });
    await render(<RateDialog coin="ton" oldRate={280} onClose={() => undefined} />);
    await type(field("₽ отдали"), "3000");
    await type(field("TON пришло"), "0");
    expect(buttons("Сохранить курс")[0].disabled).toBe(true);
    await type(field("TON пришло"), "10");
    expect(text()).toContain("Курс закупки станет 293,33\u00a0₽");
    expect(text()).toContain("на кошельке ещё 5\u00a0TON по 280\u00a0₽");
    await click(buttons("Сохранить курс")[0]);
    const saved = bridge.calls.find((c) => c.command === "settings_save")?.args as { settings: { telegram: { tonRub: number; tonRubAt: number } } };
    expect(saved.settings.telegram.tonRub).toBe(293.33);
    expect(saved.settings.telegram.tonRubAt).toBeGreaterThan(0);
  });

  it("without a balance the rate is this purchase's own", async () => {
    installBridge({ telegram_balance: () => Promise.reject({ kind: "proxy", message: "нет прокси" }) });
    await render(<RateDialog coin="usdt" oldRate={90} onClose={() => undefined} />);
    await type(field("₽ отдали"), "1000");
    await type(field("USDT пришло"), "10");
    expect(text()).toContain("Баланс не получен, курс посчитан только по этой покупке");
    expect(text()).toContain("Курс закупки станет 100\u00a0₽");
  });
});

describe("lot wizard", () => {
  const rows = () => [...document.querySelectorAll("[data-product]")] as HTMLElement[];
  const row = (key: string) => rows().find((r) => r.dataset.product === key)!;
  it("raises to the market's seller price, keeps a typed comma, refuses a lot without a price and binds what it made", async () => {
    forgetCatalog();
    settingsStore.set({ settings: { withdraw: { feePercent: 0 }, telegram: { enabled: true, tonRub: 300, margin: 0, orderLimit: 30, lots: [] } } as never });
    let created: { nodeId: number; lots: { key: number; title: string; values: [string, string][] }[] } | null = null;
    const bridge = installBridge({
      telegram_prices: () => ({ ton: { premium: { 3: 4 }, star: 0.004 } }),
      zuvelo_catalog: () => [{ nodeId: 2419, gameId: 2418, game: "Telegram", region: null, name: "Звёзды" }],
      lots_mine: () => [],
      // The section's empty form: how many stars and how they are sent.
      lots_editor: () => ({
        controls: [
          { name: "fields[quantity]", label: "Количество звёзд", kind: { type: "text" } },
          {
            name: "fields[method]",
            label: "Способ получения",
            kind: {
              type: "select",
              options: [
                { value: "gift", label: "Подарком" },
                { value: "username", label: "По username" },
              ],
            },
          },
        ],
        values: [],
      }),
      // The showcase carries the section's markup of 1,2.
      lots_market: () => ({ rivals: [{ price: 84 }], markup: 1.2 }),
      lots_create: (a: { request: NonNullable<typeof created> }) => {
        created = a.request;
        return { results: a.request.lots.map((l, i) => ({ key: l.key, ok: true, offerId: 700 + i, message: null })) };
      },
      settings_save: (a: { settings: unknown }) => a.settings,
    });
    await render(<TelegramWizard onClose={() => undefined} />);
    await act(async () => {
      await flush(30);
    });
    await click(row("stars-50").querySelector('input[type="checkbox"]')!);
    await click(row("stars-100").querySelector('input[type="checkbox"]')!);
    // 50 stars cost 0,2 TON × 300\u00a0₽ = 60\u00a0₽; the market's 84\u00a0₽ for the buyer is 70\u00a0₽ for the seller.
    expect(field("Цена «50 звёзд»").value).toBe("70");
    expect(row("stars-50").textContent).toContain("покупатель платит от 84\u00a0₽");
    expect(row("stars-50").textContent).toContain("у других от 84\u00a0₽");
    await type(field("Цена «50 звёзд»"), "72,5");
    expect(field("Цена «50 звёзд»").value).toBe("72,5");
    await type(field("Цена «100 звёзд»"), "");
    expect(text()).toContain("Укажите курс TON или цену у каждого выбранного лота");
    expect(buttons("Создать и привязать · 2")[0].disabled).toBe(true);
    await type(field("Цена «100 звёзд»"), "150");
    await click(buttons("Создать и привязать · 2")[0]);
    await act(async () => {
      await flush(30);
    });
    expect(created!.nodeId).toBe(2419);
    // Every field the program's market reader asks for.
    const query = (bridge.calls.find((c) => c.command === "lots_market")?.args as { query: Record<string, unknown> }).query;
    expect(Object.keys(query).sort()).toEqual(["currency", "nodeId", "offerId", "ownPrice", "refresh", "server", "side", "title"]);
    const value = (l: { values: [string, string][] }, name: string) => l.values.find((v) => v[0] === name)?.[1];
    expect(created!.lots.map((l) => [l.title, value(l, "price"), value(l, "fields[quantity]"), value(l, "fields[method]")])).toEqual([
      ["50 звёзд Telegram по username", "72.5", "50", "username"],
      ["100 звёзд Telegram по username", "150", "100", "username"],
    ]);
    expect(bridge.calls.find((c) => c.command === "lots_editor")?.args).toEqual({ offerId: 0, nodeId: 2419 });
    expect(text()).toContain("Лотов готово и привязано: 2");
    const saved = bridge.calls.filter((c) => c.command === "settings_save").at(-1)?.args as {
      settings: { telegram: { lots: { lotId: number; stars: number }[] } };
    };
    expect(saved.settings.telegram.lots.map((l) => [l.lotId, l.stars])).toEqual([
      [700, 50],
      [701, 100],
    ]);
  });
});

describe("lot wizard with the seller's own lots", () => {
  const rows = () => [...document.querySelectorAll("[data-product]")] as HTMLElement[];
  const row = (key: string) => rows().find((r) => r.dataset.product === key)!;
  it("updates a matching own lot through its form and binds it, lists a refused update and creates the rest", async () => {
    forgetCatalog();
    settingsStore.set({ settings: { withdraw: { feePercent: 0 }, telegram: { enabled: true, tonRub: 300, margin: 0, orderLimit: 30, lots: [] } } as never });
    const own = (id: number, title: string) => ({
      id,
      nodeId: 2419,
      nodeName: "Звёзды",
      title,
      price: 80,
      currency: "₽",
      gameId: 2418,
      game: "Telegram",
      section: "Звёзды",
    });
    const STARS: Record<number, string> = { 900: "50", 901: "100" };
    const created: { nodeId: number; lots: { key: number; title: string }[] }[] = [];
    const bridge = installBridge({
      telegram_prices: () => ({ ton: { premium: { 3: 4 }, star: 0.004 } }),
      zuvelo_catalog: () => [{ nodeId: 2419, gameId: 2418, game: "Telegram", region: null, name: "Звёзды" }],
      lots_mine: () => [own(900, "Мои 50 звёзд"), own(901, "Мои 100 звёзд")],
      lots_editor: ({ offerId }: { offerId: number }) => ({
        controls: [
          { name: "fields[quantity]", label: "Количество звёзд", kind: { type: "text" } },
          {
            name: "fields[method]",
            label: "Способ получения",
            kind: {
              type: "select",
              options: [
                { value: "gift", label: "Подарком" },
                { value: "username", label: "По username" },
              ],
            },
          },
        ],
        rules: [],
        values: offerId
          ? [
              ["offer_id", String(offerId)],
              ["fields[quantity]", STARS[offerId]],
              ["fields[method]", "username"],
              ["secrets", "код"],
              ["active", "on"],
            ]
          : [],
      }),
      lots_market: () => ({ rivals: [{ price: 84 }], markup: 1.2 }),
      lots_save: ({ values }: { values: [string, string][] }) =>
        values.some(([k, v]) => k === "offer_id" && v === "901")
          ? { done: false, error: "Цена ниже допустимой", errors: [] }
          : { done: true, error: null, errors: [] },
      lots_create: (a: { request: (typeof created)[number] }) => {
        created.push(a.request);
        return { results: a.request.lots.map((l) => ({ key: l.key, ok: true, offerId: 750, message: null })) };
      },
      settings_save: (a: { settings: unknown }) => a.settings,
    });
    await render(<TelegramWizard onClose={() => undefined} />);
    await act(async () => {
      await flush(30);
    });
    expect(row("stars-50").textContent).toContain("обновим ваш лот");
    expect(row("stars-100").textContent).toContain("обновим ваш лот");
    expect(row("stars-250").textContent).not.toContain("обновим ваш лот");
    for (const key of ["stars-50", "stars-100", "stars-250"]) await click(row(key).querySelector('input[type="checkbox"]')!);
    // A matched lot keeps the seller's own title.
    expect(field("Заголовок «50 звёзд»").value).toBe("Мои 50 звёзд");
    await type(field("Цена «50 звёзд»"), "90");
    await click(buttons("Создать и привязать · 3")[0]);
    await act(async () => {
      await flush(30);
    });
    // Only the lot without a match is created.
    expect(created.map((r) => r.lots.map((l) => l.title))).toEqual([["250 звёзд Telegram по username"]]);
    const saves = bridge.calls.filter((c) => c.command === "lots_save").map((c) => Object.fromEntries((c.args as { values: [string, string][] }).values));
    expect(saves.map((v) => v.offer_id)).toEqual(["900", "901"]);
    // The wizard's title, text and price; the lot's own values stay.
    expect(saves[0]).toMatchObject({
      "fields[summary][ru]": "Мои 50 звёзд",
      price: "90",
      "fields[quantity]": "50",
      "fields[method]": "username",
      secrets: "код",
      active: "on",
    });
    expect(saves[0]["fields[desc][ru]"]).toContain("50 звёзд Telegram");
    const result = document.querySelector('[data-testid="tg-wizard-result"]')!.textContent;
    expect(result).toContain("Лотов готово и привязано: 2");
    expect(result).toContain("Мои 50 звёзд · готово");
    expect(result).toContain("Мои 100 звёзд: Цена ниже допустимой");
    const saved = bridge.calls.filter((c) => c.command === "settings_save").at(-1)?.args as { settings: { telegram: { lots: Record<string, unknown>[] } } };
    expect(saved.settings.telegram.lots).toEqual([
      { lotId: 900, title: "Мои 50 звёзд", kind: "stars", months: 0, stars: 50 },
      { lotId: 750, title: "250 звёзд Telegram по username", kind: "stars", months: 0, stars: 250 },
    ]);
  });
});

describe("buyer texts", () => {
  const chips = (label: string) => {
    const field = [...document.querySelectorAll(".buyer-text")].find((f) => f.querySelector("label")?.textContent === label);
    if (!field) throw new Error(`no text «${label}»`);
    return [...field.querySelectorAll(".placeholder-chip")].map((c) => c.textContent);
  };
  const delivery = ["{товар}", "{ник}", "{покупатель}", "{заказ}"];
  it.each([
    ["Просьба прислать ник", delivery],
    ["Zuvelo сразу при оплате", []],
    ["Сразу после оплаты", delivery],
    ["Проверка ника", ["{товар}", "{ник}", "{имя}", "{покупатель}"]],
    ["После выдачи", delivery],
    ["Ник не найден", delivery],
    ["Меньше 50 звёзд", ["{количество}", "{покупатель}", "{заказ}"]],
    ["Ждём пополнения кошелька", delivery],
    ["Возврат без пополнения", delivery],
    ["Ошибка выдачи", delivery],
  ])("«%s» offers exactly its own placeholders", async (label, want) => {
    installBridge(BASE);
    settingsStore.set({ settings: { telegram: { enabled: false, lots: [] } } as never });
    statusStores.telegram.apply({ wallet: { address: "EQabc" }, fragment: true, jobs: [] });
    await render(<TelegramSections />);
    expect(chips(label)).toEqual(want);
  });
});
