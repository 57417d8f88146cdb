// @vitest-environment jsdom
// Each plugin page's switch follows the catalogue's rule: a team member reads the owner's
// settings without changing them, and a plugin that is off stays off while the catalogue
// names what it still needs.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import PluginsPage from "../src/pages/PluginsPage";
import { FoxSections } from "../src/plugins/fox/FoxPage";
import { PromoSections } from "../src/plugins/promo/PromoPage";
import { RentSections } from "../src/plugins/rent/RentSections";
import { SmmSections } from "../src/plugins/smm/SmmPage";
import { SteamSections } from "../src/plugins/steam/SteamPage";
import { resetPluginStores, statusStores } from "../src/plugins/stores";
import { TelegramSections } from "../src/plugins/telegram/TelegramPage";
import { resetTelegramPage } from "../src/plugins/telegram/store";
import { TopupSections } from "../src/plugins/topup/TopupPage";
import { TradeSections } from "../src/plugins/trade/TradePage";
import { GiftDialog } from "../src/plugins/telegram/GiftDialog";
import { NftDialog } from "../src/plugins/telegram/NftDialog";
import { myLotsStore } from "../src/settings/automation/parts";
import { forgetCatalog } from "../src/lots/catalog";
import { navStore } from "../src/stores/nav";
import { proxyStore } from "../src/stores/proxy";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
  resetTelegramPage();
  myLotsStore.replace({ lots: [], loading: false, error: null });
});
afterEach(() => {
  act(() => proxyStore.replace({ view: null, checking: false }));
  navStore.set({ page: "home", plugin: null });
});
const dom = domHost();

const QUIET = {
  tgproxy_status: () => ({}),
  lots_mine: () => [],
  gifts_call: () => ({ signedIn: false, jobs: [] }),
  telegram_balance: () => ({ address: "EQabc", balance: 1 }),
  rent_balance: () => null,
  rent_products: () => [],
  books_view: () => ({ deals: [] }),
  smm_services: () => [],
  smm_balance: () => null,
  trade_inventory: () => ({ items: [] }),
  accounts_history: () => ({ batches: [], known: 0 }),
  zuvelo_catalog: () => [],
  automation_status: () => ({}),
  automation_journal: () => [],
  promo_peek: () => ({ exists: true, total: 0, hidden: 0, mineVisible: false, mineHidden: false, messages: [] }),
  topup_catalog: () => [],
  fox_catalog: () => [],
  skins_key: () => ({ key: false }),
  cloud_overview: () => ({ connected: true, overview: null, error: null, checkedAt: null }),
  telegram_status: () => ({}),
  trade_status: () => ({}),
  smm_status: () => ({}),
  topup_status: () => ({}),
  fox_status: () => ({}),
  rent_status: () => ({}),
};

type Case = [who: "owner" | "member", on: boolean, ready: boolean, disabled: boolean];
// One step either side of each rule: off and ready, off and not ready, on and not ready (it
// can always be switched off), and a member with everything ready.
const CASES: Case[] = [
  ["owner", false, true, false],
  ["owner", false, false, true],
  ["owner", true, false, false],
  ["member", true, true, true],
  ["member", false, true, true],
];
// Pages whose switch shows only once the prerequisite is there have no "not ready" case.
const READY_ONLY = CASES.filter(([, , ready]) => ready);

interface Page {
  name: string;
  switchLabel: string;
  section: string;
  extra?: Record<string, unknown>;
  status?: (ready: boolean) => void;
  render: () => React.ReactNode;
  cases: Case[];
}

