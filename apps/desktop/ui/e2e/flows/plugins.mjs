// The plugins page: the catalogue with its groups, search and blocked switches, switching a
// plugin on, the home page's link to the buyback plugin, the top-up order list with its
// retry, a failing status, and a team member's view without actions.
export const fakes = ["server"];

const now = () => Math.floor(Date.now() / 1000);

// The top-up jobs in the shapes of the server's status: a failed login top-up, an
// unconfirmed code and a delivered code.
function topupJobs(at, failedStatus = "failed") {
  return [
    {
      orderId: "TPF1",
      kind: "login",
      status: failedStatus,
      product: "Пополнение Steam",
      login: "gamer_one",
      buyer: "buyer_a",
      amount: 5,
      currency: "USD",
      createdAt: at - 300,
      updatedAt: at - 200,
      note: failedStatus === "failed" ? "Поставщик отказал: логин не найден" : null,
    },
    {
      orderId: "TPU2",
      kind: "code",
      status: "unconfirmed",
      product: "Apple 10 $",
      buyer: "buyer_b",
      amount: 10,
      currency: "USD",
      createdAt: at - 600,
      updatedAt: at - 500,
      note: "Ответ поставщика не дошёл",
    },
    {
      orderId: "TPD3",
      kind: "code",
      status: "delivered",
      product: "Roblox 800",
      units: 2,
      buyer: "buyer_c",
      amount: 20,
      currency: "USD",
      createdAt: at - 900,
      updatedAt: at - 850,
    },
  ];
}

const topupStatus = (at, failedStatus) => ({
  connected: true,
  balance: 42.5,
  currency: "USD",
  balanceAt: at - 60,
  spentToday: 15,
  jobs: topupJobs(at, failedStatus),
});
const FOX_ERROR = "Сервер не ответил вовремя";

const PROMO_CHAT = { id: 1, gameId: 41, game: "Dota 2", texts: ["Скупаю аккаунты Dota 2, пишите в личку"], intervalMinutes: 60, enabled: true };

