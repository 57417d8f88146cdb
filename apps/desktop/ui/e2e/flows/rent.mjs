// The rental plugin page: a DORade key saved against the fake supplier, a lot bound to a game
// for 3 hours, a running rental's Steam Guard code, an extension after its price, a password
// change polled to its end, the lot wizard creating and binding two lots after the creator
// record holds the run's choices, the wizard opened again updating one of them through its
// form instead of creating it twice, the review bonus written into the lots, and the key
// forgotten with two presses.
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { lotSaves } from "../lot-saves.mjs";

export const fakes = ["server", "rental"];

const now = () => Math.floor(Date.now() / 1000);
const KEY = "dr_live_7f3a9c2e41";
const GAME = { id: 7, name: "GTA 5", minHours: 1, availableAccounts: 4 };
const GAMES = [
  GAME,
  { id: 8, name: "Cyberpunk 2077", minHours: 1, availableAccounts: 1 },
  { id: 9, name: "Red Dead Redemption 2", minHours: 1, availableAccounts: 0 },
];
const LOT = { id: 501, title: "GTA 5 аренда на 3 часа" };
const NODE = 89;

const rental = (at) => ({
  orderId: "RENT1",
  kind: "rent",
  status: "active",
  product: "GTA 5",
  productId: 7,
  buyer: "buyer_anna",
  hours: 3,
  login: "steam_acc_1",
  createdAt: at - 600,
  expiresAt: at + 2 * 3600 + 600,
  cost: 95.4,
  currency: "RUB",
  amount: 149,
  amountCurrency: "RUB",
  delivered: true,
  friend: false,
  bonus: null,
  note: null,
  unsure: false,
});
const done = (at) => ({
  orderId: "RENT0",
  kind: "rent",
  status: "ended",
  product: "Cyberpunk 2077",
  productId: 8,
  buyer: "buyer_ivan",
  hours: 24,
  login: "steam_acc_2",
  createdAt: at - 90000,
  expiresAt: at - 3600,
  cost: 260,
  currency: "RUB",
  amount: 390,
  amountCurrency: "RUB",
  delivered: true,
  friend: true,
  bonus: "review",
  note: null,
  unsure: false,
});
const status = (key, at = now()) => ({ key: !!key, jobs: key ? [rental(at), done(at)] : [], paused: [], credits: [] });

