// The Telegram delivery page: the Telegram proxy (a Russian one refused), the wallet phrase
// (13 words refused, a test phrase connected with its balance), the purchase rate, a test
// purchase, a delivery marked as arrived, the lot wizard (and, opened again, updating the
// own lot it made instead of creating it twice), the lots page's automatic
// binding and the gifts sign-in with a username check.
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { lotSaves } from "../lot-saves.mjs";

export const fakes = ["server", "socks5", "fragment", "toncenter"];

const now = () => Math.floor(Date.now() / 1000);

// The test phrase and its TON W5 wallet, where the money lies.
// The proxy password of the fake run (the real run's proxy takes no login).
const PROXY_PASSWORD = "tgproxypass8d3m";
const API_HASH = "0123456789abcdef0123456789abcdef";
const PHRASE =
  "tenant also middle grit raise axis small rail avocado dose popular plunge throw sleep wool right drift afford number music crucial prepare tennis kiss";
const WALLET = "UQBCoy7AbL0LboTl8s3-2Oyt5swOGhM8O92eVt5_7F_jwLDc";
const NANO = "12500000000";

const GAME = 2418;
// The stars each of the seller's lots carries in its form.
const STARS_OF = { 900: 500, 901: 50, 902: 100, 950: 250 };
const TG_SECTION = { nodeId: 2419, gameId: 2418, game: "Telegram", region: null, name: "Звёзды", scanned: true };
const LOT_950 = {
  id: 950,
  nodeId: 2419,
  title: "250 звёзд Telegram",
  server: null,
  side: null,
  price: 400,
  currency: "₽",
  amount: null,
  auto: false,
  active: true,
};
const STARS_NODE = 2419;
const GIFTS_NODE = 2420;

function readyStatus(at, resolved = false, fragment = true) {
  return {
    wallet: { address: WALLET },
    fragment,
    message: null,
    jobs: [
      {
        orderId: "TGU1",
        status: resolved ? "delivered" : "unconfirmed",
        product: { kind: "stars", quantity: 100 },
        username: "buyer_one",
        buyer: "buyer_one",
        createdAt: at - 600,
        note: resolved ? null : "Подтверждение не пришло за 90 секунд",
      },
      { orderId: "TGD2", status: "delivered", product: { kind: "premium", months: 3 }, username: "buyer_two", createdAt: at - 1200 },
    ],
  };
}
const EMPTY_STATUS = { wallet: null, fragment: false, jobs: [], message: null };
const PRICES = { ton: { premium: { 3: 3.9, 6: 7.4, 12: 13.2 }, star: 0.0036 } };
const QUOTE = { price: 0.18, currency: "TON", name: "Павел" };
const NFTS = [{ slug: "cap-7", name: "Кепка #7", model: "Синяя", pattern: "Звёзды", backdrop: "Ночь", transferStars: 25, total: 5000, canTransferAt: null }];
const NFT_VALUE = { min: 900, average: 1100, last: 1000, listed: 12 };
const GIFTS = [
  { id: "5170145012310081615", name: "Мишка", stars: 15, convert: 13 },
  { id: "5168103777563050263", name: "Роза", stars: 25, convert: 20, limited: true, remains: 1200 },
];

