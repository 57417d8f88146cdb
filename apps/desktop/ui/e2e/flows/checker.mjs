// The checker page: a rule made on a picked section with its filters and live preview, the
// budget note of a buying rule, the rule in the settings, the dock badge raised by a status
// with new finds, buying a find once, and a purchase re-listed through the resale dialog.
import { escapeBack, walkKeys } from "../keys.mjs";

const now = () => Math.floor(Date.now() / 1000);
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// The fake bridge's sections: the lots flow answers the same catalogue with more in it.
const CATALOG = [
  { nodeId: 201, gameId: 9, game: "Counter-Strike 2", region: null, name: "Скины" },
  { nodeId: 202, gameId: 9, game: "Counter-Strike 2", region: null, name: "Аккаунты" },
];
const SECTION = {
  nodeId: 202,
  currency: "₽",
  offers: 48,
  filters: [
    {
      name: "server",
      label: "Сервер",
      kind: "choice",
      options: [
        { value: "eu", label: "Европа" },
        { value: "na", label: "Америка" },
      ],
      when: [],
    },
    { name: "f-7", label: "Уровень", kind: "range", when: [] },
    { name: "auto", label: "Автовыдача", kind: "flag", when: [] },
  ],
  buyerFields: [],
  balance: 1520,
};
const item = (offerId, title, price, discount, risky = false) => ({
  offerId,
  title,
  seller: `Продавец ${offerId}`,
  reviews: 40 + (offerId % 7),
  stars: 5,
  online: true,
  price,
  discount,
  risky,
});
const find = (id, state, title, price, extra = {}) => ({
  id,
  ruleId: 1,
  state,
  offerId: 5000 + id,
  title,
  seller: "kirill_shop",
  reviews: 312,
  price,
  market: 1490,
  currency: "₽",
  at: now() - id * 40,
  auto: true,
  risky: false,
  order: state === "bought" ? `ORD${id}XYZ` : null,
  ...extra,
});

