// The goods plugin: connecting the supplier by key, "Проверить" on an unconfirmed job sent
// once, and the catalogue wizard: a price under the minimum profit blocks the creation until
// raised, each product asks its own section, a missing English description is translated,
// the lot is bound with its instruction, which the seller then edits.
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { pickSection } from "../section-picker.mjs";

export const fakes = ["server", "goods", "translate"];

const now = () => Math.floor(Date.now() / 1000);
const KEY = "fox-key-0123456789";

const jobs = (at) => [
  {
    orderId: "FXU1",
    status: "unconfirmed",
    product: "ChatGPT Plus, 1 месяц",
    units: 1,
    buyer: "buyer_x",
    amount: 1990,
    currency: "RUB",
    createdAt: at - 200,
    updatedAt: at - 150,
    note: "Поставщик ещё обрабатывает заказ",
  },
  {
    orderId: "FXD2",
    status: "delivered",
    product: "Spotify Premium",
    units: 2,
    buyer: "buyer_y",
    amount: 700,
    currency: "RUB",
    createdAt: at - 900,
    updatedAt: at - 880,
  },
];
const status = (at, connected) =>
  connected ? { connected: true, balance: 123.45, currency: "RUB", balanceAt: at - 20, spentToday: 0, jobs: jobs(at) } : { connected: false, jobs: [] };

const DESCRIPTION = "Личный аккаунт ChatGPT Plus на месяц. Данные для входа придут в чат.";
const CATALOG = {
  products: [
    {
      productId: 501,
      name: "ChatGPT Plus, 1 месяц",
      price: 1500,
      stock: 12,
      group: "ChatGPT, аккаунты",
      description: DESCRIPTION,
      instruction: "Войдите на chatgpt.com с полученными данными и смените пароль.",
    },
    { productId: 502, name: "Gemini Pro промо", price: 400, stock: 3, description: "Промокод Gemini Pro.", descriptionEn: "Gemini Pro promo code." },
    { productId: 503, name: "CapCut Pro, 1 месяц", price: 250, stock: 0 },
  ],
};
const GAMES = [{ id: 71, name: "ChatGPT", sections: [{ node: 710, name: "Аккаунты", offers: [] }] }];
const CATALOGUE = [{ gameId: 71, game: "ChatGPT", nodeId: 710, name: "Аккаунты" }];

export function bridge(state, { emit, fail }) {
  const mine = (args, earlier, answer) => (!state.foxFlow && earlier ? earlier(args) : answer());
  state.foxView = status(now(), false);
  const delay = (ms) => new Promise((r) => setTimeout(r, ms));
  return {
    fox_status: (args, earlier) => mine(args, earlier, () => state.foxView),
    fox_connect: (args, earlier) =>
      mine(args, earlier, () => {
        state.foxConnects = [...(state.foxConnects ?? []), args];
        if (args.key !== KEY) return fail("rejected", "Поставщик не принял ключ. Проверьте ключ в боте");
        state.foxView = status(now(), true);
        return 123.45;
      }),
    fox_catalog: (args, earlier) => mine(args, earlier, () => CATALOG),
    // Slow enough that a second press could land while the first runs.
    fox_check: (args, earlier) =>
      mine(args, earlier, async () => {
        state.foxChecks = [...(state.foxChecks ?? []), args];
        await delay(600);
        return state.foxView;
      }),
    zuvelo_catalog: (args, earlier) => mine(args, earlier, () => CATALOGUE),
    // A new lot's form whose one choice is already made: nothing blocks the creation.
    lots_editor: (args, earlier) =>
      mine(args, earlier, () => ({
        offerId: 0,
        nodeId: args.nodeId,
        currency: "₽",
        stock: null,
        values: [["fields[type]", "personal"]],
        rules: [],
        controls: [{ name: "fields[type]", field: "type", label: "Тип", kind: { type: "select", options: [{ value: "personal", label: "Личный" }] } }],
        images: [],
        uploadLimit: null,
      })),
    lots_mine: (args, earlier) => mine(args, earlier, () => []),
    lots_market: (args, earlier) => mine(args, earlier, () => fail("network", "нет данных")),
    translate_text: (args, earlier) => mine(args, earlier, () => ((state.foxTranslated = [...(state.foxTranslated ?? []), args.text]), `EN ${args.text}`)),
    lots_create: (args, earlier) =>
      mine(args, earlier, () => {
        state.foxCreated = [...(state.foxCreated ?? []), args.request];
        const out = args.request.lots.map((l, i) => ({ key: l.key, ok: true, offerId: 8800 + i, message: null }));
        for (const row of out) emit("lots-create-item", row);
        return { results: out, stopped: false };
      }),
  };
}