const PAGES: Page[] = [
  {
    name: "Telegram",
    switchLabel: "Автовыдача",
    section: "telegram",
    status: (ready) =>
      statusStores.telegram.apply(ready ? { wallet: { address: "EQabc" }, fragment: true, jobs: [] } : { wallet: null, fragment: false, jobs: [] }),
    render: () => <TelegramSections />,
    cases: CASES,
  },
  {
    name: "rental",
    switchLabel: "Аренда Steam",
    section: "rent",
    status: (ready) => statusStores.rent.apply({ key: ready ? "renter" : null, jobs: [], paused: [], credits: [] }),
    render: () => <RentSections />,
    cases: CASES,
  },
  {
    name: "top-up",
    switchLabel: "Автовыдача",
    section: "topup",
    status: (ready) => statusStores.topup.apply({ connected: ready, jobs: [] }),
    render: () => <TopupSections />,
    cases: CASES,
  },
  {
    name: "goods",
    switchLabel: "Автовыдача",
    section: "fox",
    status: (ready) => statusStores.fox.apply({ connected: ready, jobs: [] }),
    render: () => <FoxSections />,
    cases: CASES,
  },
  {
    name: "SMM",
    switchLabel: "Автозапуск заказов",
    section: "smm",
    status: (ready) => statusStores.smm.apply({ connected: ready, balance: null, jobs: [] }),
    render: () => <SmmSections />,
    cases: CASES,
  },
  {
    name: "Steam trade",
    switchLabel: "Автовыдача скинов",
    section: "trade",
    status: () => statusStores.vodozivu.apply({ connected: true, account: { login: "seller_01" }, jobs: [] }),
    render: () => <TradeSections />,
    cases: READY_ONLY,
  },
  {
    name: "buyback",
    switchLabel: "Рассылка объявлений",
    section: "promo",
    extra: {},
    render: () => <PromoSections />,
    cases: CASES,
  },
  { name: "Steam accounts", switchLabel: "Помощник в редакторе лотов", section: "steam", render: () => <SteamSections />, cases: READY_ONLY },
];

const setWho = (who: "owner" | "member") =>
  act(() => proxyStore.replace({ view: (who === "member" ? { member: true } : { member: false }) as never, checking: false }));

describe.each(PAGES)("the $name page's switch", (page) => {
  it.each(page.cases)("%s, on %s, ready %s: disabled %s", async (who, on, ready, disabled) => {
    installBridge(QUIET);
    setWho(who);
    const promo =
      page.section === "promo"
        ? { chats: ready ? [{ id: 1, gameId: 10, game: "Rust", texts: ["Скупаю ресурсы"], intervalMinutes: 60, enabled: true }] : [] }
        : {};
    settingsStore.set({ settings: { [page.section]: { enabled: on, lots: [], ...promo } } as never });
    act(() => page.status?.(ready));
    await act(async () => {
      dom.root.render(page.render());
      await flush(20);
    });
    const control = document.querySelector(`[role="switch"][aria-label="${page.switchLabel}"]`) as HTMLButtonElement | null;
    expect(control, `no switch «${page.switchLabel}»`).not.toBeNull();
    expect(control!.disabled).toBe(disabled);
  });
});

describe("the catalogue's switches", () => {
  it.each([
    ["owner", false],
    ["member", true],
  ] as const)("the switch of an owner or a member (%s) is disabled: %s", async (who, disabled) => {
    installBridge({ ...QUIET, smm_status: () => ({ connected: true, jobs: [] }) });
    setWho(who);
    settingsStore.set({ settings: { smm: { enabled: false, lots: [] } } as never });
    act(() => statusStores.smm.apply({ connected: true, jobs: [] }));
    navStore.set({ page: "plugins", plugin: null });
    await act(async () => {
      dom.root.render(<PluginsPage />);
      await flush(20);
    });
    const control = document.querySelector('[role="switch"][aria-label="Плагин «Накрутка в соцсетях» включён"]') as HTMLButtonElement;
    expect(control.disabled).toBe(disabled);
  });
});

// What a member can still press or type in: only what reads, moves around or closes.
const enabledControls = (root: ParentNode) =>
  [...root.querySelectorAll("button, input, select, textarea")]
    .filter((el) => !(el as HTMLInputElement).disabled && (el as HTMLInputElement).type !== "hidden")
    .map(
      (el) =>
        el.getAttribute("aria-label") ||
        (el as HTMLInputElement).labels?.[0]?.textContent?.trim() ||
        el.textContent?.trim() ||
        el.getAttribute("placeholder") ||
        el.tagName,
    );

const typeInto = async (el: Element, value: string) =>
  act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    await flush(20);
  });
const press = async (root: ParentNode, label: string) => {
  const b = [...root.querySelectorAll("button")].find((x) => x.textContent?.trim() === label || x.getAttribute("aria-label") === label);
  if (!b) throw new Error(`no button «${label}»`);
  await act(async () => {
    b.click();
    await flush(20);
  });
};

