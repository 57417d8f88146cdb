// @vitest-environment jsdom
// "Обновить картинку" on a bound skin lot: the picture is drawn on a canvas, which jsdom has
// not, so the drawing is replaced and the test follows what reaches the marketplace.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Settings } from "../src/lib/types";
import { resetPluginStores } from "../src/plugins/stores";
import { BoundTradeLots } from "../src/plugins/trade/Lots";
import { inventoryItem, type InventoryItem } from "../src/plugins/trade/model";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import { domHost, flush, installBridge } from "./helpers";

const drawn: string[] = [];
vi.mock("../src/plugins/trade/picture", async (original) => ({
  ...(await original<typeof import("../src/plugins/trade/picture")>()),
  composePicture: async (item: InventoryItem) => {
    drawn.push(item.assetId);
    return new Blob([`png of ${item.assetId}`], { type: "image/png" });
  },
}));

beforeEach(() => {
  resetSettingsStore();
  resetPluginStores();
  toastStore.replace({ items: [] });
  drawn.length = 0;
});
const dom = domHost();

const act2 = async (fn: () => void) => {
  await act(async () => {
    fn();
    await flush(30);
  });
};
const rowOf = (lotId: number) => document.querySelector(`[data-lot="${lotId}"]`)!;
const pictureButton = (lotId: number) => [...rowOf(lotId).querySelectorAll("button")].find((b) => b.textContent === "Обновить картинку") as HTMLButtonElement;
const toasts = () => toastStore.get().items.map((t) => [t.title, t.description ?? ""]);

const ITEMS = [
  inventoryItem({ assetId: "11", classId: "7", name: "AK-47 | Redline (Field-Tested)", label: "AK-47 | Красная линия" })!,
  inventoryItem({ assetId: "12", classId: "7", name: "AK-47 | Redline (Field-Tested)", label: "AK-47 | Красная линия", stickers: ["Crown (Foil)"] })!,
];
const LOTS = [
  { lotId: 501, nodeId: 1906, title: "АК с короной", name: "AK-47 | Redline (Field-Tested)", label: "AK-47 | Красная линия", classId: "7", assets: ["12"] },
  { lotId: 502, nodeId: 1906, title: "AWP Азимов", name: "AWP | Asiimov (Field-Tested)", label: "AWP | Азимов", classId: "9", assets: [] },
];
const FORM = {
  offerId: 501,
  nodeId: 1906,
  currency: "₽",
  stock: 1,
  values: [
    ["csrf_token", "t0k"],
    ["offer_id", "501"],
    ["fields[summary][ru]", "АК с короной"],
    ["fields[images]", "old-1,old-2"],
    ["price", "450"],
  ],
  rules: [],
  controls: [],
  images: [],
  uploadLimit: 5,
};

async function show(handlers: Record<string, (args: any, raw?: any) => unknown>) {
  const bridge = installBridge({ lots_editor: () => FORM, ...handlers });
  act(() => settingsStore.set({ settings: { trade: { stockSync: true, lots: LOTS } } as unknown as Settings }));
  await act2(() => dom.root.render(<BoundTradeLots items={ITEMS} member={false} />));
  return bridge;
}

describe("Обновить картинку", () => {
  it("uploads the picture of the lot's own copy, then saves the lot's form with only the picture changed", async () => {
    const uploads: { type: string; size: number }[] = [];
    const bridge = await show({
      lots_upload_image: (_args, raw: { bytes: Blob; type: string }) => {
        uploads.push({ type: raw.type, size: raw.bytes.size });
        return "img-77";
      },
      lots_save: () => ({ done: true, error: null }),
    });
    await act2(() => pictureButton(501).click());
    // The exact copy the lot delivers (asset 12 with the sticker), not the plain one.
    expect(drawn).toEqual(["12"]);
    expect(uploads).toEqual([{ type: "image/png", size: "png of 12".length }]);
    expect(bridge.calls.map((c) => c.command)).toEqual(["lots_upload_image", "lots_editor", "lots_save"]);
    expect(bridge.calls[1].args).toEqual({ offerId: 501, nodeId: 1906 });
    expect(bridge.calls[2].args).toEqual({
      values: [
        ["csrf_token", "t0k"],
        ["offer_id", "501"],
        ["fields[summary][ru]", "АК с короной"],
        ["fields[images]", "img-77"],
        ["price", "450"],
      ],
    });
    expect(toasts()).toEqual([["Картинка обновлена", ""]]);
    expect(pictureButton(501).disabled).toBe(false);
  });

  it.each([
    [
      "the upload is refused: the lot is never opened",
      { lots_upload_image: () => Promise.reject({ kind: "network", message: "Файл не принят" }) },
      "Файл не принят",
      ["lots_upload_image"],
    ],
    [
      "Zuvelo refuses the save",
      { lots_upload_image: () => "img-78", lots_save: () => ({ done: false, error: "Слишком много картинок" }) },
      "Слишком много картинок",
      ["lots_upload_image", "lots_editor", "lots_save"],
    ],
    [
      "the save is not confirmed",
      { lots_upload_image: () => "img-79", lots_save: () => ({}) },
      "Zuvelo не подтвердил сохранение",
      ["lots_upload_image", "lots_editor", "lots_save"],
    ],
  ])("%s → «Картинка не обновилась» with the reason", async (_name, handlers, reason, commands) => {
    const bridge = await show(handlers as Record<string, (args: any) => unknown>);
    await act2(() => pictureButton(501).click());
    expect(bridge.calls.map((c) => c.command)).toEqual(commands);
    expect(toasts()).toEqual([["Картинка не обновилась", reason]]);
    // The button is free again for another try.
    expect(pictureButton(501).disabled).toBe(false);
  });

  it("is off for a lot whose item is not in the inventory", async () => {
    const bridge = await show({});
    expect(rowOf(502).textContent).toContain("Выключен: нет в наличии");
    expect(pictureButton(502).disabled).toBe(true);
    await act2(() => pictureButton(502).click());
    expect(bridge.calls).toEqual([]);
    expect(drawn).toEqual([]);
  });
});
