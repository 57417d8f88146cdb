// The top-up plugin: connecting the supplier (a refused password, then the right one), the
// limits saved, a test purchase of the cheapest code, the deliveries' actions per job kind,
// and the lot wizard creating two lots that are bound at once.
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { pickSection } from "../section-picker.mjs";

export const fakes = ["server", "topup"];

const now = () => Math.floor(Date.now() / 1000);
const REFUSED = "Поставщик не принял логин или пароль";
const PASSWORD = "s3cret-pass";

// A delivered login top-up, a delivered code and a login top-up still waiting for its login.
const jobs = (at) => [
  {
    orderId: "TJL1",
    kind: "login",
    status: "delivered",
    product: "Пополнение Steam",
    login: "gamer_one",
    buyer: "buyer_a",
    amount: 5,
    currency: "USD",
    createdAt: at - 300,
    updatedAt: at - 250,
  },
  {
    orderId: "TJC2",
    kind: "code",
    status: "delivered",
    product: "Xbox 1 $ US",
    buyer: "buyer_b",
    amount: 0.98,
    currency: "USD",
    createdAt: at - 600,
    updatedAt: at - 590,
  },
  {
    orderId: "TJW3",
    kind: "login",
    status: "waiting",
    product: "Пополнение Steam",
    buyer: "buyer_c",
    amount: 10,
    currency: "USD",
    createdAt: at - 900,
    updatedAt: at - 900,
  },
];
const status = (at, connected) =>
  connected ? { connected: true, balance: 1500.5, currency: "USD", balanceAt: at - 30, spentToday: 12.5, jobs: jobs(at) } : { connected: false, jobs: [] };

// The Xbox code is the cheapest item in stock: the test purchase picks it.
const CATALOG = {
  services: [
    { serviceId: 11, name: "Пополнение Steam", price: 1.03, kind: "login" },
    { serviceId: 21, name: "Xbox 1 $ US", price: 0.98, stock: 5, kind: "code" },
    { serviceId: 22, name: "Apple 10 $ US", price: 10.4, stock: 6, kind: "code" },
    { serviceId: 23, name: "Roblox 800", price: 9.9, stock: 0, kind: "code" },
  ],
};
const BOUGHT = { order: 77120, status: "done", codes: ["XB-1111-2222-3333"], price: 0.98 };

// Sections of the marketplace the wizard's lots go to.
const GAMES = [
  { id: 61, name: "Xbox", sections: [{ node: 610, name: "Подарочные карты", offers: [] }] },
  { id: 62, name: "Apple", sections: [{ node: 620, name: "Подарочные карты", offers: [] }] },
];
const CATALOGUE = GAMES.map((g) => ({ gameId: g.id, game: g.name, nodeId: g.sections[0].node, name: g.sections[0].name }));

