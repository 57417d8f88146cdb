// The Steam trade plugin: the connect dialog refuses a too large maFile and one without
// identity_secret, connects with a good one; the inventory shows the item pictures; two
// items become two lots with composed pictures, bound at once; the deliveries show the
// hold text and "Повторить выдачу" reaches the server.
import { deflateSync } from "node:zlib";
import { SIZES } from "../layout-check.mjs";

export const fakes = ["server", "steam"];

const now = () => Math.floor(Date.now() / 1000);
const SHARED = "AQIDBAUGBwgJCgsMDQ4PEBESExQ=";
const IDENTITY = "ZWZnaGlqa2xtbm9wcXJzdHV2d3g=";
const PASSWORD = "steampass4h7k";
const IMAGE = "https://community.cloudflare.steamstatic.com/economy/image/";
// Item pictures drawn here as PNGs (a rifle, a sniper rifle, a sticker on a clear ground), so
// the screenshots show what a seller would see; the fake Steam serves them in the real run.
const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function png(width, height, paint) {
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b, a] = paint(x / width, y / height) ?? [0, 0, 0, 0];
      raw.set([r, g, b, a], y * (width * 4 + 1) + 1 + x * 4);
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(body));
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
const inBox = (x, y, x0, y0, x1, y1) => x >= x0 && x <= x1 && y >= y0 && y <= y1;
const shade = ([r, g, b], t) => [Math.round(r * t), Math.round(g * t), Math.round(b * t), 255];
const rifle = (body, barrel, long) => (x, y) => {
  const lit = 1.15 - y * 0.6;
  if (inBox(x, y, 0.06, 0.38, long ? 0.7 : 0.62, 0.56)) return shade(body, lit);
  if (inBox(x, y, long ? 0.7 : 0.62, 0.43, 0.96, 0.49)) return shade(barrel, lit);
  if (inBox(x, y, 0.02, 0.4, 0.2, 0.68) && y - 0.4 < (x - 0.02) * 1.6) return shade(body, lit * 0.85);
  if (!long && inBox(x, y, 0.42, 0.56, 0.52, 0.82) && x - 0.42 > (y - 0.56) * 0.25) return shade(barrel, lit * 0.9);
  if (long && inBox(x, y, 0.34, 0.26, 0.56, 0.36)) return shade(barrel, lit);
  if (inBox(x, y, 0.3, 0.56, 0.36, 0.72)) return shade(barrel, lit * 0.8);
  return null;
};
const sticker = (x, y) => {
  const d = Math.hypot(x - 0.5, (y - 0.5) * 0.75);
  if (d < 0.26) return shade([80, 170, 255], 1.1 - d);
  if (d < 0.3) return [240, 240, 250, 255];
  return null;
};
const PICTURES = {
  "ak-redline": png(192, 144, rifle([190, 40, 50], [40, 40, 46], false)),
  "awp-asiimov": png(192, 144, rifle([236, 236, 240], [240, 130, 40], true)),
  "sticker-c9": png(192, 144, sticker),
};
const dataUrl = (url) => `data:image/png;base64,${(PICTURES[url.slice(IMAGE.length)] ?? PICTURES["sticker-c9"]).toString("base64")}`;
const SKINS_NODE = 1906;
// Two lots of the seller not bound yet, titled as long as the wizard's own and differing
// only at their ends.
const LONG_TITLE = "AK-47 | Красная линия (После полевых испытаний) · автовыдача трейдом · ";
const LONG_LOTS = [
  { id: 9300, title: `${LONG_TITLE}StatTrak™` },
  { id: 9301, title: `${LONG_TITLE}обычный` },
];

const ITEMS = [
  {
    assetId: "101",
    classId: "310776",
    name: "AK-47 | Redline (Field-Tested)",
    label: "AK-47 | Красная линия",
    icon: `${IMAGE}ak-redline`,
    wear: "После полевых испытаний",
    rarity: "Засекреченное",
    type: "Винтовка",
    values: { предмет_en: "AK-47 | Redline" },
  },
  {
    assetId: "102",
    classId: "310776",
    name: "AK-47 | Redline (Field-Tested)",
    label: "AK-47 | Красная линия",
    icon: `${IMAGE}ak-redline`,
    wear: "После полевых испытаний",
    rarity: "Засекреченное",
    type: "Винтовка",
    values: { предмет_en: "AK-47 | Redline" },
  },
  {
    assetId: "103",
    classId: "411223",
    name: "AWP | Asiimov (Field-Tested)",
    label: "AWP | Азимов",
    icon: `${IMAGE}awp-asiimov`,
    wear: "После полевых испытаний",
    rarity: "Тайное",
    type: "Снайперская винтовка",
    stickers: ["Cloud9 | Katowice 2015"],
    values: { предмет_en: "AWP | Asiimov" },
  },
  {
    assetId: "104",
    classId: "5001",
    name: "Sticker | Cloud9 (Holo)",
    label: "Наклейка | Cloud9 (голографическая)",
    icon: `${IMAGE}sticker-c9`,
    rarity: "Экзотичное",
    type: "Наклейка",
    tradable: false,
    lockedUntil: now() + 3 * 86400,
  },
];