describe("a member's writing controls", () => {
  const GIFT_LOT = {
    id: 77,
    nodeId: 3001,
    nodeName: "",
    gameId: 1,
    title: "Роза — подарок Telegram",
    price: 50,
    currency: "₽",
    game: "Telegram",
    section: "Подарки",
    active: true,
  };
  const bridgeFor = () =>
    installBridge({
      ...QUIET,
      lots_mine: () => [GIFT_LOT],
      lots_market: () => ({ offers: [] }),
      zuvelo_catalog: () => [
        { nodeId: 3001, gameId: 1, game: "Telegram", name: "Подарки" },
        { nodeId: 2002, gameId: 730, game: "Counter-Strike 2", name: "Аккаунты" },
      ],
      gifts_call: ({ name }: { name: string }) =>
        name === "gifts.check" ? { ok: true, canReceive: true, name: "Покупатель", username: "buyer" } : name === "gifts.nft_value" ? { min: 900 } : null,
      accounts_history: () => ({
        batches: [
          {
            at: 1_765_000_000,
            nodeId: 2001,
            game: "Steam",
            section: "Аккаунты с играми",
            accounts: 3,
            failed: 0,
            lots: [{ offerId: 9001, title: "Аккаунт", accounts: 3, appended: false }],
          },
        ],
        known: 3,
      }),
    });
  const open = async (node: React.ReactNode, who: "owner" | "member") => {
    bridgeFor();
    forgetCatalog();
    myLotsStore.replace({ lots: [GIFT_LOT], loading: false, error: null });
    setWho(who);
    settingsStore.set({
      settings: {
        telegram: { enabled: true, lots: [], gifts: { lots: [], nfts: [] } },
        steam: {
          enabled: true,
          sections: [{ nodeId: 2001, gameId: 1, game: "Steam", name: "Аккаунты с играми", titleRu: "Аккаунт", titleEn: "", price: 100, fields: {} }],
        },
      } as never,
    });
    await act(async () => {
      dom.root.render(node);
      await flush(30);
    });
  };
  const dialog = () => document.querySelector('[role="dialog"]')!;

  it.each([
    ["owner", true],
    ["member", false],
  ] as const)("the gift dialog, as %s, creates, binds and gives: %s", async (who, writes) => {
    await open(<GiftDialog gift={{ id: "g1", name: "Роза", stars: 25 }} starRub={1.25} onClose={() => undefined} />, who);
    await typeInto(dialog().querySelector('[aria-label="Ник получателя"]')!, "buyer");
    await press(dialog(), "Проверить");
    const fresh = enabledControls(dialog());
    expect(fresh.includes("Подарить")).toBe(writes);
    expect(fresh.includes("Цена за штуку")).toBe(writes);
    expect(fresh.includes("Наличие")).toBe(writes);
    await press(dialog(), "Готовый лот");
    const bind = enabledControls(dialog());
    expect(bind.includes("Выберите лот")).toBe(writes);
    if (!writes) expect(bind.sort()).toEqual(["Закрыть", "Готовый лот", "Новый лот", "Ник получателя", "Проверить"].sort());
  });

  it("the gift dialog's «Создать лот» for a member creates nothing", async () => {
    await open(<GiftDialog gift={{ id: "g1", name: "Роза", stars: 25 }} starRub={1.25} onClose={() => undefined} />, "member");
    await typeInto(dialog().querySelector('[aria-label="Цена за штуку"]')!, "100");
    const create = [...dialog().querySelectorAll("button")].find((b) => b.textContent?.trim() === "Создать лот") as HTMLButtonElement | undefined;
    expect(!create || create.disabled).toBe(true);
  });

  it.each([
    ["owner", true],
    ["member", false],
  ] as const)("the NFT dialog, as %s, puts the NFT up and binds: %s", async (who, writes) => {
    await open(<NftDialog nft={{ slug: "rose-1", name: "Роза #1", transferStars: 25 }} starRub={1.25} fee={3} onClose={() => undefined} />, who);
    const controls = enabledControls(dialog());
    expect(controls.includes("Лот для NFT")).toBe(writes);
    expect(controls.includes("Цена лота")).toBe(writes);
    if (!writes) expect(controls.sort()).toEqual(["Закрыть", "Закрыть"].sort());
  });

  it.each([
    ["owner", true],
    ["member", false],
  ] as const)("the Steam-accounts page, as %s, changes its settings: %s", async (who, writes) => {
    await open(<SteamSections />, who);
    const controls = enabledControls(document.body);
    for (const label of [
      "Выгрузить аккаунты",
      "Выгрузить",
      "Шаблон",
      "Добавить раздел",
      "Строка автовыдачи",
      "Сообщение покупателю после оплаты",
      "То же на английском",
      "Забыть",
      "Counter-Strike 2 · Аккаунты",
    ])
      expect([label, controls.includes(label)]).toEqual([label, writes]);
    if (!writes) expect(controls).toEqual(["Открыть на Zuvelo"]);
  });
});
