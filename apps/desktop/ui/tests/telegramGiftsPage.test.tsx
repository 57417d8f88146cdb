// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { resetPluginStores } from "../src/plugins/stores";
import { GiftsTab } from "../src/plugins/telegram/Gifts";
import { resetTelegramPage } from "../src/plugins/telegram/store";
import { forgetCatalog } from "../src/lots/catalog";
import { myLotsStore } from "../src/settings/automation/parts";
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
const click = async (el: Element) => {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
};
const settle = async () => {
  for (let i = 0; i < 5; i++)
    await act(async () => {
      await flush();
    });
};
const buttonIn = (root: ParentNode, label: string) => [...root.querySelectorAll("button")].find((b) => b.textContent?.trim() === label) as HTMLButtonElement;
const type = async (el: Element, value: string) => {
  await act(async () => {
    const input = el as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await flush();
  });
};
const choose = async (el: Element, value: string) => {
  await act(async () => {
    const select = el as HTMLSelectElement;
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await flush();
  });
};
const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush();
  });
  await settle();
};
type Rec = Record<string, unknown>;
const CATALOG = [
  { id: "rose", name: "Роза", stars: 25, convert: 21 },
  { id: "bear", name: "Мишка", stars: 15, convert: 13 },
];
const SECTIONS = [
  { nodeId: 300, gameId: 30, game: "Telegram", name: "Подарки" },
  { nodeId: 301, gameId: 30, game: "Telegram", name: "Звёзды" },
];

// The gifts side of the server: each action answers from `extra` first, then the defaults.
function bridge(extra: Record<string, (args: Rec) => unknown> = {}, market: unknown = { rivals: [] }, sections = SECTIONS) {
  const gifts: Record<string, (args: Rec) => unknown> = {
    "gifts.status": () => ({ signedIn: true, name: "Shop", jobs: [] }),
    "gifts.balance": () => ({ stars: 1000 }),
    "gifts.catalog": () => ({ gifts: CATALOG }),
    "gifts.inventory": () => ({ nfts: [] }),
    "gifts.sticker": () => ({ mime: "image/png", data: "iVBORw0KGgo=" }),
    ...extra,
  };
  return installBridge({
    tgproxy_status: () => ({ label: "1.2.3.4:1080", ip: "1.2.3.4", country: "NL", checkedAt: 1 }),
    zuvelo_catalog: () => sections,
    lots_market: () => {
      if (market instanceof Error) throw market;
      return market;
    },
    settings_save: (a: { settings: unknown }) => a.settings,
    gifts_call: (a: { name: string; args: Rec }) => gifts[a.name]?.(a.args ?? {}) ?? null,
  });
}
const giftSettings = () => (settingsStore.get().settings as { telegram: { gifts: Rec } }).telegram.gifts;

describe("gift lots bound on opening the tab", () => {
  it('a gifts-section lot naming a gift and a stars-section "N звёзд подарком" lot bind; others do not', async () => {
    bridge();
    settingsStore.set({ settings: { telegram: { lots: [], gifts: { enabled: true, lots: [] } } } as never });
    myLotsStore.replace({
      loading: false,
      error: null,
      lots: [
        { id: 11, nodeId: 300, nodeName: "", title: "Роза для любимой", price: 40, currency: "RUB", gameId: 30, game: "Telegram", section: "Подарки" },
        { id: 12, nodeId: 301, nodeName: "", title: "13 звёзд подарком", price: 30, currency: "RUB", gameId: 30, game: "Telegram", section: "Звёзды" },
        { id: 13, nodeId: 301, nodeName: "", title: "14 звёзд подарком", price: 30, currency: "RUB", gameId: 30, game: "Telegram", section: "Звёзды" },
        { id: 14, nodeId: 300, nodeName: "", title: "Что-то ещё", price: 30, currency: "RUB", gameId: 30, game: "Telegram", section: "Подарки" },
      ],
    });
    await render(<GiftsTab member={false} />);
    expect((giftSettings().lots as Rec[]).map((l) => [l.lotId, l.giftId])).toEqual([
      [11, "rose"],
      [12, "bear"],
    ]);
    expect(toastStore.get().items.filter((t) => t.title === "Лот привязан")).toHaveLength(2);
    expect(text()).toContain("Лот #12");
  });

  it("a member's tab binds nothing", async () => {
    const b = bridge();
    settingsStore.set({ settings: { telegram: { gifts: { lots: [] } } } as never });
    myLotsStore.replace({
      loading: false,
      error: null,
      lots: [{ id: 11, nodeId: 300, nodeName: "", title: "Роза", price: 40, currency: "RUB", gameId: 30, game: "Telegram", section: "Подарки" }],
    });
    await render(<GiftsTab member={true} />);
    expect(b.calls.some((c) => c.command === "settings_save")).toBe(false);
  });
});