async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(what);
}

// Toasts of earlier steps would cover what a picture is taken of.
async function clearToasts(page) {
  const close = page.locator(".toast-host button[aria-label='Скрыть']");
  for (let i = 0; i < 10 && (await close.count()) > 0; i++)
    await close
      .first()
      .click({ timeout: 1000 })
      .catch(() => undefined);
}

const cloudActions = async (server, name) =>
  (await server.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/cloud/command" && r.body?.name === name);
const settingsOf = async (t) => (t.real ? await t.command("settings_get") : t.state.settings);

export async function run(t) {
  const { page } = t;
  const root = page.getByRole("region", { name: "Плагины" });
  const at = now();
  if (!t.real) t.state.foxFlow = true;
  if (t.real) {
    await t.fake("server").scenario({
      commands: {
        "fox.status": { result: status(at, false) },
        "fox.catalog": { result: CATALOG },
        "fox.check": { result: status(at, true) },
      },
    });
    await t.fake("market").scenario({ lots: { games: GAMES } });
    await page.goto("about:blank");
    // Without its kept copy of the catalogue the program reads these games, whatever
    // an earlier flow's start left in it.
    await rm(join(t.target.home, "data", "catalog.json"), { force: true });
    await t.restart();
  }

  await t.step("the supplier is connected by key", async () => {
    await t.openPage("Плагины");
    await root.locator('[data-plugin="fox"]').getByRole("button", { name: "Открыть «Нейросети и подписки»" }).click();
    const supplier = root.getByRole("region", { name: "Поставщик" });
    await supplier.getByLabel("API-ключ поставщика").fill(KEY);
    if (t.real) await t.fake("server").scenario({ commands: { "fox.status": { result: status(at, true) } } });
    await supplier.getByRole("button", { name: "Подключить" }).click();
    await page.getByText("Поставщик подключён").first().waitFor();
    await supplier.getByText("123,45 ₽").waitFor();
    await until(async () => (await supplier.locator("input").count()) === 0, "the key form stayed after connecting");
    await t.forgotten(KEY, "the supplier's key");
    if (!t.real && JSON.stringify(t.state.foxConnects) !== JSON.stringify([{ key: KEY }])) throw new Error(`connects ${JSON.stringify(t.state.foxConnects)}`);
  });

  await t.step("Проверить on an unconfirmed job goes once", async () => {
    const orders = root.getByRole("region", { name: "Выдачи" });
    const row = orders.locator('[data-order="FXU1"]');
    await row.waitFor();
    const buttons = (await row.getByRole("button").allTextContents()).map((s) => s.trim());
    if (JSON.stringify(buttons) !== JSON.stringify(["Проверить", "Заказ на Zuvelo"])) throw new Error(`buttons ${JSON.stringify(buttons)}`);
    await orders.locator('[data-order="FXD2"]').getByRole("button", { name: "Отправить ещё раз" }).waitFor();
    const check = row.getByRole("button", { name: "Проверить" });
    await check.dblclick();
    await until(async () => (t.real ? (await cloudActions(t.fake("server"), "fox.check")).length : (t.state.foxChecks ?? []).length) >= 1, "no check went");
    await page.waitForFunction(() => !document.querySelector('[data-order="FXU1"] button[disabled]'));
    const checks = t.real ? (await cloudActions(t.fake("server"), "fox.check")).map((r) => r.body.args) : t.state.foxChecks;
    if (checks.length !== 1 || checks[0].orderId !== "FXU1") throw new Error(`checks ${JSON.stringify(checks)}`);
    // The explanation under the list is in the picture too.
    await orders.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await clearToasts(page);
    await t.shot("deliveries");
  });

  await t.step("a price under the minimum profit blocks the wizard until raised", async () => {
    await clearToasts(page);
    await root.getByRole("button", { name: "Создать лоты" }).click();
    const dialog = page.getByRole("dialog");
    const chat = dialog.locator('[data-item="501"]');
    await chat.waitFor();
    // Search by group.
    await dialog.getByLabel("Найти товар").fill("промо");
    await until(async () => (await dialog.locator("[data-item]").count()) === 1, "the search left more than the Gemini product");
    await dialog.getByLabel("Найти товар").fill("");
    await chat.getByRole("checkbox").check();
    // 1500 ₽ with 10 % profit after the 3 % fee: no lower than 1 702 ₽.
    await chat.getByText(/не ниже 1\s702\s₽/).waitFor();
    await dialog.getByLabel("Цена «ChatGPT Plus, 1 месяц»").fill("1600");
    await dialog.getByText(/Цена ниже минимума: поднимите её или выключите лот/).waitFor();
    const create = dialog.getByRole("button", { name: "Создать лоты" });
    if (!(await create.isDisabled())) throw new Error("a price under the minimum left the creation open");
    // Each product gets its own section.
    await dialog.getByText(/Выберите раздел Zuvelo для «ChatGPT Plus, 1 месяц»/).waitFor();
    await chat.locator(".pl-wizard-section").getByRole("button", { name: "Сменить" }).click();
    await pickSection(page.getByRole("dialog").last(), "ChatGPT", "Аккаунты");
    // In a run of many flows the picker may hold another flow's catalogue (see pickSection):
    // any picked section will do, as long as the product shows it.
    await until(async () => !/Не выбран/.test((await chat.locator(".pl-wizard-section").textContent()) ?? ""), "the picked section did not show");
    if (await dialog.getByText(/Выберите раздел Zuvelo для «ChatGPT Plus, 1 месяц»/).count()) throw new Error("the product still asks for a section");
    // The product has no English description: the seller is told it will be translated.
    await chat.getByText("Описание на русском и английском · английское переведём при создании").click();
    if ((await dialog.getByLabel("Описание «ChatGPT Plus, 1 месяц»").inputValue()) !== DESCRIPTION) throw new Error("the description is not the catalogue's");
    if ((await dialog.getByLabel("Описание на английском «ChatGPT Plus, 1 месяц»").inputValue()) !== "")
      throw new Error("an English description came from nowhere");
    await chat.getByText("Описание на русском и английском · английское переведём при создании").click();
    await dialog.getByLabel("Цена «ChatGPT Plus, 1 месяц»").fill("1990");
    await until(async () => !(await create.isDisabled()), "the raised price did not open the creation");
    await t.shot("catalogue");
    await create.click();
    await dialog.getByRole("list", { name: "Результат" }).waitFor({ timeout: 60000 });
    await until(async () => ((await settingsOf(t)).fox?.lots ?? []).some((l) => l.productId === 501), "the lot was not bound", 60000);
    const lot = ((await settingsOf(t)).fox?.lots ?? []).find((l) => l.productId === 501);
    if (lot.sale !== 1990 || !lot.how.startsWith("Войдите на chatgpt.com")) throw new Error(`bound ${JSON.stringify(lot)}`);
    // The English description was missing and went translated.
    if (t.real) {
      const saved = (await t.fake("market").requests())
        .filter((r) => r.method === "POST" && r.path === "/lots/offerSave")
        .map((r) => new URLSearchParams(r.body));
      if (!saved.some((f) => f.get("fields[desc][en]") === `EN ${DESCRIPTION}`))
        throw new Error(`no translated description in ${saved.map((f) => f.get("fields[desc][en]")).join(" | ")}`);
    } else {
      // In a run of many flows another flow may answer the translation: the text asked and
      // the answer put in the lot are what counts.
      const values = Object.fromEntries(t.state.foxCreated[0].lots[0].values);
      const asked = t.calls("translate_text").map((a) => a.text);
      if (!asked.includes(DESCRIPTION) || !values["fields[desc][en]"]?.trim() || values.price !== "1990")
        throw new Error(`created ${JSON.stringify(values)}, translated ${JSON.stringify(asked)}`);
    }
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  await t.step("the bound lot's instruction is edited", async () => {
    const lots = root.getByRole("region", { name: "Лоты с автовыдачей" });
    await lots.getByText(/Инструкция покупателю · \d+ из 1500/).waitFor();
    await lots.getByRole("button", { name: "Изменить инструкцию" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Инструкция покупателю").fill("Войдите и смените пароль в течение суток.");
    await dialog.getByText("Придёт в чат сразу после данных заказа · 41 из 1500").waitFor();
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await dialog.waitFor({ state: "detached" });
    await until(
      async () => ((await settingsOf(t)).fox?.lots ?? []).some((l) => l.productId === 501 && l.how === "Войдите и смените пароль в течение суток."),
      "the instruction was not saved",
    );
  });

  await root.getByRole("navigation", { name: "Путь" }).getByRole("button", { name: "Плагины" }).click();
  // Leaving the page stops its pollers: the next visit asks every status afresh.
  await t.openPage("Главная");
  if (!t.real) t.state.foxFlow = false;
}