const jobs = (at, retried = false) => [
  {
    orderId: "TR1",
    status: "confirming",
    item: "AK-47 | Красная линия",
    buyer: "buyer_a",
    partner: "s1mple_fan",
    holdDays: 7,
    amount: 450,
    currency: "RUB",
    createdAt: at - 100,
  },
  {
    orderId: "TR2",
    status: retried ? "sending" : "failed",
    item: "AWP | Азимов",
    buyer: "buyer_b",
    partner: "awper",
    amount: 3900,
    currency: "RUB",
    createdAt: at - 600,
    note: retried ? null : "Steam не принял обмен: инвентарь покупателя закрыт",
  },
  {
    orderId: "TR3",
    status: "done",
    item: "AK-47 | Красная линия",
    buyer: "buyer_c",
    partner: "cs_pro",
    sentAt: at - 3000,
    amount: 450,
    currency: "RUB",
    createdAt: at - 3600,
  },
];

const connected = (at, retried = false) => ({
  connected: true,
  account: { login: "seller_01", guard: true, checkedAt: at - 60, signIn: true },
  jobs: jobs(at, retried),
  message: null,
});

export function bridge(state, { emit }) {
  const at = now();
  state.trade = { connected: false, jobs: [], message: null };
  const mine = () =>
    [...(state.tradeLots ?? []), ...LONG_LOTS].map((l) => ({
      id: l.id,
      nodeId: SKINS_NODE,
      nodeName: "Скины",
      title: l.title,
      price: 450,
      currency: "₽",
      gameId: 730,
      game: "CS2",
      section: "Скины",
    }));
  const on = (handler) => (args, earlier) => (state.tradeFlow ? handler(args) : earlier ? earlier(args) : null);
  return {
    trade_status: on(() => state.trade),
    trade_connect: on(({ connection }) => {
      state.connection = connection;
      state.trade = connected(at);
      return { ok: true, persona: "seller_01" };
    }),
    trade_inventory: on(() => ({ items: ITEMS, updatedAt: at })),
    trade_image: on(({ url }) => dataUrl(url)),
    trade_retry: on(({ orderId }) => {
      state.retried = [...(state.retried ?? []), orderId];
      state.trade = connected(at, true);
      return state.trade;
    }),
    skins_quote: on(({ name }) => ({ name, buyNow: 5.1, offers: 12, quickSale: 4.6, orders: 3, average: 4.9, sales: 40, period: "неделю" })),
    lots_upload_image: on(() => `img-${(state.uploads = (state.uploads ?? 0) + 1)}`),
    lots_mine: on(() => mine()),
    lots_create: on(({ request }) => {
      state.created = request;
      const results = request.lots.map((l, i) => ({ key: l.key, title: l.title, ok: true, offerId: 9100 + i, searching: false, message: null, field: null }));
      for (const r of results) emit("lots-create-item", r);
      state.tradeLots = results.map((r) => ({ id: r.offerId, title: r.title }));
      return { results, stopped: false };
    }),
  };
}

async function until(check, what, ms = 15000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(what);
}