describe("the gift dialog's market", () => {
  const open = async (market: unknown, sections = SECTIONS) => {
    const b = bridge({}, market, sections);
    settingsStore.set({ settings: { telegram: { gifts: { lots: [] } } } as never });
    myLotsStore.replace({ loading: false, error: null, lots: [] });
    await render(<GiftsTab member={false} />);
    const card = [...document.querySelectorAll('[data-testid="gifts-catalog"] button')].find((x) => x.textContent?.includes("Роза"))!;
    await click(card);
    await settle();
    return b;
  };
  it("shows how many similar lots the gifts section has and the cheapest", async () => {
    const b = await open({ rivals: [{ price: 55 }, { price: 39.9 }, { price: 80 }] });
    expect(document.querySelector('[data-testid="gift-market"]')?.textContent).toBe("На Zuvelo похожих лотов: 3 · самый дешёвый 39,90\u00a0₽");
    const query = (b.calls.find((c) => c.command === "lots_market")?.args as { query: Rec }).query;
    expect([query.nodeId, query.title, query.refresh]).toEqual([300, "Роза", false]);
  });
  it("says so when there are none or the market failed", async () => {
    await open({ rivals: [] });
    expect(document.querySelector('[data-testid="gift-market"]')?.textContent).toBe("Похожих лотов на Zuvelo нет");
    await act(async () => dom.root.render(null));
    await open(new Error("timeout"));
    expect(document.querySelector('[data-testid="gift-market"]')?.textContent).toBe("Рынок Zuvelo не загрузился");
    await act(async () => dom.root.render(null));
    forgetCatalog();
    const b = await open({ rivals: [{ price: 10 }] }, SECTIONS.slice(1));
    expect(document.querySelector('[data-testid="gift-market"]')?.textContent).toBe("Раздела Telegram → Подарки нет в каталоге Zuvelo");
    expect(b.calls.some((c) => c.command === "lots_market")).toBe(false);
    forgetCatalog();
  });
});

describe("the NFT dialog puts a NFT up for sale", () => {
  const nowS = () => Math.floor(Date.now() / 1000);
  const open = async (canTransferAt: number | null, offerId: number | null, lots: Rec[] = []) => {
    const b = bridge({
      "gifts.inventory": () => ({ nfts: [{ slug: "cap-7", name: "Кепка #7", model: "Синяя", transferStars: 25, canTransferAt }] }),
      "gifts.nft_value": () => ({ min: 900 }),
    });
    const created: Rec[] = [];
    b.handlers.lots_create = (a: { request: Rec }) => {
      created.push(a.request);
      return { results: [{ ok: true, offerId }] };
    };
    settingsStore.set({ settings: { telegram: { gifts: { lots: [{ lotId: 41, giftId: "rose" }], nfts: [] } } } as never });
    myLotsStore.replace({ loading: false, error: null, lots: lots as never });
    await render(<GiftsTab member={false} />);
    const card = [...document.querySelectorAll("button")].find((x) => x.textContent?.includes("Кепка #7"))!;
    await click(card);
    await settle();
    const dialog = document.querySelector('[data-testid="nft-dialog"]')!.closest('[role="dialog"]')!;
    await type(dialog.querySelector('[aria-label="Цена лота"]')!, "1500");
    await type(dialog.querySelector('[aria-label="Себестоимость"]')!, "700");
    return { dialog, created };
  };
  const values = (request: Rec) => new Map((request.lots as { values: [string, string][] }[])[0].values);

  it("a transferable NFT goes up switched on and is bound with its cost", async () => {
    const { dialog, created } = await open(nowS() - 60, 77);
    await click(buttonIn(dialog, "Выставить на Zuvelo"));
    await settle();
    expect(created).toHaveLength(1);
    expect([created[0].nodeId, values(created[0]).get("active"), values(created[0]).get("price")]).toEqual([300, "on", "1500"]);
    expect(dialog.querySelector('[data-testid="nft-result"]')?.textContent).toBe("NFT выставлен на Zuvelo");
    expect(giftSettings().nfts).toEqual([{ lotId: 77, slug: "cap-7", name: "Кепка #7", transferStars: 25, cost: 700 }]);
  });

  it("a NFT Telegram locks is put up switched off, with the date to switch it on", async () => {
    const { dialog, created } = await open(nowS() + 3 * 86400, 78);
    await click(buttonIn(dialog, "Выставить на Zuvelo"));
    await settle();
    expect(values(created[0]).get("active")).toBe("");
    expect(dialog.querySelector('[data-testid="nft-result"]')?.textContent).toMatch(/^Лот создан выключеннымВключите его после \d/);
  });

  it("a lot without a number asks to bind by hand; binding takes only a free gifts-section lot", async () => {
    const lots = [
      { id: 41, nodeId: 300, title: "Роза", game: "Telegram", section: "Подарки" },
      { id: 42, nodeId: 300, title: "Кепка", game: "Telegram", section: "Подарки" },
      { id: 43, nodeId: 301, title: "100 звёзд", game: "Telegram", section: "Звёзды" },
    ];
    const { dialog } = await open(null, null, lots);
    await click(buttonIn(dialog, "Выставить на Zuvelo"));
    await settle();
    expect(dialog.querySelector('[data-testid="nft-result"]')?.textContent).toBe(
      "Лот создан, но его номер не нашёлсяПривяжите его к NFT вручную в этом же окне",
    );
    expect(giftSettings().nfts).toEqual([]);
    const select = dialog.querySelector('[aria-label="Лот для NFT"]') as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["", "42"]);
    await choose(select, "42");
    await click(buttonIn(dialog, "Привязать"));
    await settle();
    expect(giftSettings().nfts).toEqual([{ lotId: 42, slug: "cap-7", name: "Кепка #7", transferStars: 25, cost: 700 }]);
  });
});