export function bridge(state, { emit, fail }) {
  const mine = (args, earlier, answer) => (!state.topupFlow && earlier ? earlier(args) : answer());
  state.topupView = status(now(), false);
  state.topupCreated = [];
  return {
    topup_status: (args, earlier) => mine(args, earlier, () => state.topupView),
    topup_connect: (args, earlier) =>
      mine(args, earlier, () => {
        state.topupConnects = [...(state.topupConnects ?? []), args];
        if (args.password !== PASSWORD) return fail("rejected", REFUSED);
        // The supplier takes a while: a second press comes while the first is on its way.
        return new Promise((resolve) => setTimeout(resolve, 300)).then(() => {
          state.topupView = status(now(), true);
          return 1500.5;
        });
      }),
    topup_balance: (args, earlier) => mine(args, earlier, () => state.topupView),
    topup_catalog: (args, earlier) => mine(args, earlier, () => CATALOG),
    topup_test: (args, earlier) => mine(args, earlier, () => ((state.topupTests = [...(state.topupTests ?? []), args]), BOUGHT)),
    topup_resend: (args, earlier) => mine(args, earlier, () => ((state.topupResends = [...(state.topupResends ?? []), args]), state.topupView)),
    zuvelo_catalog: (args, earlier) => mine(args, earlier, () => CATALOGUE),
    lots_mine: (args, earlier) => mine(args, earlier, () => []),
    lots_market: (args, earlier) =>
      mine(args, earlier, () => ({
        currency: "RUB",
        total: 6,
        similar: 4,
        counted: 4,
        trusted: 3,
        suspicious: 0,
        dumping: 0,
        byTitle: true,
        low: 90,
        high: 1400,
        market: 1300,
        fast: 95,
        optimal: args.query.nodeId === 620 ? 1250 : 110,
        anchor: null,
        beaten: 0,
        markup: 1.25,
        rivals: [],
      })),
    lots_create: (args, earlier) =>
      mine(args, earlier, () => {
        const out = args.request.lots.map((l, i) => ({ key: l.key, ok: true, offerId: 9100 + args.request.nodeId + i, message: null }));
        state.topupCreated.push(args.request);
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
  if (!t.real) t.state.topupFlow = true;
  if (t.real) {
    await t.fake("server").scenario({
      commands: {
        "topup.status": { result: status(at, false) },
        "topup.catalog": { result: CATALOG },
        "topup.test": { result: BOUGHT },
        "topup.resend": { result: status(at, true) },
      },
    });
    // The first log-in is refused, the next ones pass.
    await t.fake("topup").scenario({
      token: [
        { status: 401, body: "" },
        { status: 200, body: { access_token: "tok-1", token_type: "bearer" } },
      ],
      balance: { status: 200, body: 1500.5 },
    });
    // The catalogue comes with the main page, read at sign-in: a fresh start reads these games.
    await t.fake("market").scenario({ lots: { games: GAMES } });
    await page.goto("about:blank");
    // Without its kept copy of the catalogue the program reads these games, whatever
    // an earlier flow's start left in it.
    await rm(join(t.target.home, "data", "catalog.json"), { force: true });
    await t.restart();
  }

  await t.step("a refused password keeps the form; the right one shows the balance", async () => {
    await t.openPage("Плагины");
    await root.locator('[data-plugin="topup"]').getByRole("button", { name: "Открыть «Пополнение и карты»" }).click();
    const supplier = root.getByRole("region", { name: "Поставщик" });
    await supplier.getByLabel("Логин на сайте поставщика").fill("seller_one");
    await supplier.getByLabel("Пароль").fill("wrong-pass");
    await supplier.getByRole("button", { name: "Подключить" }).click();
    await page.getByText(REFUSED).first().waitFor();
    if (t.real) await t.fake("server").scenario({ commands: { "topup.status": { result: status(at, true) } } });
    await supplier.getByLabel("Пароль").fill(PASSWORD);
    await supplier.getByRole("button", { name: "Подключить" }).dblclick();
    await page.getByText("Поставщик подключён").first().waitFor();
    await supplier.getByText("1 500,50 $").waitFor();
    // The password is gone with the form and never shown.
    await until(async () => (await supplier.locator("input").count()) === 0, "the form stayed after connecting");
    await t.forgotten(PASSWORD, "the supplier's password");
    if (!t.real && JSON.stringify(t.state.topupConnects.map((c) => c.password)) !== JSON.stringify(["wrong-pass", PASSWORD]))
      throw new Error(`connects ${JSON.stringify(t.state.topupConnects)}`);
    await supplier.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("supplier");
  });

  await t.step("limits and reliability are saved", async () => {
    const limits = root.getByRole("region", { name: "Лимиты" });
    const field = limits.getByLabel("Не больше за один заказ");
    await field.fill("75");
    await field.blur();
    await limits.getByText("За последние 24 часа потрачено 12,50 $").waitFor();
    const guard = root.getByRole("region", { name: "Надёжность" }).getByRole("switch", { name: "Подтверждать логин у покупателя" });
    const was = (await guard.getAttribute("aria-checked")) === "true";
    await guard.click();
    await until(async () => {
      const s = (await settingsOf(t)).topup ?? {};
      return s.orderLimit === 75 && s.confirmLogin === !was;
    }, "the limit and the switch were not saved");
  });

  await t.step("the deliveries offer the code again only for a delivered code", async () => {
    const orders = root.getByRole("region", { name: "Выдачи" });
    const row = (id) => orders.locator(`[data-order="${id}"]`);
    await row("TJL1").waitFor();
    const buttons = async (id) => (await row(id).getByRole("button").allTextContents()).map((s) => s.trim());
    const want = { TJL1: ["Заказ на Zuvelo"], TJC2: ["Отправить код ещё раз", "Заказ на Zuvelo"], TJW3: ["Вернуть деньги", "Заказ на Zuvelo"] };
    for (const [id, list] of Object.entries(want)) {
      const got = await buttons(id);
      if (JSON.stringify(got) !== JSON.stringify(list)) throw new Error(`${id}: ${JSON.stringify(got)}, expected ${JSON.stringify(list)}`);
    }
    await row("TJW3")
      .getByText(/логин ещё не прислали/)
      .waitFor();
    await row("TJL1")
      .getByText(/логин gamer_one/)
      .waitFor();
    await row("TJC2").getByRole("button", { name: "Отправить код ещё раз" }).click();
    await until(
      async () => (t.real ? (await cloudActions(t.fake("server"), "topup.resend")).length : (t.state.topupResends ?? []).length) === 1,
      "the resend did not go once",
    );
    await orders.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await clearToasts(page);
    await t.shot("deliveries");
  });

  await t.step("a test purchase picks the cheapest code and finds the code", async () => {
    await clearToasts(page);
    await root.getByRole("button", { name: "Купить для проверки" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Самое дешёвое выбрано сразу").waitFor();
    const picked = await dialog.getByLabel("Что купить").inputValue();
    if (picked !== "21") throw new Error(`preselected ${picked}`);
    await dialog.getByRole("button", { name: "Купить за 0,98 $" }).click();
    await dialog.getByText("Плагин нашёл код").waitFor();
    const tests = t.real ? (await cloudActions(t.fake("server"), "topup.test")).map((r) => r.body.args) : t.state.topupTests;
    if (tests.length !== 1 || tests[0].serviceId !== 21 || tests[0].quantity !== 1 || tests[0].login !== null)
      throw new Error(`test purchases ${JSON.stringify(tests)}`);
    await t.shot("test-purchase");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  await t.step("the wizard prices from the dollar and the market and binds two new lots", async () => {
    await clearToasts(page);
    await root.getByRole("button", { name: "Создать лоты" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.locator('[data-item="21"]').waitFor();
    // Without the dollar's cost nothing can be priced.
    await dialog.locator('[data-item="21"]').getByRole("checkbox").check();
    await dialog.getByText(/Укажите стоимость доллара или цену у каждого выбранного лота/).waitFor();
    const dollar = dialog.getByLabel("Почём у вас 1 $ на балансе");
    await dollar.fill("95");
    await dollar.blur();
    await dialog.locator('[data-item="22"]').getByRole("checkbox").check();
    for (const [group, game] of [
      ["Xbox", "Xbox"],
      ["Apple", "Apple"],
    ]) {
      await dialog
        .locator(".pl-wizard-section", { hasText: `«${group}»` })
        .getByRole("button", { name: "Сменить" })
        .click();
      await pickSection(page.getByRole("dialog").last(), game, "Подарочные карты");
      await dialog
        .locator(".pl-wizard-section", { hasText: `«${group}»` })
        .getByText("Не выбран")
        .waitFor({ state: "detached" });
    }
    await dialog.getByText(/^Цены рынка: \d+ из \d+$/).waitFor();
    // 10,40 $ at 95 ₽ with the 5 % markup and the 3 % fee: 988 × 1,05 / 0,97, no lower than 1 070 ₽.
    await dialog
      .locator('[data-item="22"]')
      .getByText(/не ниже 1\s070\s₽/)
      .waitFor();
    await t.shot("wizard");
    await dialog.getByRole("button", { name: "Создать лоты" }).click();
    await dialog.getByRole("list", { name: "Результат" }).waitFor({ timeout: 60000 });
    await until(
      async () => ((await settingsOf(t)).topup?.lots ?? []).filter((l) => l.serviceId === 21 || l.serviceId === 22).length === 2,
      "the two lots were not bound",
      60000,
    );
    const bound = ((await settingsOf(t)).topup?.lots ?? []).filter((l) => l.serviceId === 21 || l.serviceId === 22);
    if (!bound.every((l) => l.kind === "code" && l.currency === "USD" && typeof l.lotId === "number")) throw new Error(`bound ${JSON.stringify(bound)}`);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await root.getByRole("region", { name: "Лоты с автовыдачей" }).getByText("Код").first().waitFor();
  });

  await root.getByRole("navigation", { name: "Путь" }).getByRole("button", { name: "Плагины" }).click();
  // Leaving the page stops its pollers: the next visit asks every status afresh.
  await t.openPage("Главная");
  if (!t.real) t.state.topupFlow = false;
}