// The status the fake server's checker answers in the real run.
const REAL_BOUGHT = [find(11, "bought", "Prime аккаунт, родная почта", 890), find(12, "bought", "Аккаунт 2000 часов", 1010)];
const REAL_FOUND = find(13, "found", "Аккаунт с ножом", 1200);
const realStatus = (finds) => ({ finds, rules: {}, checks: 14, bought: 2, spent: 1900, balance: 1520, balanceAt: now(), currency: "₽" });
// The server's checker changed: the next change-feed answer carries a new checker count.
let feedCursor = 100;
const realChange = (count) => ({ cursor: ++feedCursor, changes: [], status: { state: "online", cloud: { checker: count } } });
// The change feed holds an empty poll for 25 s, so a scripted change can take that long.
const FEED_MS = 40000;
const cloudActions = async (server, name) =>
  (await server.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/cloud/command" && r.body?.name === name);

export const fakes = ["server"];

export function bridge(state, { emit }) {
  // The flow's hand on the server link: tells the page the status changed.
  state.emitChecker = () => emit("checker-status");
  state.checker = { finds: [], rules: {}, checks: 0, bought: 0, spent: 0, balance: 1520, balanceAt: now(), currency: "₽", noMoney: false };
  const status = () => state.checker;
  return {
    zuvelo_catalog: () => CATALOG,
    checker_status: () => status(),
    checker_section: ({ nodeId }) => ({ ...SECTION, nodeId }),
    // With no filter the answer is slow, with one it is quick: the older answer lands last.
    checker_preview: async ({ rule }) => {
      const filtered = Object.values(rule.filters ?? {}).some(Boolean);
      await delay(filtered ? 100 : 1500);
      return filtered
        ? {
            total: 48,
            pool: 12,
            matches: 3,
            market: 1490,
            currency: "₽",
            items: [item(7, "Prime, родная почта", 890, 40), item(8, "2000 часов, прайм", 1010, 32), item(9, "Прайм, новичок", 300, 80, true)],
          }
        : { total: 48, pool: 48, matches: 9, market: 1490, currency: "₽", items: [] };
    },
    checker_buy: async ({ findId }) => {
      await delay(400);
      const f = state.checker.finds.find((x) => x.id === findId);
      if (f) Object.assign(f, { state: "bought", order: `ORD${findId}XYZ` });
      state.checker.bought += 1;
      return status();
    },
    checker_clear: () => {
      state.checker.finds = [];
      return status();
    },
    purchases_list: () => [
      {
        id: "QWERTY12",
        date: now() - 3 * 86400,
        dateText: "3 дня назад",
        title: "Prime аккаунт, родная почта",
        category: "Counter-Strike 2, Аккаунты",
        amount: 250,
        currency: "₽",
        seller: "kirill_shop",
        sellerId: 3003,
        status: "paid",
        resold: null,
      },
      {
        id: "REFUND01",
        date: now() - 86400,
        dateText: "вчера",
        title: "",
        category: "Counter-Strike 2, Скины",
        amount: 99.5,
        currency: "₽",
        seller: "skins4u",
        sellerId: 3004,
        status: "refunded",
        resold: null,
      },
    ],
    resale_source: ({ order }) => ({
      order,
      offerId: 4242,
      nodeId: 202,
      gameId: 9,
      game: "Counter-Strike 2",
      section: "Аккаунты",
      title: "Prime аккаунт, родная почта",
      description: "Прайм, 2000 часов, родная почта в комплекте.",
      values: [
        ["fields[summary][ru]", "Prime аккаунт, родная почта"],
        ["fields[desc][ru]", "Прайм, 2000 часов, родная почта в комплекте."],
        ["server", "eu"],
      ],
      matched: ["Сервер"],
      skipped: ["Ранг"],
      secrets: ["login1 | pass1 | mail1@example.com | mailpass1"],
      autoDelivery: true,
      paid: 250,
      seller: "kirill_shop",
      sellerId: 3003,
      messages: ["Запасная почта: backup@example.com"],
    }),
    open_zuvelo: () => null,
  };
}

const checkerPage = (page) => page.getByRole("region", { name: "Чекер" });
const dockButton = (page, label) => page.getByRole("navigation", { name: "Разделы" }).getByRole("button", { name: label });

// The program's own answer to a command, from inside the page (browser mode).
async function command(page, name, args = {}) {
  return page.evaluate(
    async ([name, args]) => {
      const token = new URLSearchParams(location.hash.slice(1)).get("token");
      const res = await fetch(`/ipc/${name}`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return res.json();
    },
    [name, args],
  );
}

export async function run(t) {
  const { page } = t;
  const root = checkerPage(page);
  const dialog = page.getByRole("dialog");
  const server = t.real ? t.fake("server") : null;
  const game = t.real ? /Mythic Quest/ : /Counter-Strike 2/;
  const search = t.real ? "Mythic" : "Counter";

  await t.step("a rule on a picked section shows its filters and the preview 600 ms after the last change", async () => {
    await t.openPage("Чекер");
    await root.getByText("Правил пока нет").waitFor();
    await root.getByRole("button", { name: "Создать правило" }).click();
    await dialog.getByLabel("Поиск игры").fill(search);
    // The fake marketplace lists its game once per region; the first holds "Аккаунты".
    await dialog.getByRole("button", { name: game }).first().click();
    // A section with a region reads "Аккаунты (Европа)".
    await dialog
      .getByRole("button", { name: /^Аккаунты( \(|$)/ })
      .first()
      .click();
    await dialog.getByRole("heading", { name: "Правило чекера" }).waitFor();
    await dialog.getByText("Фильтры раздела").waitFor();
    const preview = dialog.getByRole("complementary", { name: "Сейчас на витрине" });
    if (t.real) {
      // The fake section's own filters, as the showcase has them.
      await dialog.getByText("С гарантией", { exact: true }).waitFor();
      await preview.getByText(/Всего в разделе \d+ лотов/).waitFor({ timeout: 30000 });
      await dialog.locator("select").first().selectOption({ index: 1 });
      await preview.getByText(/Подходит \d+/).waitFor();
    } else {
      await dialog.getByText("Сервер", { exact: true }).waitFor();
      // The first preview (no filter) is slow; the filter set right after it wins.
      const started = Date.now();
      while (t.calls("checker_preview").length < 1) {
        if (Date.now() - started > 3000) throw new Error("no preview after the section was picked");
        await delay(50);
      }
      await dialog.locator("select").first().selectOption("eu");
      const changed = Date.now();
      await delay(300);
      if (t.calls("checker_preview").length !== 1) throw new Error("the preview ran before 600 ms had passed");
      await preview.getByTestId("preview-matches").getByText("3").waitFor();
      const waited = Date.now() - changed;
      if (waited < 600) throw new Error(`the preview came ${waited} ms after the change`);
      const sent = t.calls("checker_preview").at(-1).rule;
      if (sent.filters.server !== "eu" || sent.action !== "notify" || "name" in sent) throw new Error(`wrong preview rule ${JSON.stringify(sent)}`);
      // The older answer (9 matches) arrives later and is ignored.
      await delay(1400);
      if ((await preview.getByTestId("preview-matches").textContent()) !== "3") throw new Error("the older preview answer replaced the newer one");
      await preview.getByText("похоже на приманку").waitFor();
    }
    await t.shot("preview");
  });

  await t.step("a buying rule without a daily budget says it cannot buy", async () => {
    await dialog.getByLabel("Покупать сразу").check();
    await dialog.getByText("Задайте дневной бюджет на странице чекера, без него автопокупка не включится.").waitFor();
    if (await dialog.getByRole("button", { name: "Добавить правило" }).isEnabled()) throw new Error("a buying rule without budget could be saved");
    await dialog.getByLabel("Уведомлять").check();
  });

  await t.step("the saved rule is in the settings", async () => {
    await dialog.getByLabel("Название").fill("Прайм дешевле рынка");
    await dialog.getByRole("button", { name: "Добавить правило" }).click();
    await page.getByText("Правило добавлено").waitFor();
    await dialog.waitFor({ state: "detached" });
    const settings = t.real ? await command(page, "settings_get") : t.state.settings;
    const rules = settings.checker?.rules ?? [];
    if (rules.length !== 1 || rules[0].name !== "Прайм дешевле рынка") throw new Error(`settings hold ${JSON.stringify(rules)}`);
    await root.getByRole("switch", { name: "Чекер работает" }).click();
    await root.getByText("следит за витриной").waitFor();
    await root.getByText(/Прайм дешевле рынка/).waitFor();
    await t.shot("rules");
  });

  await t.step("the rule's menu answers the arrows and Escape; Escape in «Новое правило» gives the focus back", async () => {
    const menuButton = root.getByRole("button", { name: "Меню правила Прайм дешевле рынка" });
    await menuButton.focus();
    await page.keyboard.press("Enter");
    await walkKeys(
      page,
      [
        [null, "Изменить"],
        ["ArrowDown", "Сделать копию"],
        ["ArrowDown", "Удалить"],
        ["ArrowDown", "Изменить"],
        ["End", "Удалить"],
        ["Home", "Изменить"],
      ],
      "the rule's menu",
    );
    await page.keyboard.press("Escape");
    await page.getByRole("menu").waitFor({ state: "detached" });
    if (!(await menuButton.evaluate((el) => el === document.activeElement))) throw new Error("Escape in the rule's menu left the focus off its button");
    const add = root.getByRole("button", { name: "Новое правило" });
    await add.click();
    await dialog.getByLabel("Поиск игры").waitFor();
    await escapeBack(page, add, "«Новое правило»");
  });

  await t.step("a status with two new bought finds raises the dock badge by two; the page clears it", async () => {
    await t.openPage("Главная");
    if (t.real) {
      await server.scenario({ commands: { "checker.status": { result: realStatus(REAL_BOUGHT) } }, changes: [realChange(2)] });
    } else {
      t.state.checker.finds = [find(1, "bought", "Prime аккаунт, родная почта", 890), find(2, "bought", "Аккаунт 2000 часов", 1010)];
      t.state.checker.bought = 2;
      t.state.emitChecker();
      t.state.emitChecker();
    }
    const badge = dockButton(page, /Чекер/).locator(".count-badge");
    await badge.getByText("2", { exact: true }).waitFor({ timeout: FEED_MS });
    await t.shot("badge");
    await t.openPage("Чекер");
    await badge.waitFor({ state: "detached" });
  });

  await t.step("Купить on a find sends one buy action", async () => {
    if (t.real) {
      const bought = { ...REAL_FOUND, state: "bought", order: "QWERTY12" };
      // The server's checker reports the purchase once the buy has reached it, as a real one
      // would; the program re-reads the status on its own signals at any moment.
      const after = { "checker.status": { result: realStatus([bought, ...REAL_BOUGHT]) } };
      await server.scenario({
        commands: {
          "checker.status": { result: realStatus([REAL_FOUND, ...REAL_BOUGHT]) },
          "checker.buy": { result: realStatus([bought, ...REAL_BOUGHT]), then: after },
        },
        changes: [realChange(3)],
      });
    } else {
      t.state.checker.finds.unshift(find(3, "found", "Аккаунт с ножом", 1200));
      t.state.emitChecker();
    }
    const row = root.locator("[data-find]", { hasText: "Аккаунт с ножом" });
    await row.waitFor({ timeout: FEED_MS });
    await row.getByRole("button", { name: "Купить" }).click();
    await row.getByRole("button", { name: /^Купить за 1\s?200\s₽\?$/ }).click();
    // While the purchase runs the button cannot buy again. The program's server answers
    // within milliseconds, so only the bridge's slower answer can be caught running.
    if (!t.real && !(await row.getByRole("button", { name: "Купить" }).isDisabled())) throw new Error("Купить stayed enabled while buying");
    await row.getByRole("button", { name: "Заказ" }).waitFor({ timeout: 30000 });
    const buys = t.real ? (await cloudActions(server, "checker.buy")).map((r) => r.body.args) : t.calls("checker_buy");
    const findId = t.real ? 13 : 3;
    if (buys.length !== 1 || buys[0].findId !== findId) throw new Error(`buy actions ${JSON.stringify(buys)}`);
    await t.shot("finds");
  });

  await t.step("a purchase opens the resale dialog and Открыть в редакторе opens the lot editor with it", async () => {
    if (t.real) await t.fake("market").scenario({ resalePages: true });
    const purchases = root.getByRole("region", { name: "Покупки" });
    await purchases.getByRole("button", { name: "Перепродать заказ QWERTY12" }).click();
    await dialog.getByRole("heading", { name: "Перепродать покупку" }).waitFor();
    await dialog.getByText("Лот продавца").waitFor();
    await dialog.getByText(/Куплено за 250\s₽/).waitFor();
    await dialog.getByLabel("Наценка").fill("30");
    await dialog
      .getByTestId("resale-price")
      .getByText(/325\s₽/)
      .waitFor();
    if (!t.real) await dialog.getByText("Параметры перенесём: Сервер. Не нашли в разделе: Ранг").waitFor();
    // The paid goods' lines, as the bridge or the marketplace's order page gives them: the
    // program fills them in at once, the bridge's data comes with the insert button.
    if (!t.real) await dialog.getByRole("button", { name: "Вставить" }).click();
    const dataBox = dialog.getByRole("textbox", { name: "Данные аккаунта" });
    if (t.real) {
      await dataBox.page().waitForFunction((el) => el.value.includes("mail:code"), await dataBox.elementHandle(), { timeout: 15000 });
    }
    const data = await dataBox.inputValue();
    const lines = t.real ? ["login:pass", "mail:code"] : ["login1 | pass1", "backup@example.com"];
    const missing = lines.filter((line) => !data.includes(line));
    if (missing.length) throw new Error(`data lacks ${missing.join(", ")}: ${data}`);
    await dialog.evaluate((el) => Promise.all(el.parentElement.getAnimations().map((a) => a.finished)));
    await t.shot("resale");
    await dialog.getByRole("button", { name: "Открыть в редакторе" }).click();
    // The lots page opens its editor with the prepared values; the page behind it is
    // hidden from the accessibility tree until the editor closes.
    const header = page.getByText("Перепродажа заказа #QWERTY12");
    await header.waitFor();
    await page.getByText(/Название, описание и параметры взяты у продавца, куплено за 250/).waitFor();
    await page.getByRole("button", { name: "Отмена" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("region", { name: "Лоты" }).waitFor();
    const current = await dockButton(page, "Лоты").getAttribute("aria-current");
    if (current !== "page") throw new Error("the lots page is not the current one");
  });
}
