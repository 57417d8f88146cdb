// @vitest-environment jsdom
// The plugin pages' buttons that open a page in the browser: the browser takes a moment to
// come up, so a second press meanwhile must not open a second tab.
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { forgetCatalog } from "../src/lots/catalog";
import { forgetOpens } from "../src/plugins/parts/openOnce";
import { SupplierSection } from "../src/plugins/parts/Supplier";
import { PromoSections } from "../src/plugins/promo/PromoPage";
import { SkinsSections } from "../src/plugins/skins/SkinsPage";
import { Connected as SmmConnected, KeyForm as SmmKeyForm } from "../src/plugins/smm/Connection";
import { Lots as SmmLots } from "../src/plugins/smm/Lots";
import { SteamSections } from "../src/plugins/steam/SteamPage";
import { UploadCreateStep } from "../src/plugins/steam/UploadResultSteps";
import type { UploadRun } from "../src/plugins/steam/useUploadRun";
import { resetPluginStores, skinsKeyStore } from "../src/plugins/stores";
import { SignIn as GiftsSignIn } from "../src/plugins/telegram/GiftsSignIn";
import { tgProxyStore } from "../src/plugins/telegram/ProxyCard";
import { BoundTradeLots } from "../src/plugins/trade/Lots";
import { myLotsStore } from "../src/settings/automation/parts";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { invoke } from "../src/ipc/invoke";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
  forgetOpens();
  forgetCatalog();
  myLotsStore.replace({ lots: [], loading: false, error: null });
  tgProxyStore.replace({ view: null });
});
const dom = domHost();

const OPENS = ["open_zuvelo", "skins_open", "gifts_open_apps", "fox_open", "smm_open"];

const supplier = (connected: boolean) => (
  <SupplierSection
    plugin="fox"
    view={{ connected, balance: 10 }}
    member={false}
    currency="RUB"
    fields={[{ name: "key", label: "Ключ" }]}
    connect={async () => null}
    balance={async () => null}
    forget={async () => null}
    open={() => invoke("fox_open")}
    openLabel="Открыть бота поставщика"
    siteLabel="Бот поставщика"
    balanceNote=""
    note=""
  />
);

const render = async (node: React.ReactNode) =>
  act(async () => {
    dom.root.render(node);
    await flush(30);
  });
const button = (label: string) => {
  const b = [...document.querySelectorAll("button")].find((x) => x.textContent?.trim() === label || x.getAttribute("aria-label") === label);
  if (!b) throw new Error(`no button «${label}»`);
  return b as HTMLButtonElement;
};
const press = (label: string) =>
  act(async () => {
    button(label).click();
    await flush(30);
  });
const typeInto = (el: Element, value: string) =>
  act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    await flush(10);
  });

const BATCH = { at: 1_765_000_000, nodeId: 2001, game: "Steam", section: "Аккаунты с играми", accounts: 3, failed: 0 };

interface Case {
  name: string;
  label: string;
  command: string;
  args: unknown;
  show: () => Promise<void>;
}