const cloudActions = async (server, name) =>
  (await server.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/cloud/command" && r.body?.name === name);

const mafile = (content) => ({ name: "76561198000265728.maFile", mimeType: "application/json", buffer: Buffer.from(content) });

export async function run(t) {
  const { page } = t;
  if (!t.real) t.state.tradeFlow = true;
  const root = page.getByRole("region", { name: "Плагины" });
  const at = now();

  if (t.real) {
    await t.fake("server").scenario({
      commands: {
        "trade.status": { result: { connected: false, jobs: [], message: null } },
        "trade.check": { result: { ok: true, persona: "seller_01" }, then: { "trade.status": { result: connected(at) } } },
        "trade.inventory": { result: { items: ITEMS, updatedAt: at } },
        "trade.retry": { result: connected(at, true), then: { "trade.status": { result: connected(at, true) } } },
      },
    });
    const offers = LONG_LOTS.map((l) => ({ ...l, price: 450, active: true, amount: 1 }));
    await t.fake("market").scenario({ lots: { games: [{ id: 730, name: "CS2", sections: [{ node: SKINS_NODE, name: "Скины", offers }] }] } });
    await t.fake("steam").scenario({
      images: Object.entries(PICTURES).map(([name, bytes]) => ({ path: `/economy/image/${name}`, type: "image/png", hex: bytes.toString("hex") })),
    });
  }

  await t.step("the plugin asks for a Steam account", async () => {
    // The plugins page loads the statuses when it opens, then every 30 s: a window an earlier
    // flow left on it keeps the answers of that flow's server, so the page is opened afresh.
    await t.openPage("Главная");
    await t.openPage("Плагины");
    await root.locator('[data-plugin="vodozivu"]').getByRole("button", { name: "Открыть «Скины CS2 из вашего Steam»" }).click();
    await root.getByRole("heading", { name: "Подключите Steam-аккаунт со скинами" }).waitFor();
    await root.getByTestId("trade-sentence").getByText("Сначала подключите Steam-аккаунт").waitFor();
  });

  await t.step("the connect dialog checks the maFile and connects", async () => {
    await root.getByRole("button", { name: "Подключить Steam" }).click();
    const dialog = page.getByRole("dialog", { name: "Подключить Steam-аккаунт" });
    const input = dialog.getByTestId("mafile-input");
    await input.setInputFiles(mafile("{" + " ".repeat(65_535) + "}"));
    await dialog.getByText("Файл слишком большой для maFile").waitFor();
    await input.setInputFiles(mafile(JSON.stringify({ shared_secret: SHARED, account_name: "seller_01" })));
    await dialog.getByText("В файле нет identity_secret, без него трейды не подтвердить").waitFor();
    await input.setInputFiles(mafile(JSON.stringify({ shared_secret: SHARED, identity_secret: IDENTITY, account_name: "seller_01" })));
    await dialog.getByText("Ключи Steam Guard найдены").waitFor();
    await dialog.getByLabel("Пароль Steam").fill(PASSWORD);
    await t.shot("connect");
    await dialog.getByRole("button", { name: "Подключить", exact: true }).click();
    await page.getByText("Steam подключён").first().waitFor();
    await dialog.waitFor({ state: "detached" });
    if (t.real) {
      const checks = await cloudActions(t.fake("server"), "trade.check");
      if (!checks.length) throw new Error("the server never checked the account");
    } else if (t.state.connection?.password !== PASSWORD || !t.state.connection?.mafile?.includes(IDENTITY)) {
      throw new Error(`connection ${JSON.stringify(Object.keys(t.state.connection ?? {}))}`);
    }
    await root.getByRole("region", { name: "Steam-аккаунт" }).getByText("seller_01").waitFor();
    await t.forgotten(PASSWORD, "the Steam password");
    await t.forgotten(SHARED, "the shared secret");
    await t.forgotten(IDENTITY, "the identity secret");
  });

  await t.step("the inventory shows the items with their pictures", async () => {
    const inventory = root.getByRole("region", { name: "Инвентарь" });
    await inventory.getByText("AWP | Азимов").waitFor();
    await until(async () => (await inventory.locator(".tr-pic img").count()) >= 3, "the item pictures did not come");
    await inventory.getByText("1 накл.").waitFor();
    await inventory.getByText(/Пока нельзя передать/).waitFor();
    await inventory.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("inventory");
  });

  await t.step("two items become two lots with composed pictures, bound at once", async () => {
    const inventory = root.getByRole("region", { name: "Инвентарь" });
    await inventory.getByRole("button", { name: "AK-47 | Красная линия × 2" }).click();
    await inventory.getByRole("button", { name: "AWP | Азимов" }).click();
    await inventory.getByText("Выбрано 3 предмета").waitFor();
    await inventory.getByRole("button", { name: "Создать лоты" }).click();
    const dialog = page.getByRole("dialog", { name: "Новые лоты · 2" });
    await dialog.getByRole("img", { name: "Картинка: AK-47 | Красная линия" }).waitFor();
    await dialog.getByRole("img", { name: "Картинка: AWP | Азимов" }).waitFor();
    await dialog.getByText("Осталось указать цену: 2").waitFor();
    await dialog.getByLabel("Цена: AK-47 | Красная линия").fill("450");
    await dialog.getByLabel("Цена: AWP | Азимов").fill("3900");
    await dialog.getByLabel("Цена: AWP | Азимов").press("Enter");
    await dialog.getByText("Всё готово, можно создавать").waitFor();
    await dialog.locator(".tr-wbody").evaluate((el) => (el.scrollTop = 0));
    await t.shot("wizard");
    await dialog.getByRole("button", { name: "Создать", exact: true }).click();
    await dialog.getByText("Созданные лоты уже привязаны к автовыдаче").waitFor({ timeout: 60000 });
    const lots = t.real ? ((await t.command("settings_get")).trade?.lots ?? []) : (t.state.settings.trade?.lots ?? []);
    if (lots.length !== 2) throw new Error(`bound lots ${JSON.stringify(lots)}`);
    const awp = lots.find((l) => l.name === "AWP | Asiimov (Field-Tested)");
    if (!awp || JSON.stringify(awp.assets) !== '["103"]') throw new Error(`the stickered AWP is not bound alone: ${JSON.stringify(lots)}`);
    if (!t.real && (t.state.uploads !== 2 || !t.state.created.lots.every((l) => l.values.some(([k]) => k === "fields[images]"))))
      throw new Error(`pictures ${t.state.uploads}`);
    await dialog.getByRole("button", { name: "Готово" }).click();
    await root.getByRole("region", { name: "Лоты с автовыдачей" }).getByText("В наличии 2").waitFor();
  });

  await t.step("the bind dialog holds both its columns and shows long titles whole", async () => {
    await root.getByRole("region", { name: "Лоты с автовыдачей" }).getByRole("button", { name: "Привязать лот" }).click();
    const dialog = page.getByRole("dialog", { name: "Привязать лот" });
    for (const l of LONG_LOTS) await dialog.getByText(l.title, { exact: true }).waitFor();
    await dialog.getByRole("radio", { name: "AWP | Азимов" }).waitFor();
    // The layout check of the shot finds a control outside the dialog at either size.
    await t.shot("bind");
    for (const size of SIZES) {
      await page.setViewportSize(size);
      const cut = await dialog.evaluate(
        (box, titles) => {
          const shown = [...box.querySelectorAll("span")].filter((el) => titles.includes(el.textContent.trim()));
          if (shown.length !== titles.length) return `${shown.length} of ${titles.length} titles found`;
          const edge = box.getBoundingClientRect();
          const bad = shown.filter((el) => {
            const r = el.getBoundingClientRect();
            return el.scrollWidth > el.clientWidth + 1 || r.left < edge.left || r.right > edge.right;
          });
          return bad.length ? `cut or outside: ${bad.map((el) => el.textContent.trim().slice(-12)).join(", ")}` : null;
        },
        LONG_LOTS.map((l) => l.title),
      );
      if (cut) throw new Error(`at ${size.width}×${size.height}: ${cut}`);
    }
    await page.setViewportSize(SIZES[0]);
    await dialog.getByRole("button", { name: "Отмена" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  await t.step("deliveries show the hold text; Повторить выдачу reaches the server", async () => {
    await root.getByRole("tab", { name: "Выдачи" }).click();
    const list = root.getByRole("region", { name: "Выдачи" });
    await list.getByText("Ждём ответа: Steam задержит на 7 дн.").waitFor();
    await list.getByText("Нужна ваша помощь").waitFor();
    await list.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("deliveries");
    await list.locator('[data-order="TR2"]').getByRole("button", { name: "Повторить выдачу" }).click();
    await list.locator('[data-order="TR2"]').getByText("Отправляем трейд").waitFor();
    const retries = t.real
      ? (await cloudActions(t.fake("server"), "trade.retry")).map((r) => r.body.args)
      : (t.state.retried ?? []).map((orderId) => ({ orderId }));
    if (retries.length !== 1 || retries[0].orderId !== "TR2") throw new Error(`retries ${JSON.stringify(retries)}`);
  });

  await t.step("the settings tab lays its message out in one row", async () => {
    await root.getByRole("tab", { name: "Настройки" }).click();
    await root.getByRole("textbox", { name: "Сообщение к трейду в Steam" }).waitFor();
    // A choice of hours is as wide as its longest choice, not as the card.
    const hours = root.getByRole("combobox", { name: "Сколько ждать принятия трейда" });
    const [wide, card] = await Promise.all([
      hours.evaluate((el) => el.getBoundingClientRect().width),
      root.getByRole("region", { name: "Выдача", exact: true }).evaluate((el) => el.getBoundingClientRect().width),
    ]);
    if (wide > 200) throw new Error(`the hours box is ${Math.round(wide)} px wide in a card of ${Math.round(card)} px`);
    await t.shot("settings");
  });

  await root.getByRole("navigation", { name: "Путь" }).getByRole("button", { name: "Плагины" }).click();
  if (!t.real) t.state.tradeFlow = false;
}