describe("gift pictures", () => {
  it("each gift's picture is asked once, one request at a time; a failed one shows the star", async () => {
    let open = 0;
    let most = 0;
    const b = bridge({
      "gifts.sticker": async (a) => {
        open += 1;
        most = Math.max(most, open);
        await Promise.resolve();
        open -= 1;
        if (a.giftId === "bear") throw new Error("no sticker");
        return { mime: "application/x-tgsticker", data: "H4sI", thumb: { mime: "image/webp", data: "UklGRg==" } };
      },
    });
    settingsStore.set({ settings: { telegram: { gifts: { lots: [] } } } as never });
    myLotsStore.replace({ loading: false, error: null, lots: [] });
    await render(<GiftsTab member={false} />);
    const cards = [...document.querySelectorAll('[data-testid="gifts-catalog"] button')];
    const rose = cards.find((x) => x.textContent?.includes("Роза"))!;
    const bear = cards.find((x) => x.textContent?.includes("Мишка"))!;
    expect(rose.querySelector("img")?.getAttribute("src")).toBe("data:image/webp;base64,UklGRg==");
    expect(rose.querySelector("img")?.getAttribute("data-animated")).toBe("still");
    expect(bear.querySelector("img")).toBeNull();
    expect(bear.querySelector(".tg-gift-none")).not.toBeNull();
    await click(rose);
    await settle();
    expect(document.querySelector('[data-testid="gift-dialog"] img')?.getAttribute("alt")).toBe("Роза");
    const asked = b.calls
      .filter((c) => c.command === "gifts_call" && (c.args as { name: string }).name === "gifts.sticker")
      .map((c) => (c.args as { args: Rec }).args.giftId);
    expect(asked).toEqual(["rose", "bear"]);
    expect(most).toBe(1);
  });
});

describe("gift sends", () => {
  const JOBS = [
    { orderId: "G1", status: "sending", product: "Роза", count: 3, sent: 1, createdAt: 5 },
    { orderId: "G2", status: "failed", product: "Мишка", note: "Получатель закрыл подарки", createdAt: 4 },
    { orderId: "G3", status: "unconfirmed", product: "Торт", note: "Связь оборвалась при оплате", createdAt: 3 },
    { orderId: "G4", status: "weird_state", product: "Роза", createdAt: 2 },
  ];
  const row = (id: string) => document.querySelector(`[aria-label="Отправки"] [data-order="${id}"]`) as HTMLElement;

  it("show their badges, coloured notes and a spinner while sending, and answer through the gift calls", async () => {
    let resolved: Rec | null = null;
    bridge({
      "gifts.status": () => ({ signedIn: true, name: "Shop", jobs: JOBS }),
      "gifts.resolve": (args) => ((resolved = args), { signedIn: true, name: "Shop", jobs: JOBS.filter((j) => j.orderId !== "G3") }),
    });
    settingsStore.set({ settings: { telegram: { lots: [], gifts: { enabled: true, lots: [] } } } as never });
    myLotsStore.replace({ loading: false, error: null, lots: [] });
    await render(<GiftsTab member={false} />);
    expect(row("G1").querySelector(".pl-badge")?.textContent).toBe("Отправляем");
    expect(row("G1").querySelector(".pl-spinner")).not.toBeNull();
    expect(row("G1").textContent).toContain("Роза · 1 из 3");
    expect(row("G2").querySelector(".pl-job-note")?.className).toContain("bad");
    expect(row("G3").querySelector(".pl-job-note")?.className).toContain("warn");
    expect(row("G4").querySelector(".pl-badge")?.textContent).toBe("Статус неизвестен");
    await click(buttonIn(row("G3"), "Дошёл"));
    expect(resolved).toEqual({ orderId: "G3", delivered: true });
    expect(row("G3")).toBeNull();
  });
});
