// @vitest-environment jsdom
// Empty and failed states of the plugin pages: each says what happened in words.
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { LotBinding } from "../src/plugins/parts/LotBinding";
import { BindingDialog } from "../src/plugins/rent/RentBinding";
import { resetPluginStores, statusStores } from "../src/plugins/stores";
import { Inventory } from "../src/plugins/trade/Inventory";
import { TradeSections } from "../src/plugins/trade/TradePage";
import { myLotsStore, type MyLot } from "../src/settings/automation/parts";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
  myLotsStore.replace({ lots: null, loading: false, error: null });
});
const dom = domHost();

const text = () => document.body.textContent ?? "";
const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush(20);
  });
};
const lot = (over: Partial<MyLot>): MyLot => ({
  id: 5,
  nodeId: 70,
  nodeName: "",
  title: "",
  price: 100,
  currency: "RUB",
  gameId: 1,
  game: "Steam",
  section: "Пополнение баланса",
  ...over,
});

describe("trade inventory", () => {
  it.each([
    ["an answer without items", null, false, null, 1_700_000_000, "В инвентаре CS2 пусто"],
    ["an empty list", [], false, null, 1_700_000_000, "В инвентаре CS2 пусто"],
    ["a load under way", null, true, null, null, "Загружаем инвентарь…"],
    ["a failed load", null, false, "нет связи", null, "Инвентарь не загрузился: нет связи"],
  ])("%s says so", async (_name, items, loading, error, updatedAt, want) => {
    settingsStore.set({ settings: { trade: { lots: [] } } as never });
    await render(
      <Inventory items={items} loading={loading} error={error} updatedAt={updatedAt} member={false} onReload={() => undefined} onCreate={() => undefined} />,
    );
    expect(text()).toContain(want);
  });
});

describe("trade page that failed to load", () => {
  it("the sentence and «Повторить» are apart", async () => {
    installBridge({ trade_status: () => Promise.reject({ kind: "network", message: "нет связи" }), trade_inventory: () => null });
    settingsStore.set({ settings: { trade: { enabled: true, lots: [] } } as never });
    await act(async () => {
      await statusStores.vodozivu.refresh().catch(() => undefined);
    });
    await render(<TradeSections />);
    const sentence = document.querySelector('[data-testid="trade-sentence"]')!;
    expect(sentence.textContent).toBe("Не получилось загрузить VodoZivu");
    expect(sentence.querySelector("button")).toBeNull();
    expect([...document.querySelectorAll("button")].some((b) => b.textContent === "Повторить")).toBe(true);
  });
});

describe("binding dialogs", () => {
  it("a lot without a title is named by its number", async () => {
    installBridge({ lots_mine: () => [lot({ title: "  " })] });
    settingsStore.set({ settings: { topup: { lots: [] } } as never });
    myLotsStore.replace({ lots: [lot({ title: "  " })], loading: false, error: null });
    await render(<LotBinding id="topup" items={[]} binding={() => ({})} onClose={() => undefined} />);
    const row = document.querySelector('[aria-label="Ваши лоты"] li .grow')!;
    expect(row.textContent).toBe("Лот #5 · не привязан");
  });

  it("the rental binding without rental lots says there are none", async () => {
    installBridge({ lots_mine: () => [lot({ title: "Пополнение Steam" })], rent_products: () => [] });
    settingsStore.set({ settings: { rent: { lots: [] } } as never });
    myLotsStore.replace({ lots: [lot({ title: "Пополнение Steam" })], loading: false, error: null });
    await render(<BindingDialog onClose={() => undefined} />);
    expect(document.querySelector('[data-testid="rent-bind-empty"]')?.textContent).toContain("В разделах аренды у вас пока нет лотов");
    expect(document.querySelector('select[aria-label="Лот"]')).toBeNull();
  });
});