export function bridge(state, { emit }) {
  const mine = (args, earlier) => (!state.telegramFlow && earlier ? earlier(args) : undefined);
  const own = (fn) => (args, earlier) => (!state.telegramFlow && earlier ? earlier(args) : fn(args));
  state.tg = { proxy: null, wallet: false, fragment: false, resolved: false, created: 0, gifts: false, lotsPage: false };
  const status = () => (state.tg.wallet ? readyStatus(now(), state.tg.resolved, state.tg.fragment) : EMPTY_STATUS);
  return {
    telegram_status: own(() => status()),
    tgproxy_status: own(() => state.tg.proxy ?? { label: null, ip: null, country: null, checkedAt: null }),
    tgproxy_check: own(({ proxy }) => {
      const russian = proxy.includes("6.6.6.6");
      return {
        label: proxy,
        ok: true,
        error: null,
        latency: 90,
        inspect: { ip: russian ? "6.6.6.6" : "185.1.2.3", reputation: { country: russian ? "RU" : "NL" } },
        telegram: true,
        telegramLatency: 120,
        telegramError: null,
        fragment: 200,
        fragmentError: null,
      };
    }),
    tgproxy_save: own(
      ({ proxy }) => (state.tg.proxy = { label: proxy.replace(/^socks5:\/\/([^@]*@)?/, ""), ip: "185.1.2.3", country: "NL", checkedAt: now() }),
    ),
    tgproxy_clear: own(() => {
      state.tg.proxy = null;
      return { label: null, ip: null, country: null, checkedAt: null };
    }),
    telegram_wallet_save: own(async ({ mnemonic }) => {
      if (mnemonic !== PHRASE) throw { kind: "invalid", message: "Фраза не подошла" };
      await new Promise((r) => setTimeout(r, 300));
      state.tg.wallet = true;
      return { address: WALLET, version: "v5r1", scheme: "ton", balance: 12.5, usdt: null, active: true };
    }),
    telegram_balance: own(() => ({ address: WALLET, version: "v5r1", scheme: "ton", balance: 12.5, usdt: null, active: true })),
    telegram_fragment_login: own(async () => {
      emit("fragment-login", { telegram: true, wallet: false });
      await new Promise((r) => setTimeout(r, 400));
      emit("fragment-login", { telegram: true, wallet: true });
      state.tg.fragment = true;
      return status();
    }),
    telegram_prices: own(() => PRICES),
    telegram_quote: own(() => QUOTE),
    telegram_test: own(() => ({ job: { orderId: "test-1", status: "delivered" }, status: status() })),
    telegram_resolve: own(({ orderId, delivered }) => {
      if (orderId === "TGU1" && delivered) state.tg.resolved = true;
      return status();
    }),
    telegram_retry: own(() => status()),
    telegram_api_key: own(() => status()),
    gifts_open_apps: own(() => null),
    gifts_call: own(({ name }) => {
      if (name === "gifts.status")
        return { signedIn: state.tg.gifts, name: state.tg.gifts ? "Магазин подарков" : null, username: state.tg.gifts ? "gift_shop" : null, jobs: [] };
      if (name === "gifts.login_start") return { step: "code" };
      if (name === "gifts.login_code") {
        state.tg.gifts = true;
        return { signedIn: true, name: "Магазин подарков", username: "gift_shop", jobs: [] };
      }
      if (name === "gifts.balance") return { stars: 1800 };
      if (name === "gifts.catalog") return { gifts: GIFTS };
      if (name === "gifts.inventory") return { nfts: NFTS };
      if (name === "gifts.nft_value") return NFT_VALUE;
      if (name === "gifts.check") return { ok: true, name: "Павел", username: "durov" };
      return null;
    }),
    zuvelo_catalog: (args, earlier) => {
      const mineAnswer = mine(args, earlier);
      if (mineAnswer !== undefined) return mineAnswer;
      return [
        { nodeId: STARS_NODE, gameId: GAME, game: "Telegram", region: null, name: "Звёзды" },
        { nodeId: GIFTS_NODE, gameId: GAME, game: "Telegram", region: null, name: "Подарки" },
      ];
    },
    lots_mine: own(() => [
      {
        id: 900,
        nodeId: STARS_NODE,
        nodeName: "Звёзды",
        title: "500 звёзд Telegram",
        price: 950,
        currency: "₽",
        gameId: GAME,
        game: "Telegram",
        section: "Звёзды",
      },
      ...Array.from({ length: state.tg.created }, (_, i) => ({
        id: 901 + i,
        nodeId: STARS_NODE,
        nodeName: "Звёзды",
        title: `${[50, 100][i]} звёзд Telegram по username`,
        price: 100,
        currency: "₽",
        gameId: GAME,
        game: "Telegram",
        section: "Звёзды",
      })),
    ]),
    lots_editor: own(({ offerId, nodeId }) => ({
      offerId,
      nodeId,
      currency: "₽",
      stock: null,
      values: [
        ["offer_id", String(offerId ?? 0)],
        ["fields[summary][ru]", "Звёзды"],
        ["fields[quantity]", String(STARS_OF[offerId] ?? 0)],
        ["fields[method]", "username"],
      ],
      rules: [],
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
      images: [],
      uploadLimit: null,
    })),
    // The lots page lists the Telegram section with a new star lot during its step only.
    lots_list: (args, earlier) => {
      const a = earlier ? earlier(args) : { lots: [], sections: [], fetchedAt: now(), fullAt: now() };
      if (!state.tg.lotsPage) return a;
      return Promise.resolve(a).then((v) => ({ ...v, lots: [...v.lots, LOT_950], sections: [...v.sections, TG_SECTION], fetchedAt: now() }));
    },
    // Showcase prices carry the section's markup.
    // The program refuses a query without every field of its reader.
    lots_market: own(({ query }) => {
      if (typeof query?.refresh !== "boolean") throw { kind: "invalid", message: "invalid args `query` for command `lots_market`: missing field `refresh`" };
      return { rivals: [{ seller: "rival", price: 120 }], markup: 1.2 };
    }),
    lots_save: own(() => ({ done: true, error: null, errors: [] })),
    lots_create: own(async ({ request }) => {
      const results = [];
      for (const lot of request.lots) {
        state.tg.created += 1;
        emit("lots-create-item", { key: lot.key, ok: true });
        results.push({ key: lot.key, title: lot.title, ok: true, offerId: 900 + state.tg.created, searching: false, message: null, field: null });
      }
      state.tg.createRequest = request;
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

const portOf = (base) => Number(new URL(base).port);
const cloudActions = async (server, name) =>
  (await server.requests())
    .filter((r) => r.method === "POST" && r.path === "/api/v1/cloud/command")
    .map((r) => (typeof r.body === "string" ? JSON.parse(r.body) : r.body))
    .filter((b) => b?.name === name);

// The wizard opened again finds the 50-star lot it made and updates it through its form.
async function updateOwnLot(t, root, settingsNow) {
  const { page } = t;
  const saves = () => lotSaves(t);
  const before = (await saves()).length;
  const createsBefore = t.real ? 0 : t.calls("lots_create").length;
  const lotId = ((await settingsNow()).telegram?.lots ?? []).find((l) => l.kind === "stars" && l.stars === 50)?.lotId;
  if (!lotId) throw new Error("no 50-star lot is bound");
  await root.getByRole("button", { name: "Создать лоты" }).click();
  const wizard = page.getByTestId("tg-wizard");
  await wizard.waitFor({ timeout: 30000 });
  const row = wizard.locator('[data-product="stars-50"]');
  await row.getByText("обновим ваш лот").waitFor();
  await row.getByRole("checkbox", { name: "50 звёзд", exact: true }).check();
  await wizard.getByLabel("Цена «50 звёзд»").fill("105");
  await t.shot("wizard-update");
  await wizard.getByRole("button", { name: "Создать и привязать · 1" }).click();
  const result = page.getByTestId("tg-wizard-result");
  await result.getByText("Лотов готово и привязано: 1").waitFor({ timeout: 60000 });
  await result.getByText(" · готово", { exact: false }).waitFor();
  const sent = (await saves()).slice(before);
  if (sent.length !== 1 || sent[0].get("offer_id") !== String(lotId) || sent[0].get("price") !== "105")
    throw new Error(`lot saves ${JSON.stringify(sent.map((f) => [f.get("offer_id"), f.get("price")]))}`);
  if (sent[0].get("fields[summary][ru]") !== "50 звёзд Telegram по username") throw new Error(`the lot's title became ${sent[0].get("fields[summary][ru]")}`);
  if (!t.real && t.calls("lots_create").length !== createsBefore) throw new Error("the matching lot was created again");
  if (t.real && sent.some((f) => f.get("offer_id") === "0")) throw new Error("the matching lot was created again");
  await until(
    async () => ((await settingsNow()).telegram?.lots ?? []).filter((l) => l.lotId === lotId && l.stars === 50).length === 1,
    "the updated lot is not bound once",
  );
  await page.getByRole("button", { name: "Готово" }).click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
}

// The fake marketplace's Telegram game: the stars section with these offers, gifts empty.
const starLots = (offers) => ({
  lots: {
    games: [
      {
        id: GAME,
        name: "Telegram",
        sections: [
          { node: STARS_NODE, name: "Звёзды", offers },
          { node: GIFTS_NODE, name: "Подарки", offers: [] },
        ],
      },
    ],
  },
});

export async function run(t) {
  const { page } = t;
  const root = page.getByRole("region", { name: "Плагины" });
  const dialog = page.getByRole("dialog");
  const settingsNow = async () => (t.real ? await t.command("settings_get") : t.state.settings);
  if (!t.real) t.state.telegramFlow = true;
  // The plugin's page, from wherever the window is.
  const openTelegram = async () => {
    await t.openPage("Плагины");
    const card = root.locator('[data-plugin="telegram"]');
    await Promise.race([card.waitFor(), root.getByRole("tab", { name: "Premium и звёзды" }).waitFor()]);
    if (await card.count()) await card.getByRole("button", { name: "Открыть «Звёзды и Premium Telegram»" }).click();
    await root.getByRole("tab", { name: "Premium и звёзды" }).waitFor();
  };

  let proxyText = `socks5://tg:${PROXY_PASSWORD}@185.1.2.3:1080`;
  let russianText = `socks5://tg:${PROXY_PASSWORD}@6.6.6.6:1080`;
  if (t.real) {
    const socks = t.fake("socks5");
    const server = t.fake("server");
    // Through the proxy: Fragment, the Telegram data centre (any listener), toncenter and the
    // program server's IP report.
    await socks.scenario({
      forward: [
        { host: "fragment.com", port: 443, to: portOf(t.fake("fragment").base) },
        { host: "149.154.167.51", port: 443, to: portOf(t.fake("fragment").base) },
        { host: "toncenter.com", port: 443, to: portOf(t.fake("toncenter").base) },
        { host: "127.0.0.1", port: portOf(server.base), to: portOf(server.base) },
      ],
    });
    await t.fake("toncenter").scenario({ accounts: { [WALLET]: { balance: NANO, state: "active" } } });
    await server.scenario({
      commands: {
        "telegram.status": { result: EMPTY_STATUS },
        "telegram.prices": { result: PRICES },
        "telegram.quote": { result: QUOTE },
        "gifts.status": { result: { signedIn: false, jobs: [] } },
        "gifts.login_start": { result: { step: "code" } },
        "gifts.login_code": {
          result: { signedIn: true, name: "Магазин подарков", username: "gift_shop", jobs: [] },
          then: { "gifts.status": { result: { signedIn: true, name: "Магазин подарков", username: "gift_shop", jobs: [] } } },
        },
        "gifts.balance": { result: { stars: 1800 } },
        "gifts.catalog": { result: { gifts: GIFTS } },
        "gifts.inventory": { result: { nfts: NFTS } },
        "gifts.nft_value": { result: NFT_VALUE },
        "gifts.check": { result: { ok: true, name: "Павел", username: "durov" } },
      },
    });
    // The seller's Telegram Stars section with one matching lot. The catalogue is read at
    // sign-in and kept for a day: a fresh start without the kept copy reads the new one.
    await t.fake("market").scenario(starLots([{ id: 521, title: "500 звёзд", price: 950 }]));
    await page.goto("about:blank");
    await rm(join(t.target.home, "data", "catalog.json"), { force: true });
    await t.restart();
    const proxy = new URL(socks.proxy);
    proxyText = `socks5://127.0.0.1:${proxy.port}`;
    russianText = proxyText;
  }

  await t.step("the plugin opens with the Telegram proxy card above the tabs", async () => {
    await openTelegram();
    await root.getByTestId("tgproxy-card").getByText("не добавлен").waitFor();
    await root.getByRole("tab", { name: "Premium и звёзды" }).waitFor();
    await root.getByTestId("tg-sentence").getByText("Сначала подключите TON-кошелёк и войдите в Fragment").waitFor();
  });

  await t.step("a Russian proxy is refused, a good one is checked and saved", async () => {
    await root.getByTestId("tgproxy-card").getByRole("button", { name: "Добавить" }).click();
    if (t.real)
      await t
        .fake("server")
        .scenario({ ipReport: { ip: "6.6.6.6", server: false, taken: false, ownerId: null, ownerName: null, reputation: { country: "RU" } } });
    await dialog.locator('input[aria-label="Прокси"]').fill(russianText);
    await dialog.getByRole("button", { name: "Проверить" }).click();
    await dialog.getByText("Прокси из России не подходит: Telegram там ограничен").waitFor({ timeout: 30000 });
    if (!(await dialog.getByRole("button", { name: "Сохранить" }).isDisabled())) throw new Error("a Russian proxy could be saved");
    if (t.real)
      await t
        .fake("server")
        .scenario({ ipReport: { ip: "185.1.2.3", server: false, taken: false, ownerId: null, ownerName: null, reputation: { country: "NL" } } });
    await dialog.locator('input[aria-label="Прокси"]').fill(proxyText);
    await dialog.getByRole("button", { name: "Проверить" }).click();
    await dialog.getByText("Telegram отвечает", { exact: false }).waitFor({ timeout: 30000 });
    await dialog.getByText("Fragment открывается").waitFor();
    await t.shot("proxy");
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await page.getByText("Telegram-прокси сохранён").first().waitFor({ timeout: 30000 });
    await root.getByTestId("tgproxy-state").getByText("проверен", { exact: false }).waitFor();
    if (!t.real) await t.forgotten(PROXY_PASSWORD, "the Telegram proxy password");
  });

  await t.step("a 13-word phrase cannot be sent; the test phrase connects its wallet with the balance", async () => {
    await root.getByTestId("tg-connection").getByRole("button", { name: "Подключить" }).click();
    const words = PHRASE.split(" ");
    const phrase = dialog.locator('input[aria-label="Секретная фраза"], textarea[aria-label="Секретная фраза"]');
    if ((await phrase.getAttribute("type")) !== "password") throw new Error("the phrase is shown by default");
    await phrase.fill(words.slice(0, 13).join(" "));
    await dialog.getByText("Слов: 13, нужно 12 или 24").waitFor();
    if (!(await dialog.getByRole("button", { name: "Подключить" }).isDisabled())) throw new Error("13 words could be sent");
    await phrase.fill(PHRASE);
    // The program's server reports the wallet once it is connected.
    if (t.real) await t.fake("server").scenario({ commands: { "telegram.status": { result: readyStatus(now()) } } });
    // Pressed twice while the wallet is looked up: one call.
    await dialog.getByRole("button", { name: "Подключить" }).dblclick();
    await dialog.getByText("Кошелёк подключён").waitFor({ timeout: 60000 });
    if (!t.real && t.calls("telegram_wallet_save").length !== 1) throw new Error(`telegram_wallet_save sent ${t.calls("telegram_wallet_save").length} times`);
    await dialog.getByText("Сверьте адрес с приложением кошелька").waitFor();
    await dialog.getByText("UQBCoy…_jwLDc").waitFor();
    await dialog.getByRole("button", { name: "Готово" }).click();
    const connection = root.getByTestId("tg-connection");
    await connection.getByTestId("wallet-address").getByText(WALLET).waitFor({ timeout: 20000 });
    await connection.getByTestId("wallet-balance").getByText("12,5 TON").waitFor({ timeout: 30000 });
    if ((await page.content()).includes("tenant also")) throw new Error("the phrase is still on the page");
    await connection.scrollIntoViewIfNeeded();
    await t.shot("wallet");
    await t.forgotten(PHRASE.split(" ").slice(0, 4).join(" "), "the wallet phrase");
  });

  if (!t.real) {
    await t.step("Fragment sign-in shows both steps (fake bridge)", async () => {
      const connection = root.getByTestId("tg-connection");
      await connection.scrollIntoViewIfNeeded();
      await connection.getByRole("button", { name: "Войти" }).click();
      await dialog.getByTestId("fragment-steps").waitFor();
      await dialog.getByText("Fragment подключён").waitFor();
      await dialog.getByRole("button", { name: "Готово" }).click();
    });
  }

  await t.step("the purchase rate of a known balance is the weighted average", async () => {
    const current = await settingsNow();
    const next = { ...current, telegram: { ...(current.telegram ?? {}), tonRub: 280, payWith: "ton" } };
    if (t.real) await t.command("settings_save", { settings: next });
    else t.state.settings = next;
    t.target.emit?.("settings-updated", next);
    if (t.real) await page.reload();
    if (t.real) await openTelegram();
    const prices = root.getByTestId("tg-prices");
    await prices.getByText("280 ₽ за 1 TON").waitFor({ timeout: 20000 });
    await prices.getByRole("button", { name: "Я купил TON" }).click();
    await dialog.getByLabel("₽ отдали").fill("3000");
    await dialog.getByLabel("TON пришло").fill("10");
    // 2,5 TON were there at 280 ₽: (2,5 × 280 + 3000) / 12,5 = 296.
    await dialog.getByText("Курс закупки станет 296 ₽").waitFor({ timeout: 20000 });
    await dialog.getByText("на кошельке ещё 2,5 TON по 280 ₽", { exact: false }).waitFor();
    await t.shot("rate");
    await dialog.getByRole("button", { name: "Сохранить курс" }).click();
    await until(async () => (await settingsNow()).telegram?.tonRub === 296, "the rate was not saved");
    await prices.getByText("296 ₽ за 1 TON").waitFor();
  });

  await t.step("a test purchase asks the price first, then buys", async () => {
    if (t.real)
      await t
        .fake("server")
        .scenario({ commands: { "telegram.test": { result: { job: { orderId: "test-1", status: "delivered" }, status: readyStatus(now()) } } } });
    await root.getByRole("button", { name: "Купить для проверки" }).click();
    await dialog.getByLabel("Ник получателя").fill("@durov");
    await dialog.getByRole("button", { name: "Узнать цену" }).click();
    await dialog.getByRole("button", { name: "Купить за 0,18 TON" }).click();
    await dialog.getByTestId("tg-test-result").getByText("Выдано").waitFor();
    const want = JSON.stringify({ product: { kind: "stars", quantity: 50 }, username: "durov" });
    if (t.real) {
      const quotes = (await cloudActions(t.fake("server"), "telegram.quote")).map((b) => JSON.stringify(b.args));
      const tests = (await cloudActions(t.fake("server"), "telegram.test")).map((b) => JSON.stringify(b.args));
      if (quotes.at(-1) !== want || tests.at(-1) !== want) throw new Error(`quote ${quotes}, test ${tests}`);
    } else {
      if (JSON.stringify(t.calls("telegram_quote").at(-1)) !== want || JSON.stringify(t.calls("telegram_test").at(-1)) !== want)
        throw new Error(`quote/test ${JSON.stringify(t.calls("telegram_quote"))}`);
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  await t.step("Дошло on an unconfirmed delivery sends the resolve action", async () => {
    if (t.real) await t.fake("server").scenario({ commands: { "telegram.resolve": { result: readyStatus(now(), true) } } });
    const orders = root.getByRole("region", { name: "Выдачи" });
    const row = orders.locator('[data-order="TGU1"]');
    await row.getByText("Проверьте", { exact: true }).waitFor({ timeout: 20000 });
    await row.getByText("100 звёзд").waitFor();
    await row.getByRole("button", { name: "Дошло", exact: true }).click();
    await row.getByText("Выдано", { exact: true }).waitFor();
    const sent = (t.real ? (await cloudActions(t.fake("server"), "telegram.resolve")).map((b) => b.args) : t.calls("telegram_resolve")).map((a) => ({
      orderId: a.orderId,
      delivered: a.delivered,
    }));
    if (JSON.stringify(sent) !== JSON.stringify([{ orderId: "TGU1", delivered: true }])) throw new Error(`resolve ${JSON.stringify(sent)}`);
  });

  if (!t.real) {
    await t.step("the wizard creates two star lots, bound at once", async () => {
      await root.getByRole("button", { name: "Создать лоты" }).click();
      const wizard = page.getByTestId("tg-wizard");
      await wizard.waitFor();
      await wizard.getByRole("checkbox", { name: "50 звёзд", exact: true }).check();
      await wizard.getByRole("checkbox", { name: "100 звёзд", exact: true }).check();
      await wizard.getByText("Создать и привязать · 2").waitFor();
      await wizard.locator('[data-product="stars-50"]').getByText("прибыль", { exact: false }).waitFor();
      // The rival's 120 ₽ showcase price is 100 ₽ for the seller at the markup of 1,2.
      await wizard.locator('[data-product="stars-50"]').getByText("покупатель платит от 120 ₽").waitFor();
      if ((await wizard.getByLabel("Цена «50 звёзд»").inputValue()) !== "100")
        throw new Error(`the 50-star lot is priced at ${await wizard.getByLabel("Цена «50 звёзд»").inputValue()}, not at the market`);
      await t.shot("wizard");
      await wizard.getByRole("button", { name: "Создать и привязать · 2" }).click();
      await page.getByTestId("tg-wizard-result").getByText("Лотов готово и привязано: 2").waitFor();
      await until(
        () => (t.state.settings.telegram?.lots ?? []).filter((l) => l.kind === "stars" && [50, 100].includes(l.stars)).length === 2,
        "the two lots were not bound",
      );
      // The lots carry the section's own fields: the stars and the method by username.
      const fields = t.state.tg.createRequest.lots.map((l) => Object.fromEntries(l.values)).map((v) => [v["fields[quantity]"], v["fields[method]"]]);
      if (
        JSON.stringify(fields) !==
        JSON.stringify([
          ["50", "username"],
          ["100", "username"],
        ])
      )
        throw new Error(`the lots' fields ${JSON.stringify(fields)}`);
      await page.getByRole("button", { name: "Готово" }).click();
      await dialog.waitFor({ state: "detached" });
      await root.getByTestId("tg-lots").getByText("Лот #901").waitFor();
    });

    await t.step("the seller's matching star lot is bound on its own and toasted", async () => {
      await root.getByTestId("tg-lots").getByText("Лот #900").waitFor({ timeout: 15000 });
      if (!(t.state.settings.telegram?.lots ?? []).some((l) => l.lotId === 900 && l.stars === 500)) throw new Error("lot 900 is not bound with 500 stars");
    });

    await t.step("the wizard opened again updates the seller's own 50-star lot instead of creating it", async () => {
      await updateOwnLot(t, root, settingsNow);
    });
  }

  if (t.real) {
    await t.step("the seller's star lot was bound on opening; the wizard creates two star lots bound at once", async () => {
      const lots = root.getByTestId("tg-lots");
      await lots.getByText("Лот #521").waitFor({ timeout: 30000 });
      await root.getByRole("button", { name: "Создать лоты" }).click();
      const wizard = page.getByTestId("tg-wizard");
      await wizard.waitFor({ timeout: 30000 });
      await wizard.getByRole("checkbox", { name: "50 звёзд", exact: true }).check();
      await wizard.getByRole("checkbox", { name: "100 звёзд", exact: true }).check();
      await wizard.locator('[data-product="stars-50"]').getByText("прибыль", { exact: false }).waitFor();
      await t.shot("wizard");
      await wizard.getByRole("button", { name: "Создать и привязать · 2" }).click();
      await page.getByTestId("tg-wizard-result").getByText("Лотов готово и привязано: 2").waitFor({ timeout: 90000 });
      await until(
        async () => ((await settingsNow()).telegram?.lots ?? []).filter((l) => l.kind === "stars" && [50, 100].includes(l.stars)).length === 2,
        "the two lots were not bound",
      );
      await page.getByRole("button", { name: "Готово" }).click();
      await dialog.waitFor({ state: "detached" });
    });

    await t.step("the wizard opened again updates the seller's own 50-star lot instead of creating it", async () => {
      await updateOwnLot(t, root, settingsNow);
    });

    await t.step("after a lots-page load a matching unbound star lot is bound and toasted", async () => {
      await t.fake("market").scenario(
        starLots([
          { id: 521, title: "500 звёзд", price: 950 },
          { id: 522, title: "250 звёзд", price: 450 },
        ]),
      );
      await t.openPage("Лоты");
      await page.getByRole("region", { name: "Лоты" }).getByRole("button", { name: "Обновить все разделы целиком" }).click();
      await page.getByText("Автовыдача Telegram настроена").first().waitFor({ timeout: 30000 });
      await until(
        async () => ((await settingsNow()).telegram?.lots ?? []).some((l) => l.lotId === 522 && l.stars === 250),
        "lot 522 was not bound with 250 stars",
      );
      await openTelegram();
    });
  }

  await t.step("the gifts sign-in runs its steps and a gift checks a username", async () => {
    await root.getByRole("tab", { name: "Подарки" }).click();
    await root.getByTestId("gifts-sentence").getByText("Сначала подключите аккаунт Telegram").waitFor();
    await root.getByTestId("gifts-account").getByRole("button", { name: "Подключить" }).click();
    await dialog.getByLabel("api_id").fill("123456");
    await dialog.locator('input[aria-label="api_hash"]').fill(API_HASH);
    await dialog.getByLabel("Номер телефона аккаунта").fill("+79990001122");
    await dialog.getByRole("button", { name: "Получить код" }).click();
    await dialog.getByLabel("Код из Telegram").fill("12345");
    await dialog.getByRole("button", { name: "Войти" }).click();
    await page.getByText("Аккаунт для подарков подключён").first().waitFor();
    await root.getByTestId("gifts-catalog").getByRole("button", { name: /Мишка/ }).click();
    await dialog.getByLabel("Ник получателя").fill("durov");
    await dialog.getByRole("button", { name: "Проверить" }).click();
    await dialog.getByTestId("gift-check").getByText("может получить этот подарок", { exact: false }).waitFor();
    // The gifts section of the catalogue gives the market line.
    // The real gifts section has no rivals: the program's market answer still has to come.
    const marketLine = t.real ? "Похожих лотов на Zuvelo нет" : "На Zuvelo похожих лотов: 1 · самый дешёвый 120 ₽";
    await dialog
      .getByTestId("gift-market")
      .getByText(marketLine)
      .waitFor({ timeout: 20000 })
      .catch(async () => {
        throw new Error(`the market line reads ${await dialog.getByTestId("gift-market").textContent()}`);
      });
    await t.shot("gifts");
    await page.keyboard.press("Escape");
    // The NFT dialog's main button stays in sight under the market's figures.
    await root
      .getByRole("region", { name: "Мои NFT" })
      .getByRole("button", { name: /Кепка #7/ })
      .click();
    await dialog.getByTestId("nft-dialog").waitFor();
    await dialog.getByLabel("Цена лота").fill("1500");
    await dialog.getByTestId("nft-profit").waitFor();
    for (const size of [
      { width: 1200, height: 800 },
      { width: 1024, height: 700 },
    ]) {
      await page.setViewportSize(size);
      const box = await dialog.getByRole("button", { name: "Выставить на Zuvelo" }).boundingBox();
      if (!box || box.y + box.height > size.height)
        throw new Error(`«Выставить на Zuvelo» is below the fold at ${size.width}×${size.height}: ${JSON.stringify(box)}`);
    }
    await page.setViewportSize({ width: 1200, height: 800 });
    await t.shot("nft");
    await page.keyboard.press("Escape");
    await t.forgotten(API_HASH, "the Telegram application hash");
    const start = (
      t.real
        ? (await cloudActions(t.fake("server"), "gifts.login_start")).map((b) => b.args)
        : t
            .calls("gifts_call")
            .filter((c) => c.name === "gifts.login_start")
            .map((c) => c.args)
    ).map((a) => ({ apiId: a.apiId, apiHash: a.apiHash, phone: a.phone }));
    if (JSON.stringify(start) !== JSON.stringify([{ apiId: 123456, apiHash: API_HASH, phone: "+79990001122" }]))
      throw new Error(`login_start ${JSON.stringify(start)}`);
    await root.getByRole("tab", { name: "Premium и звёзды" }).click();
  });

  if (!t.real) {
    await t.step("after a lots-page load a matching unbound star lot is bound and toasted", async () => {
      // The seller unbinds lot 900 by hand: it is never bound again; a new lot 950 is.
      await root.getByTestId("tg-lots").locator("li", { hasText: "Лот #900" }).getByRole("button", { name: "Отвязать от автовыдачи" }).click();
      await root.getByTestId("tg-lots").locator("li", { hasText: "Лот #900" }).getByRole("button", { name: "Отвязать?" }).click();
      await until(() => !(t.state.settings.telegram?.lots ?? []).some((l) => l.lotId === 900), "lot 900 stayed bound");
      t.state.tg.lotsPage = true;
      await t.openPage("Лоты");
      await page.getByRole("region", { name: "Лоты" }).getByRole("button", { name: "Обновить все разделы целиком" }).click();
      await page.getByText("Автовыдача Telegram настроена").first().waitFor({ timeout: 15000 });
      await until(() => (t.state.settings.telegram?.lots ?? []).some((l) => l.lotId === 950), "lot 950 was not bound");
      if ((t.state.settings.telegram?.lots ?? []).some((l) => l.lotId === 900)) throw new Error("an unbound lot came back");
      t.state.tg.lotsPage = false;
    });
  }
  if (!t.real) t.state.telegramFlow = false;
}