export function bridge(state, { emit, fail }) {
  const at = now();
  state.settings.promo = { enabled: true, chats: [PROMO_CHAT] };
  state.topup = topupStatus(at, "failed");
  state.member = false;
  const egress = () => ({
    mode: "proxy",
    required: false,
    member: state.member,
    label: "185.10.20.30:8000",
    last: null,
    latency: 140,
    state: "ok",
    note: null,
    checkedAt: now(),
    signedIn: true,
    owner: null,
    accounts: [],
  });
  state.setMember = (member) => {
    state.member = member;
    emit("egress-changed", egress());
  };
  const delay = (ms) => new Promise((r) => setTimeout(r, ms));
  return {
    telegram_status: (args, earlier) => (!state.pluginsFlow && earlier ? earlier(args) : { wallet: null, fragment: false, jobs: [], message: null }),
    rent_status: (args, earlier) => (!state.pluginsFlow && earlier ? earlier(args) : { key: true, jobs: [], paused: [] }),
    trade_status: () => ({ connected: true, jobs: [], message: null }),
    smm_status: () => ({ connected: true, balance: { amount: 3.5, currency: "USD" }, jobs: [], message: null }),
    topup_status: () => state.topup,
    // Slow enough that a second press could be caught while the first runs.
    topup_retry: async ({ orderId }) => {
      await delay(600);
      state.topup = { ...state.topup, jobs: state.topup.jobs.map((j) => (j.orderId === orderId ? { ...j, status: "delivering", note: null } : j)) };
      return state.topup;
    },
    topup_resolve: () => state.topup,
    topup_resend: () => state.topup,
    topup_refund: () => state.topup,
    topup_catalog: () => ({
      services: [
        { serviceId: 11, name: "Пополнение Steam", price: 1.03, kind: "login" },
        { serviceId: 12, name: "Apple 10 $", price: 10.4, stock: 6, kind: "code" },
        { serviceId: 13, name: "Roblox 800", price: 9.9, stock: 0, kind: "code" },
      ],
    }),
    topup_test: async (args) => {
      state.tests = [...(state.tests ?? []), args];
      await delay(300);
      return { order: 99812, status: "done", codes: ["XXXX-YYYY-ZZZZ"], price: 1.03 };
    },
    // The lot commands answer the plugin's own lot only while this flow runs.
    lots_mine: (args, earlier) =>
      !state.pluginsFlow && earlier
        ? earlier(args)
        : [
            {
              id: 700,
              nodeId: 55,
              nodeName: "Подарочные карты",
              title: "Apple 10 $",
              price: 990,
              currency: "₽",
              gameId: 9,
              game: "Apple",
              section: "Подарочные карты",
            },
          ],
    lots_editor: (args, earlier) =>
      !state.pluginsFlow && earlier
        ? earlier(args)
        : {
            offerId: args.offerId,
            nodeId: args.nodeId,
            currency: "₽",
            stock: null,
            values: [
              ["fields[summary][ru]", "Apple 10 $"],
              ["price", "990"],
            ],
            rules: [],
            controls: [],
            images: [],
            uploadLimit: null,
          },
    lots_save: (args, earlier) => {
      if (!state.pluginsFlow && earlier) return earlier(args);
      state.saved = args.values;
      return { done: true, error: null, errors: [] };
    },
    translate_text: (args, earlier) => (!state.pluginsFlow && earlier ? earlier(args) : `EN: ${args.text}`),
    fox_status: (args, earlier) => (!state.pluginsFlow && earlier ? earlier(args) : fail("network", FOX_ERROR)),
    skins_key: () => ({ key: false, hint: null }),
    open_zuvelo: (args, earlier) => (!state.pluginsFlow && earlier ? earlier(args) : null),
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

const cloudActions = async (server, name) =>
  (await server.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/cloud/command" && r.body?.name === name);

const card = (root, id) => root.locator(`[data-plugin="${id}"]`);

export async function run(t) {
  const { page } = t;
  if (!t.real) t.state.pluginsFlow = true;
  const root = page.getByRole("region", { name: "Плагины" });

  if (t.real) {
    // The server's answers for the six status commands this program forwards.
    const at = now();
    await t.fake("server").scenario({
      commands: {
        "telegram.status": { result: { wallet: null, fragment: false, jobs: [], message: null } },
        "trade.status": { result: { connected: false, account: null, jobs: [], message: null } },
        "rent.status": { result: { key: true, jobs: [], paused: [] } },
        "smm.status": { result: { connected: true, balance: { amount: 3.5, currency: "USD" }, jobs: [], message: null } },
        "topup.status": { result: topupStatus(at, "failed") },
        "topup.retry": { result: topupStatus(at, "delivering"), then: { "topup.status": { result: topupStatus(at, "delivering") } } },
        "fox.status": { error: { kind: "network", message: FOX_ERROR } },
      },
    });
    const current = await t.command("settings_get");
    const saved = await t.command("settings_save", { settings: { ...current, promo: { ...(current.promo ?? {}), enabled: true, chats: [PROMO_CHAT] } } });
    if (!saved?.promo?.chats?.length) throw new Error(`the promo chat was not stored: ${JSON.stringify(saved).slice(0, 300)}`);
  }

  await t.step("nine cards in two groups", async () => {
    await t.openPage("Плагины");
    await root.getByRole("heading", { name: "Плагины", exact: true }).waitFor();
    const selling = root.getByRole("region", { name: "Бот продаёт сам" });
    const helpers = root.getByRole("region", { name: "Помощники" });
    await until(
      async () => (await selling.locator("[data-plugin]").count()) === 7 && (await helpers.locator("[data-plugin]").count()) === 2,
      "7 selling and 2 assistant cards",
    );
    await root.getByText(/^Включено \d из 9$/).waitFor();
    // The tool has no switch; its action reads Открыть.
    if (await card(root, "skins").getByRole("switch").count()) throw new Error("the skins tool has a switch");
    await card(root, "skins").getByText("Открыть →").waitFor();
    await t.shot("catalogue");
  });

  await t.step("a failing status turns the card into Не загрузилось", async () => {
    await card(root, "fox").getByText("Не загрузилось, откройте плагин").waitFor();
  });

  await t.step("without a wallet the Telegram switch is disabled and says why", async () => {
    const sw = card(root, "telegram").getByRole("switch", { name: "Плагин «Звёзды и Premium Telegram» включён" });
    await until(() => sw.isDisabled(), "the Telegram switch stayed enabled");
    const title = await card(root, "telegram").locator(".pl-switch").getAttribute("title");
    if (title !== "Сначала подключите TON-кошелёк и войдите в Fragment") throw new Error(`tooltip "${title}"`);
    // The line comes from the server's answer, not from a failed load.
    if (t.real) {
      await until(async () => (await cloudActions(t.fake("server"), "telegram.status")).length > 0, "telegram.status never reached the server");
      await card(root, "vodozivu").getByText("Нужно подключить Steam").waitFor();
    }
  });

  await t.step("searching звёзды leaves the Telegram plugin; Escape clears", async () => {
    const search = root.getByRole("searchbox", { name: "Найти плагин" });
    await page.keyboard.press("/");
    await until(() => search.evaluate((el) => el === document.activeElement), "/ did not focus the search");
    await search.fill("звёзды");
    await until(async () => (await root.locator("[data-plugin]").count()) === 1, "search left more than one card");
    await card(root, "telegram").waitFor();
    await t.shot("search");
    await search.fill("звезды скупка");
    await root.getByText("Ничего не нашлось").waitFor();
    await search.press("Escape");
    await until(async () => (await root.locator("[data-plugin]").count()) === 9, "Escape did not bring all nine back");
  });

  await t.step("switching SMM on is stored", async () => {
    const sw = card(root, "smm").getByRole("switch", { name: "Плагин «Накрутка в соцсетях» включён" });
    await until(() => sw.isEnabled(), "SMM with its key stayed blocked");
    await sw.click();
    await until(async () => (await sw.getAttribute("aria-checked")) === "true", "the switch did not turn on");
    await until(async () => {
      const stored = t.real ? await t.command("settings_get") : t.state.settings;
      return stored.smm?.enabled === true;
    }, "smm.enabled was not saved");
    await card(root, "smm").getByText("Включена, но лоты не привязаны").waitFor();
  });

  await t.step("Скупка в чатах on the home page opens the buyback plugin", async () => {
    await t.openPage("Главная");
    const line = page.getByRole("region", { name: "Автоматизация" }).locator('[data-automation="promo"]');
    await line.click();
    await root.getByRole("heading", { name: "Скупка в чатах игр" }).waitFor();
    await root.getByRole("navigation", { name: "Путь" }).getByRole("button", { name: "Плагины" }).click();
    await root.getByRole("heading", { name: "Плагины", exact: true }).waitFor();
  });

  await t.step("the top-up view lists the jobs with their actions; Повторить reaches the server", async () => {
    await card(root, "topup").getByRole("button", { name: "Открыть «Пополнение и карты»" }).click();
    const orders = root.getByRole("region", { name: "Выдачи" });
    const row = (id) => orders.locator(`[data-order="${id}"]`);
    await row("TPF1").waitFor();
    // The plugin's own sections come in a chunk of their own: the picture waits for them.
    await root.getByLabel("Загружаем разделы плагина").waitFor({ state: "detached" });
    await root.getByRole("button", { name: "Создать лоты" }).first().waitFor();
    await t.shot("frame");
    const buttons = async (id) => (await row(id).getByRole("button").allTextContents()).map((s) => s.trim());
    const expect = {
      TPF1: ["Повторить", "Вернуть деньги", "Заказ на Zuvelo"],
      TPU2: ["Дошло", "Не дошло", "Заказ на Zuvelo"],
      TPD3: ["Отправить код ещё раз", "Заказ на Zuvelo"],
    };
    for (const [id, want] of Object.entries(expect)) {
      const got = await buttons(id);
      if (JSON.stringify(got) !== JSON.stringify(want)) throw new Error(`${id}: buttons ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
    }
    await row("TPF1").getByText("Ошибка", { exact: true }).waitFor();
    await row("TPU2").getByText("Проверьте", { exact: true }).waitFor();
    await row("TPD3").getByText("Roblox 800 × 2").waitFor();
    // Off with the supplier connected: the sentence says so, the summary shows the balance.
    await root.getByTestId("plugin-sentence").getByText("Выключена", { exact: true }).waitFor();
    await root.getByText(/^42,50\s\$ · обновлён/).waitFor();
    await orders.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("orders");

    const retry = row("TPF1").getByRole("button", { name: "Повторить" });
    await retry.click();
    // A second press while the retry runs sends nothing: the button is disabled.
    if (!t.real) {
      await until(() => retry.isDisabled(), "Повторить stayed enabled while running");
      await retry.click({ force: true }).catch(() => undefined);
    }
    await row("TPF1").getByText("Выдаём", { exact: true }).waitFor();
    const retries = t.real ? (await cloudActions(t.fake("server"), "topup.retry")).map((r) => r.body.args) : t.calls("topup_retry");
    if (retries.length !== 1 || retries[0].orderId !== "TPF1") throw new Error(`retry actions ${JSON.stringify(retries)}`);
  });

  if (!t.real) {
    await t.step("a test purchase buys the cheapest item once and shows the answer's structure", async () => {
      await root.getByRole("button", { name: "Купить для проверки" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("Самое дешёвое выбрано сразу").waitFor();
      await dialog.getByLabel("Логин Steam").fill("gamer_one");
      await dialog.getByLabel("Сумма").fill("5");
      await dialog.getByLabel("Сумма").press("Tab");
      await dialog.getByText(/^Спишется около 5,15\s\$ · на балансе 42,50\s\$$/).waitFor();
      const buy = dialog.getByRole("button", { name: "Купить за 5,15 $" });
      await buy.click();
      await buy.click({ force: true, timeout: 1000 }).catch(() => undefined);
      await dialog.getByText("Покупка прошла").waitFor();
      await dialog.getByText("Плагин нашёл код").waitFor();
      if (JSON.stringify(t.state.tests) !== JSON.stringify([{ serviceId: 11, quantity: 5, login: "gamer_one" }]))
        throw new Error(`test purchases ${JSON.stringify(t.state.tests)}`);
      await t.shot("test");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    });
  }

  if (!t.real) {
    await t.step("the lot wizard updates the seller's own lot of an item and binds it", async () => {
      await root.getByRole("button", { name: "Создать лоты" }).click();
      const dialog = page.getByRole("dialog");
      const row = dialog.locator('[data-item="12"]');
      await row.getByText("обновим ваш лот").waitFor();
      await row.getByRole("checkbox").check();
      await dialog.getByLabel("Цена «Apple 10 $»").fill("1090");
      await dialog.getByText("Заголовок 10 из 100").waitFor();
      await t.shot("wizard");
      await dialog.getByRole("button", { name: "Создать лоты" }).click();
      await dialog.getByRole("list", { name: "Результат" }).getByText("готово").waitFor();
      const saved = Object.fromEntries(t.state.saved ?? []);
      // The top-up wizard writes its English text itself.
      if (saved.price !== "1090" || !saved["fields[desc][en]"]?.trim()) throw new Error(`saved ${JSON.stringify(t.state.saved)}`);
      await until(() => (t.state.settings.topup?.lots ?? []).some((l) => l.lotId === 700 && l.serviceId === 12), "the lot was not bound");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await root.getByRole("region", { name: "Лоты с автовыдачей" }).getByText("Apple 10 $").waitFor();
    });

    await t.step("Привязать лот lists the seller's lots of the plugin's sections with the item guessed", async () => {
      await root.getByRole("button", { name: "Привязать лот" }).click();
      const dialog = page.getByRole("dialog");
      const lots = dialog.getByRole("list", { name: "Ваши лоты" });
      await lots.getByText("привязан").waitFor();
      await lots.getByRole("button", { name: "Выбрать" }).click();
      await until(async () => (await dialog.getByLabel("Что выдаёт лот").inputValue()) === "12", "the item was not guessed from the title");
      await t.shot("bind");
      await dialog.getByRole("button", { name: "Привязать", exact: true }).click();
      await page.getByText("Привязано лотов: 1").waitFor();
      await dialog.waitFor({ state: "detached" });
    });
  }

  await t.step("a failing status shows Статус не загрузился in its plugin", async () => {
    await root.getByRole("navigation", { name: "Путь" }).getByRole("button", { name: "Плагины" }).click();
    await card(root, "fox").getByRole("button", { name: "Открыть «Нейросети и подписки»" }).click();
    await root.getByText(`Статус не загрузился: ${FOX_ERROR}`).waitFor();
    await root.getByLabel("Загружаем разделы плагина").waitFor({ state: "detached" });
    await t.shot("failed");
    await root.getByRole("navigation", { name: "Путь" }).getByRole("button", { name: "Плагины" }).click();
  });

  if (!t.real) {
    await t.step("a team member sees the orders without actions", async () => {
      t.state.setMember(true);
      await card(root, "topup").getByRole("button", { name: "Открыть «Пополнение и карты»" }).click();
      const orders = root.getByRole("region", { name: "Выдачи" });
      await orders.locator('[data-order="TPU2"]').waitFor();
      await until(async () => (await orders.getByRole("button").count()) === 0, "a member sees order actions");
      if (await root.locator("form, input").count()) throw new Error("a member sees a form");
      await orders.evaluate((el) => el.scrollIntoView({ block: "start" }));
      await t.shot("member");
      t.state.setMember(false);
      await root.getByRole("navigation", { name: "Путь" }).getByRole("button", { name: "Плагины" }).click();
    });
  }
  if (!t.real) t.state.pluginsFlow = false;
}
