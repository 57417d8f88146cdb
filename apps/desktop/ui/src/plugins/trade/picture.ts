// Item pictures: fetched once per address through the program (`trade_image` answers a data
// address, so the page can draw them), and the lot picture composed on a canvas from one.
import { useEffect, useState } from "react";
import { invoke } from "../../ipc/invoke";
import type { InventoryItem } from "./model";

const kept = new Map<string, Promise<string>>();

export function itemImage(url: string): Promise<string> {
  let got = kept.get(url);
  if (!got) {
    got = invoke("trade_image", { url });
    // A failed fetch is tried again next time.
    got.catch(() => kept.delete(url));
    kept.set(url, got);
  }
  return got;
}

export function useItemImage(url: string | null): string | null {
  const [data, setData] = useState<string | null>(null);
  useEffect(() => {
    if (!url) return;
    let live = true;
    itemImage(url)
      .then((d) => live && setData(d))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [url]);
  return data;
}

export const PICTURE = { width: 800, height: 600 };

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("картинка предмета не открылась"));
    img.src = src;
  });
}

// The rarity colour of CS2 names, for the glow behind the item.
const RARITY: [RegExp, string][] = [
  [/тайн|covert|контрабанд|contraband/i, "#eb4b4b"],
  [/засекреч|classified/i, "#d32ce6"],
  [/запрещ|restricted/i, "#8847ff"],
  [/армейск|mil-spec/i, "#4b69ff"],
  [/промышлен|industrial/i, "#5e98d9"],
];

export function rarityColor(rarity: string): string {
  return RARITY.find(([re]) => re.test(rarity))?.[1] ?? "#b0c3d9";
}

// A dark card with a glow of the rarity's colour, the item in the middle, and its name
// and wear below; answers a PNG.
export async function composePicture(item: InventoryItem): Promise<Blob> {
  if (!item.image) throw new Error("у предмета нет картинки");
  const img = await loadImage(await itemImage(item.image));
  const canvas = document.createElement("canvas");
  canvas.width = PICTURE.width;
  canvas.height = PICTURE.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("рисование недоступно");
  const { width: w, height: h } = PICTURE;
  const bg = ctx.createLinearGradient(0, 0, 0, h);
  bg.addColorStop(0, "#1b2230");
  bg.addColorStop(1, "#0d1118");
  ctx.fillStyle = bg;
  ctx.fillRect(0, 0, w, h);
  const glow = ctx.createRadialGradient(w / 2, h * 0.42, 10, w / 2, h * 0.42, w * 0.45);
  glow.addColorStop(0, `${rarityColor(item.rarity)}88`);
  glow.addColorStop(1, "#00000000");
  ctx.fillStyle = glow;
  ctx.fillRect(0, 0, w, h);
  const box = { w: w * 0.8, h: h * 0.62 };
  const scale = Math.min(box.w / img.width, box.h / img.height);
  const iw = img.width * scale;
  const ih = img.height * scale;
  ctx.drawImage(img, (w - iw) / 2, h * 0.42 - ih / 2, iw, ih);
  ctx.fillStyle = rarityColor(item.rarity);
  ctx.fillRect(0, h - 6, w, 6);
  ctx.textAlign = "center";
  ctx.fillStyle = "#ffffff";
  ctx.font = "600 34px sans-serif";
  ctx.fillText(item.label, w / 2, h * 0.84, w - 60);
  if (item.wear) {
    ctx.fillStyle = "#aab4c4";
    ctx.font = "24px sans-serif";
    ctx.fillText(item.wear, w / 2, h * 0.92, w - 60);
  }
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("картинка не собралась"))), "image/png"));
}