export function bridge(state, { fail }) {
  const mine = () => [
    {
      id: LOT.id,
      nodeId: NODE,
      nodeName: "Аккаунты с играми",
      title: LOT.title,
      price: 149,
      currency: "₽",
      gameId: 45,
      game: "Steam",
      section: "Аккаунты с играми",
    },
    ...(state.rentCreated ?? []),
  ];
  const own = (handler) => (args, earlier) => (!state.rentFlow && earlier ? earlier(args) : handler(args));
  state.rentKey = false;
  state.rentSessionPolls = 0;
  return {
    rent_status: own(() => status(state.rentKey)),
    rent_balance: own(() => (state.rentKey ? { balanceUsd: 12.5, balanceRub: 1100, username: "renter" } : fail("invalid", "Ключ DORade не подключён"))),
    rent_products: own(() => (state.rentKey ? GAMES : fail("invalid", "Ключ DORade не подключён"))),
    rent_key_save: own(({ key }) => {
      state.rentKey = key === KEY;
      return state.rentKey ? { balanceUsd: 12.5, balanceRub: 1100, username: "renter" } : fail("invalid", "DORade не принял ключ");
    }),
    rent_key_forget: own(() => {
      state.rentKey = false;
      return status(false);
    }),
    rent_price: own(({ hours }) => ({ totalRub: 40 * hours, totalUsd: 0.45 * hours })),
    rent_market: own(() => ({ markup: 1.2, points: [] })),
    rent_code: own(() => ({ code: "7KQ2F", expiresIn: 25, error: null })),
    rent_extend_price: own(({ hours }) => ({ totalRub: 40 * hours, totalUsd: 0.45 * hours })),
    rent_extend: own(() => status(true)),
    rent_session: own(() => ({ done: false, failed: false, message: "", status: "Меняем пароль" })),
    rent_session_status: own(() => {
      state.rentSessionPolls += 1;
      const done = state.rentSessionPolls >= 2;
      return { done, failed: false, message: "", status: done ? "Пароль сменён" : "Меняем пароль" };
    }),
    lots_mine: own(() => mine()),
    lots_create: own(({ request }) => {
      const rows = request.lots.map((l, i) => ({ key: l.key, title: l.title, ok: true, offerId: 9100 + i, searching: false, message: null, field: null }));
      state.rentCreated = rows.map((r) => ({
        id: r.offerId,
        nodeId: request.nodeId,
        nodeName: "Аккаунты с играми",
        title: r.title,
        price: 100,
        currency: "₽",
        gameId: 45,
        game: "Steam",
        section: "Аккаунты с играми",
      }));
      return { results: rows, stopped: false };
    }),
    // A lot's own form holds a value of the seller's that an update keeps.
    lots_editor: own(({ offerId, nodeId }) => {
      const lot = mine().find((l) => l.id === offerId);
      const values = lot
        ? [
            ["offer_id", String(lot.id)],
            ["fields[summary][ru]", lot.title],
            ["server", "EU"],
            ["price", String(lot.price)],
            ["amount", "4"],
          ]
        : [];
      return { offerId: offerId ?? 0, nodeId, currency: "₽", stock: null, values, rules: [], controls: [], images: [], uploadLimit: null };
    }),
    lots_save: own(() => ({ done: true, error: null, errors: [] })),
    lots_cancel: own(() => null),
    lots_bulk: own(({ items }) => ({
      results: items.map((i) => ({ id: i.id, nodeId: NODE, title: "", ok: true, skipped: false, message: null, before: [], after: [] })),
      stopped: false,
      undoable: false,
    })),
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

export async function run(t) {
  const { page } = t;
  if (!t.real) t.state.rentFlow = true;
  const root = page.getByRole("region", { name: "Плагины" });
  const dialog = page.getByRole("dialog");
  const settings = async () => (t.real ? await t.command("settings_get") : t.state.settings);
  const calls = async (command, action) => (t.real ? (await cloudActions(t.fake("server"), action)).map((r) => r.body.args) : t.calls(command));

  if (t.real) {
    const at = now();
    await t.fake("server").scenario({
      commands: {
        "rent.status": { result: status(false, at) },
        "rent.products": { result: GAMES },
        "rent.balance": { result: { balanceUsd: 12.5, balanceRub: 1100, username: "renter" } },
        "rent.price": { result: { totalRub: 120, totalUsd: 1.35 } },
        "rent.code": { result: { code: "7KQ2F", expiresIn: 25, error: null } },
        "rent.extend_price": { result: { totalRub: 120, totalUsd: 1.35 } },
        "rent.extend": { result: status(true, at) },
        "rent.session": { result: { done: false, failed: false, message: "", status: "Меняем пароль" } },
        "rent.session_status": {
          result: { done: false, failed: false, message: "", status: "Меняем пароль" },
          then: { "rent.session_status": { result: { done: true, failed: false, message: "", status: "Пароль сменён" } } },
        },
      },
    });
    await t.fake("market").scenario({
      lots: {
        games: [
          {
            id: 45,
            name: "Steam",
            sections: [{ node: NODE, name: "Аккаунты с играми", offers: [{ id: LOT.id, title: LOT.title, price: 149, amount: 4, active: true }] }],
          },
        ],
      },
    });
    // The catalogue comes with the main page, read at sign-in: a fresh start reads the new one.
    await page.goto("about:blank");
    // Without its kept copy of the catalogue the program reads these games, whatever
    // an earlier flow's start left in it.
    await rm(join(t.target.home, "data", "catalog.json"), { force: true });
    await t.restart();
  }

  await t.step("open the rental page: no key yet", async () => {
    await t.openPage("Плагины");
    await root.locator('[data-plugin="rent"]').getByRole("button", { name: "Открыть «Аренда Steam-аккаунтов»" }).click();
    await root.getByRole("heading", { name: "Аренда Steam-аккаунтов" }).waitFor();
    await root.getByTestId("plugin-sentence").getByText("Вставьте API-ключ DORade").waitFor();
  });

  await t.step("a saved key says DORade подключён and shows the balance", async () => {
    const keyCard = root.getByRole("region", { name: "Ключ DORade" });
    await keyCard.getByLabel("API-ключ DORade").fill(KEY);
    if (t.real) await t.fake("server").scenario({ commands: { "rent.status": { result: status(true) } } });
    await keyCard.getByRole("button", { name: "Подключить" }).click();
    await page.getByText("DORade подключён").first().waitFor();
    await keyCard
      .getByTestId("rent-balance")
      .getByText(/1\s100\s₽/)
      .waitFor();
    if (t.real) {
      const asked = (await t.fake("rental").requests()).filter((r) => r.path === "/api/v1/account/balance");
      if (!asked.length) throw new Error("the fake supplier was never asked for the balance");
    }
    await keyCard.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("key");
    await t.forgotten(KEY, "the DORade key");
  });

  await t.step("a lot bound to GTA 5 for 3 hours is in the settings", async () => {
    await root.locator(".pl-actions").getByRole("button", { name: "Привязать лот" }).click();
    await dialog.getByRole("heading", { name: "Привязать лот к аренде" }).waitFor();
    await until(async () => (await dialog.getByLabel("Лот").locator("option").count()) > 1, "the seller's lots did not load");
    await dialog.getByLabel("Лот").selectOption(String(LOT.id));
    await dialog.getByRole("list", { name: "Игры DORade" }).getByText("у DORade свободно 4").waitFor();
    await dialog.getByRole("list", { name: "Игры DORade" }).locator("li", { hasText: "GTA 5" }).getByRole("button", { name: "Выбрать" }).click();
    await dialog.getByLabel("Часов аренды").fill("3");
    await t.shot("binding");
    await dialog.getByRole("button", { name: "Привязать", exact: true }).click();
    await page.getByText("Привязано лотов: 1").first().waitFor();
    await until(async () => {
      const lots = (await settings()).rent?.lots ?? [];
      return lots.some((l) => l.lotId === LOT.id && l.productId === GAME.id && l.hours === 3 && l.product === "GTA 5");
    }, "the binding is not in the settings");
  });

  await t.step("the pricing dialog takes a markup with its percent and a game's own markup", async () => {
    await root.getByRole("button", { name: "Настроить", exact: true }).click();
    await dialog.getByRole("heading", { name: "Цена от себестоимости DORade" }).waitFor();
    await dialog.getByLabel("Наценка", { exact: true }).fill("abc");
    await dialog.getByText("Нужно число, например 1,5").waitFor();
    await dialog.getByLabel("Наценка", { exact: true }).fill("35,5");
    await dialog.getByLabel("Наценка GTA 5").fill("20");
    await t.shot("pricing");
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await dialog.waitFor({ state: "detached" });
    await until(async () => {
      const rent = (await settings()).rent ?? {};
      return rent.repriceMarkup === 35.5 && rent.repriceGames?.[String(GAME.id)] === 20;
    }, "the markups are not in the settings");
  });

  const rentals = root.getByRole("region", { name: "Аренды", exact: true });
  const row = rentals.locator('[data-order="RENT1"]');

  await t.step("a running rental shows its Steam Guard code", async () => {
    await row.waitFor();
    await row.getByRole("button", { name: "Код Steam Guard" }).click();
    // The code counts its 25 seconds down from the answer on.
    await row
      .getByTestId("rent-code")
      .getByText(/^7KQ2F · ещё (1\d|2[0-5]) сек\.$/)
      .waitFor();
    await rentals.locator('[data-order="RENT0"]').getByText("бонус за отзыв").waitFor();
    await rentals.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("rentals");
  });

  await t.step("extending by 3 hours after seeing the price reaches the server with those hours", async () => {
    await row.getByRole("button", { name: "Продлить", exact: true }).click();
    await dialog.getByRole("heading", { name: "Продлить аренду" }).waitFor();
    await dialog.getByLabel("На сколько часов").fill("3");
    await dialog
      .getByTestId("rent-extend-price")
      .getByText(/^DORade возьмёт \d+\s₽\. Покупатель получит сообщение о продлении$/)
      .waitFor();
    await t.shot("extend");
    await dialog.getByRole("button", { name: "Продлить на 3 часа" }).click();
    await page.getByText("Аренда продлена").first().waitFor();
    await dialog.waitFor({ state: "detached" });
    const extends_ = await calls("rent_extend", "rent.extend");
    if (extends_.length !== 1 || extends_[0].orderId !== "RENT1" || extends_[0].hours !== 3) throw new Error(`extend actions ${JSON.stringify(extends_)}`);
  });

  await t.step("changing the password ends with Смена пароля: готово after two polls", async () => {
    await row.getByRole("button", { name: "Сменить пароль" }).click();
    await row.getByRole("button", { name: "Точно сменить пароль" }).click();
    await dialog.getByText("DORade выполняет").waitFor();
    await dialog.getByText("Смена пароля: готово").waitFor({ timeout: 15000 });
    await dialog.getByText("Отправьте покупателю новые данные кнопкой «Данные ещё раз»").waitFor();
    const polls = await calls("rent_session_status", "rent.session_status");
    if (polls.length !== 2) throw new Error(`session polls ${polls.length}`);
    const started = await calls("rent_session", "rent.session");
    if (started.length !== 1 || started[0].task !== "password") throw new Error(`session starts ${JSON.stringify(started)}`);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  await t.step("the wizard creates lots for one game and two terms, bound at once after the creator is saved", async () => {
    await root.locator(".pl-actions").getByRole("button", { name: "Создать лоты аренды" }).click();
    await dialog.getByRole("heading", { name: "Лоты аренды" }).waitFor();
    await dialog.getByRole("list", { name: "Игры" }).locator("li", { hasText: "GTA 5" }).getByRole("checkbox").check();
    // Not the 3 hours of the lot bound above: that one would be updated.
    for (const term of ["3 часа", "1 день"]) await dialog.getByRole("button", { name: `Убрать срок ${term}` }).click();
    await dialog.getByRole("radio", { name: "Наценка к себестоимости" }).click();
    const preview = dialog.getByRole("list", { name: "Лоты" });
    await preview.getByText(/GTA 5 \| Аренда на 6 часов/).waitFor();
    // The wizard from its top: the games, the terms and the prices, then down at its lots.
    await dialog.evaluate((box) => [box, ...box.querySelectorAll("*")].forEach((el) => (el.scrollTop = 0)));
    await dialog.getByRole("textbox", { name: "Свой срок в часах" }).waitFor();
    await t.shot("wizard-top");
    await preview.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await t.shot("wizard");
    await dialog.getByRole("button", { name: "Создать лоты: 2" }).click();
    await dialog.getByText("Готово: 2 из 2").waitFor({ timeout: 60000 });
    const stored = await settings();
    const creator = stored.rent?.creator ?? {};
    if (JSON.stringify(creator.hours) !== "[6,12]" || creator.mode !== "markup" || creator.places?.[String(GAME.id)] !== NODE)
      throw new Error(`creator ${JSON.stringify(creator).slice(0, 400)}`);
    await until(
      async () => ((await settings()).rent?.lots ?? []).filter((l) => l.productId === GAME.id && l.lotId !== LOT.id).length === 2,
      "the created lots were not bound",
    );
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  await t.step("the wizard opened again updates the seller's 6-hour lot through its form instead of creating it", async () => {
    const lotId = ((await settings()).rent?.lots ?? []).find((l) => l.productId === GAME.id && l.hours === 6)?.lotId;
    if (!lotId) throw new Error("no 6-hour lot of GTA 5 is bound");
    // The marketplace's log holds the saves of earlier flows and of the creation: only this step's.
    const saves = () => lotSaves(t);
    const before = (await saves()).length;
    const createsBefore = t.real ? 0 : t.calls("lots_create").length;
    await root.locator(".pl-actions").getByRole("button", { name: "Создать лоты аренды" }).click();
    await dialog.getByRole("heading", { name: "Лоты аренды" }).waitFor();
    await dialog.getByRole("list", { name: "Игры" }).locator("li", { hasText: "GTA 5" }).getByRole("checkbox").check({ timeout: 30000 });
    await dialog.getByRole("button", { name: "Убрать срок 12 часов" }).click();
    const preview = dialog.getByRole("list", { name: "Лоты" });
    const row = preview.locator("li", { hasText: /GTA 5 \| Аренда на 6 часов/ });
    await row.getByText("обновим ваш лот").waitFor();
    const title = (await row.locator(".grow").evaluate((el) => el.firstChild?.textContent ?? "")).trim();
    await row.getByRole("textbox", { name: /^Цена / }).fill("333");
    await preview.evaluate((el) => el.scrollIntoView({ block: "center" }));
    // The first run's toasts would cover the row.
    await page.evaluate(() => document.querySelectorAll('.toast-host button[aria-label="Скрыть"]').forEach((b) => b.click()));
    await until(async () => (await page.locator(".toast-host .toast").count()) === 0, "the toasts stayed");
    await t.shot("wizard-update");
    await dialog.getByRole("button", { name: "Создать лоты: 1" }).click();
    await dialog.getByText("Готово: 1 из 1").waitFor({ timeout: 60000 });
    await dialog.getByRole("list", { name: "Результат" }).getByText(`#${lotId}, привязан`, { exact: false }).waitFor();
    const sent = (await saves()).slice(before);
    if (sent.length !== 1 || sent[0].get("offer_id") !== String(lotId) || Number(sent[0].get("price")) !== 333 || sent[0].get("fields[summary][ru]") !== title)
      throw new Error(`lot saves ${JSON.stringify(sent.map((f) => [f.get("offer_id"), f.get("price"), f.get("fields[summary][ru]")]))}, title ${title}`);
    if (!t.real && sent[0].get("server") !== "EU") throw new Error("the lot's own value was not kept");
    if (!t.real && t.calls("lots_create").length !== createsBefore) throw new Error("the matching lot was created again");
    if (t.real && sent.some((f) => f.get("offer_id") === "0")) throw new Error("the matching lot was created again");
    await until(
      async () => ((await settings()).rent?.lots ?? []).filter((l) => l.lotId === lotId && l.hours === 6 && l.productId === GAME.id).length === 1,
      "the updated lot is not bound once",
    );
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  await t.step("switching the bonus on and choosing Обновить лоты marks the lots", async () => {
    const rules = root.getByRole("region", { name: "Правила" });
    // The bridge's log holds the bulk changes of earlier flows too: only this step's count.
    const bulkBefore = t.real ? 0 : t.calls("lots_bulk").length;
    await rules.getByRole("switch", { name: "Бонус за отзыв" }).click();
    await dialog.getByRole("heading", { name: "Написать о бонусе в лотах?" }).waitFor();
    await dialog.getByRole("button", { name: "Обновить лоты" }).click();
    await page
      .getByText(/^Изменено лотов: \d+$|^Строка о бонусе есть во всех лотах$/)
      .first()
      .waitFor({ timeout: 60000 });
    if (t.real) {
      const saves = (await t.fake("market").requests()).filter(
        (r) => r.method === "POST" && r.path === "/lots/offerSave" && String(r.body).includes(encodeURIComponent("🎁")),
      );
      if (!saves.length) throw new Error("no lot was saved with the bonus line");
    } else {
      const bulk = t.calls("lots_bulk").slice(bulkBefore);
      if (!bulk.length || bulk[0].action.type !== "mark" || !bulk[0].action.ru?.title) throw new Error(`bulk ${JSON.stringify(bulk)}`);
    }
  });

  await t.step("forgetting the key needs two presses, then the balance and games disappear", async () => {
    const keyCard = root.getByRole("region", { name: "Ключ DORade" });
    if (t.real) await t.fake("server").scenario({ commands: { "rent.status": { result: status(false) } } });
    await keyCard.getByRole("button", { name: "Забыть ключ" }).click();
    if ((await calls("rent_key_forget", "rent.status")).length && !t.real) throw new Error("one press forgot the key");
    await keyCard.getByRole("button", { name: "Новые аренды не выдадутся. Забыть?" }).click();
    await keyCard.getByLabel("API-ключ DORade").waitFor();
    if (await keyCard.getByTestId("rent-balance").count()) throw new Error("the balance is still shown");
    await root
      .getByTestId("plugin-sentence")
      .getByText(/Вставьте API-ключ DORade|Выключена|Включена/)
      .waitFor();
  });

  if (!t.real) t.state.rentFlow = false;
}