const CASES: Case[] = [
  {
    name: "the buyback chat's «Открыть на Zuvelo»",
    label: "Открыть на Zuvelo",
    command: "open_zuvelo",
    args: { path: "/chat/?node=game-10" },
    show: async () => {
      settingsStore.set({
        settings: { promo: { enabled: true, chats: [{ id: 1, gameId: 10, game: "Rust", texts: ["Скупаю"], intervalMinutes: 60, enabled: true }] } } as never,
      });
      await render(<PromoSections />);
    },
  },
  {
    name: "the trade lot's «Открыть на Zuvelo»",
    label: "Открыть на Zuvelo",
    command: "open_zuvelo",
    args: { path: "lots/offerEdit?offer=9100" },
    show: async () => {
      settingsStore.set({
        settings: { trade: { lots: [{ lotId: 9100, nodeId: 1906, title: "AK-47", name: "AK-47 | Redline (Field-Tested)", assets: [] }] } } as never,
      });
      await render(<BoundTradeLots items={[]} member={false} />);
    },
  },
  {
    name: "the skin's «Открыть на CSGO.com»",
    label: "Открыть на CSGO.com",
    command: "skins_open",
    args: { name: "AWP | Asiimov (Field-Tested)" },
    show: async () => {
      skinsKeyStore.set({ key: { key: true } as never });
      await render(<SkinsSections />);
      await typeInto(document.querySelector('[aria-label="Название скина"]')!, "asiimov");
      await press("Найти");
      await press("Открыть AWP | Asiimov (Field-Tested)");
    },
  },
  {
    name: "the upload batch's «Открыть на Zuvelo»",
    label: "Открыть на Zuvelo",
    command: "open_zuvelo",
    args: { path: "lots/offer?id=9001" },
    show: async () => {
      settingsStore.set({ settings: { steam: { sections: [] } } as never });
      await render(<SteamSections />);
    },
  },
  {
    name: "the finished upload's «На Zuvelo»",
    label: "На Zuvelo",
    command: "open_zuvelo",
    args: { path: "lots/offer?id=9001" },
    show: async () => {
      const run = { results: new Map(), running: false, stopped: false, sent: [], left: 0, firstOffer: 9001, failedCount: 0 } as unknown as UploadRun;
      await render(<UploadCreateStep run={run} plan={null} />);
    },
  },
  {
    name: "the gifts sign-in's «Открыть my.telegram.org»",
    label: "Открыть my.telegram.org",
    command: "gifts_open_apps",
    args: {},
    show: async () => {
      tgProxyStore.replace({ view: { label: "socks5://proxy" } as never });
      await render(<GiftsSignIn onClose={() => undefined} />);
    },
  },
  {
    name: "the SMM lot's «Открыть на Zuvelo»",
    label: "Открыть на Zuvelo",
    command: "open_zuvelo",
    args: { path: "lots/offer?id=555" },
    show: async () => {
      const settings = { smm: { lots: [{ lotId: 555, title: "Подписчики Telegram", service: 1, quantity: 1000 }] } } as never;
      settingsStore.set({ settings });
      await render(<SmmLots settings={settings} services={null} member={false} onCatalogue={() => undefined} onBind={() => undefined} />);
    },
  },
  ...[true, false].map((connected) => ({
    name: `the supplier's site, ${connected ? "connected" : "to connect"}`,
    label: connected ? "Открыть бота поставщика" : "Бот поставщика",
    command: "fox_open",
    args: {},
    show: () => render(supplier(connected)),
  })),
  {
    name: "the Twiboost top-up page",
    label: "Пополнить",
    command: "smm_open",
    args: { page: "topup" },
    show: () => render(<SmmConnected view={{ connected: true, balance: 5 }} member={false} />),
  },
  {
    name: "the Twiboost key page",
    label: "Где взять ключ",
    command: "smm_open",
    args: { page: "api" },
    show: () => render(<SmmKeyForm />),
  },
];

describe("open buttons of the plugin pages", () => {
  it.each(CASES)("$name pressed twice opens one page", async ({ label, command, args, show }) => {
    const bridge = installBridge({
      open_zuvelo: () => null,
      skins_open: () => null,
      gifts_open_apps: () => null,
      fox_open: () => null,
      smm_open: () => null,
      promo_peek: () => ({ exists: true, total: 0, hidden: 0, mineVisible: false, mineHidden: false, messages: [] }),
      automation_status: () => ({}),
      skins_search: () => ({ items: [{ name: "AWP | Asiimov (Field-Tested)", price: 61.2, offers: 3 }] }),
      skins_quote: ({ name }: { name: string }) => ({ name, buyNow: 61.2, offers: 3 }),
      accounts_history: () => ({ batches: [{ ...BATCH, lots: [{ offerId: 9001, title: "Аккаунт", accounts: 3, appended: false }] }], known: 0 }),
      zuvelo_catalog: () => [],
      lots_mine: () => [],
    });
    await show();
    await press(label);
    await press(label);
    const opens = bridge.calls.filter((c) => OPENS.includes(c.command));
    expect(opens).toEqual([{ command, args }]);
  });
});
