// The settings page: the section column, "Основное" with the configs import, the Telegram
// bot, team access, the proxy, the journal and the automation sections.
import { readFile, readdir } from "node:fs/promises";
export const fakes = ["server"];

// What the fake bridge answers for this page beyond the shell's commands.
export function bridge(state, { fail }) {
  state.settings.general.keepOnline = false;
  state.settings.general.autostart = false;
  const now = () => Math.floor(Date.now() / 1000);
  state.botLinks = [];
  state.team = { members: [], invites: [], max: 3 };
  state.journal = JOURNAL.map((e, i) => ({ id: i + 1, at: now() - i * 60, ...e }));
  let next = 0;
  return {
    automation_journal: () => state.journal,
    bot_links: () => ({ links: state.botLinks, bot: "zuvelo_test_bot" }),
    bot_link: () => ({ url: "https://t.me/zuvelo_test_bot?start=e2e", expiresAt: now() + 600 }),
    bot_unlink: ({ tgId }) => {
      state.botLinks = state.botLinks.filter((l) => l.tgId !== tgId);
      return { ok: true };
    },
    bot_open: () => null,
    team_list: () => state.team,
    team_invite: ({ name }) => {
      if (!name) fail("invalid", "Нужно имя");
      const invite = {
        id: `inv-${++next}`,
        name,
        code: `CODE${100000 + next}ABCDEF`,
        link: `zuvelo-launcher://join/CODE${100000 + next}`,
        expiresAt: now() + 3 * 86400,
      };
      state.team.invites.push(invite);
      return invite;
    },
    team_cancel: ({ id }) => {
      state.team.invites = state.team.invites.filter((i) => i.id !== id);
      return { ok: true };
    },
    egress_recheck: () => null,
    translator_status: () => ({ used: 1200, limit: 50000, percent: 2, exhausted: false }),
    automation_status: () => ({ online: { active: state.settings.general.keepOnline, lastAt: Math.floor(Date.now() / 1000) - 30, note: null } }),
    ...automationBridge(state, { fail }),
  };
}

// The automation sections' commands, answered in the program's shapes with the fake
// marketplace's data: its withdrawal box, and the seller's lots the real run loads into it.
function automationBridge(state, { fail }) {
  state.wallet = { available: 1200, total: 1500.5 };
  state.withdrawFees = {};
  state.withdrawSends = [];
  const channel = (id, name, feeInfo, walletName, wallets) => ({ id, name, feeInfo: state.withdrawFees[id] ?? feeInfo, unit: "₽", walletName, wallets });
  const rivals = Object.fromEntries(MY_SECTIONS.map((s) => [s.node, s.rivals ?? []]));
  return {
    withdraw_options: () => ({
      accounts: [
        {
          id: "eur",
          name: "Евро",
          unit: "€",
          available: 25.5,
          total: 25.5,
          channels: [{ ...channel("card_eur", "Карта", "2,5%", "Номер карты", []), unit: "€" }],
        },
        {
          id: "usd",
          name: "Доллары",
          unit: "$",
          available: 3,
          total: 3,
          channels: [{ ...channel("usdt_trc", "USDT (TRC20)", "1 $", "Адрес кошелька", []), unit: "$" }],
        },
        {
          id: "rub",
          name: "Рубли",
          unit: "₽",
          ...state.wallet,
          channels: [channel("card_rub", "Карта", "3%", "Номер карты", ["2200****1234"]), channel("fps", "СБП", "0%", "Телефон", [])],
        },
      ],
      banks: [
        { id: "b1", name: "Банк 1", default: false },
        { id: "b2", name: "Т-Банк", default: true },
      ],
    }),
    withdraw_prepare: () => {
      const w = state.settings.withdraw;
      if (!w.channel || !w.wallet) fail("invalid", "Сначала выберите способ вывода и реквизиты");
      const amount = state.wallet.available - (w.reserve ?? 0);
      if (!(amount > 0)) fail("invalid", "Выводить нечего");
      const request = { currency: w.currency, channel: w.channel, wallet: w.wallet, bank: w.channel === "fps" ? w.bank : null, amount };
      return { request, ...state.wallet, unit: "₽", receive: Math.round(amount * 97) / 100 };
    },
    withdraw_execute: async ({ request }) => {
      const w = state.settings.withdraw;
      if (request.channel !== w.channel || request.wallet !== w.wallet || request.currency !== w.currency)
        fail("invalid", "Реквизиты изменились, подготовьте вывод заново");
      if (request.amount > state.wallet.available) fail("invalid", "Сумма больше доступного к выводу");
      // The marketplace takes its time, so a second press lands while the first is out.
      await new Promise((resolve) => setTimeout(resolve, 300));
      state.withdrawSends.push(request);
      state.wallet = { available: state.wallet.available - request.amount, total: state.wallet.total - request.amount };
      return { wallet: request.wallet, amount: String(request.amount), receive: (request.amount * 0.97).toFixed(2), bank: null, twofactor: false };
    },
    // Only while this flow runs (the runner sets state.settingsFlow): the plugin flows after
    // it list their own lots.
    lots_mine: (args, earlier) =>
      !state.settingsFlow && earlier
        ? earlier(args)
        : MY_SECTIONS.flatMap((s) =>
            s.offers.map((o) => ({
              id: o.id,
              nodeId: s.node,
              nodeName: s.name,
              title: o.title,
              price: o.price,
              currency: "₽",
              gameId: s.gameId,
              game: s.game,
              region: null,
              section: s.name,
            })),
          ),
    dump_check: ({ lot }) => {
      // The fake's showcase marks nobody online, as the real fake does.
      const seen = lot.ignoreOffline ? [] : (rivals[lot.nodeId] ?? []);
      const own = MY_SECTIONS.flatMap((s) => s.offers).find((o) => o.id === lot.lotId);
      const base = {
        lotId: lot.lotId,
        checkedAt: Math.floor(Date.now() / 1000),
        current: own?.price ?? null,
        competitor: null,
        competitorPrice: null,
        competitors: seen.length,
        changed: false,
      };
      if (!seen.length) return { ...base, target: null, receive: null, receiveMin: null, markup: null, note: "Подходящих конкурентов нет, цена остаётся" };
      const lowest = Math.min(...seen.map((r) => r.price));
      const target = Math.min(lot.max, Math.max(lot.min, lowest - lot.step));
      return {
        ...base,
        target,
        competitor: "Продавец 31",
        competitorPrice: lowest,
        receive: target,
        receiveMin: lot.min,
        markup: 1,
        note: `Цена станет ${target} ₽`,
      };
    },
    autoreply_preview: ({ reply, text, firstContact, away }) => {
      const texts = [];
      const labels = [];
      if (firstContact && reply.greetingEnabled && reply.greeting?.trim()) {
        texts.push(reply.greeting);
        labels.push("приветствие");
      }
      const said = text.toLowerCase();
      const rule = (reply.rules ?? []).find(
        (r) =>
          r.enabled &&
          r.text?.trim() &&
          r.triggers
            .split(",")
            .map((w) => w.trim().toLowerCase())
            .some((w) => w && said.includes(w)),
      );
      if (rule) {
        texts.push(rule.text);
        labels.push(`«${rule.name || "Новый ответ"}»`);
      }
      if (away && reply.away?.trim()) {
        texts.push(reply.away);
        labels.push("нет на месте");
      }
      return { text: texts.length ? texts.join("\n\n").replaceAll("{покупатель}", "Покупатель") : null, labels };
    },
  };
}

// The seller's sections on the marketplace: two games, a rival in the first.
const MY_SECTIONS = [
  {
    node: 12,
    name: "Аккаунты",
    gameId: 101,
    game: "Mythic Quest",
    offers: [{ id: 9001, title: "Аккаунт с редкими скинами", price: 150 }],
    rivals: [{ id: 9101, seller: 31, price: 140 }],
  },
  { node: 78, name: "Фермы", gameId: 200, game: "Star Farm", offers: [{ id: 9002, title: "Ферма на сотом уровне", price: 300 }] },
];

// Journal lines of the server, newest first; two of them are problems.
const JOURNAL = [
  { area: "orders", level: "success", message: "Заказ #A1B2C3 выдан автоматически" },
  { area: "dump", level: "warn", message: "Автодемпинг: конкурент ниже минимальной цены" },
  { area: "raise", level: "success", message: "Лоты подняты" },
  { area: "withdraw", level: "error", message: "Вывод не прошёл: реквизиты отклонены" },
  { area: "online", level: "info", message: "Settings updated by the launcher" },
];

const on = (locator) => locator.evaluate((el) => el.getAttribute("aria-checked") === "true");

async function readSettings(t) {
  // The fake bridge keeps what was saved; the program is asked through the page itself.
  if (!t.real) return t.state.settings;
  return t.page.evaluate(async () => {
    const token = new URLSearchParams(location.hash.slice(1)).get("token");
    const res = await fetch("/ipc/settings_get", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: "{}",
    });
    return res.json();
  });
}

const configs = new URL("../fixtures/configs", import.meta.url).pathname;

// The withdrawals the fake marketplace carried out: posts to its desk that are not previews.
async function withdrawSends(t) {
  const log = await t.fake("market").requests();
  return log.filter((r) => r.method === "POST" && r.path === "/withdraw/withdraw" && !String(r.body).includes("preview=1"));
}

// Reads the withdrawal page through the program; its marketplace requests wait their turn
// at the pacer after every request queued before them.
async function behindThePacer(t) {
  const answer = await t.page.evaluate(async () => {
    const token = new URLSearchParams(location.hash.slice(1)).get("token");
    const res = await fetch("/ipc/withdraw_options", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: "{}",
    });
    return { status: res.status, body: await res.text() };
  });
  if (answer.status !== 200) throw new Error(`withdraw_options answered ${answer.status}: ${answer.body}`);
}

export async function run(t) {
  const { page } = t;
  const keepOnline = page.getByRole("switch", { name: "Всегда в сети" });

  await t.step("open the general section", async () => {
    // The seller's lots for the automation sections, loaded early: the program reads the
    // profile page through a short cache.
    if (t.real) await t.fake("market").scenario({ lots: MY_SECTIONS.map(({ game, ...s }) => s) });
    await t.openPage("Настройки");
    const column = page.getByRole("navigation", { name: "Разделы настроек" });
    await column.getByRole("button", { name: "Журнал действий" }).waitFor();
    if ((await column.getByRole("button").count()) !== 11) throw new Error("the owner should see all eleven sections");
    await page.getByRole("heading", { name: "Основное" }).waitFor();
    // Autostart is off on a fresh data folder, so start minimised cannot be switched.
    const minimised = page.getByRole("switch", { name: "Запускать свёрнутым в трей" });
    if (await on(page.getByRole("switch", { name: "Запускать вместе с системой" }))) throw new Error("autostart should start off");
    if (!(await minimised.isDisabled())) throw new Error("start minimised should be disabled without autostart");
    await page.getByText("Работает вместе с автозапуском").waitFor();
  });

  await t.step("keep online, saved through settings_save", async () => {
    if (await on(keepOnline)) throw new Error("keep online should start off");
    await keepOnline.click();
    await page.getByTestId("online-mark").waitFor();
    await page.waitForFunction(() => document.querySelector('[aria-label="Всегда в сети"]')?.getAttribute("aria-checked") === "true");
    await page.getByText("Лимит перевода:").waitFor();
    await t.shot("general");
    const stored = await readSettings(t);
    if (stored.general?.keepOnline !== true) throw new Error("keep online was not saved");
  });

  await t.step("import a configs folder with one item unticked", async () => {
    // Dropped like files from a file manager (the folder picker hangs under automation).
    const files = await Promise.all((await readdir(configs)).map(async (name) => ({ name, text: await readFile(`${configs}/${name}`, "utf8") })));
    await page.locator(".cfg-import").evaluate((card, files) => {
      const transfer = new DataTransfer();
      for (const f of files) transfer.items.add(new File([f.text], f.name));
      card.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, files);
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Ответ на отзыв 5 ★").waitFor();
    await dialog.getByText("Работает только для новых покупателей.").waitFor();
    await dialog.getByText("Выдаёт товары из файла, для этого нужен склад.").waitFor();
    await dialog.getByText("Уведомления о командах в Telegram: правила переносятся без них").waitFor();
    await dialog.locator("label", { hasText: "Восстановление лотов после продажи" }).getByRole("checkbox").uncheck();
    await t.shot("import");
    await dialog.getByRole("button", { name: /^Перенести · \d+$/ }).click();
    await page.getByText("Настройки Кардинала перенесены").waitFor();
    await dialog.waitFor({ state: "detached" });
    const stored = await readSettings(t);
    const five = stored.reviews?.templates?.find((x) => x.stars === 5);
    const checks = [
      [stored.autoreply?.enabled === true, "auto-replies on"],
      [stored.autoreply?.greeting === "Привет, {покупатель}!\nНапишите, что нужно, отвечу в течение часа.", `greeting: ${stored.autoreply?.greeting}`],
      [five?.enabled === true && five?.text === "Спасибо за пять звёзд, {покупатель}!", `review reply: ${JSON.stringify(five)}`],
      [stored.raise?.enabled === true, "raise moved"],
      [stored.orders?.restore === false, "the unticked item stayed out"],
      [stored.autoreply?.rules?.some((r) => r.triggers === "!помощь, !help"), "the command rule"],
    ];
    const failed = checks.filter(([ok]) => !ok).map(([, what]) => what);
    if (failed.length) throw new Error(`not saved as expected: ${failed.join("; ")}`);
  });

  const section = (label) => page.getByRole("navigation", { name: "Разделы настроек" }).getByRole("button", { name: label }).click();
  const requested = async (method, path) => (await t.fake("server").requests()).filter((r) => r.method === method && r.path === path);

  await t.step("link the Telegram bot by its QR code, then unlink it", async () => {
    const now = Math.floor(Date.now() / 1000);
    if (t.real) await t.fake("server").scenario({ botLink: { url: "https://t.me/zuvelo_test_bot?start=e2e", expiresAt: now + 600 } });
    await section("Telegram-бот");
    await page.getByRole("heading", { name: "Подключите Telegram" }).waitFor();
    await page.getByRole("button", { name: "Подключить", exact: true }).click();
    await page.getByRole("img", { name: "QR-код для подключения бота" }).waitFor();
    await page.getByText(/Ждём подключения, ссылка действует ещё \d+:\d\d/).waitFor();
    await t.shot("bot-qr");
    // The bot's side: the seller pressed "Старт" in Telegram.
    const link = { tgId: 5551, name: "Иван", username: "ivan_tg", linkedAt: now };
    if (t.real) await t.fake("server").scenario({ botLinks: [link] });
    else t.state.botLinks.push(link);
    await page.getByText("Telegram подключён").waitFor();
    await page.getByRole("heading", { name: "Подключено" }).waitFor();
    await page.getByRole("button", { name: "Отвязать" }).click();
    await page.getByText("Telegram отвязан").waitFor();
    await page.getByRole("heading", { name: "Подключите Telegram" }).waitFor();
    const unlinked = t.real ? (await requested("POST", "/api/v1/bot/unlink")).map((r) => r.body) : t.calls("bot_unlink");
    if (!unlinked.some((b) => b?.tgId === 5551)) throw new Error(`no unlink of 5551: ${JSON.stringify(unlinked)}`);
  });

  await t.step("invite a team member, then cancel the invitation", async () => {
    await section("Совместный доступ");
    await page.getByRole("button", { name: "Пригласить", exact: true }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByPlaceholder("Например, Петя").fill("Петя");
    await dialog.getByRole("button", { name: "Создать приглашение" }).click();
    await dialog.getByRole("heading", { name: "Приглашение для «Петя»" }).waitFor();
    const code = (await dialog.locator(".invite-code").textContent())?.trim();
    if (!/^[A-Z0-9]{4}(-[A-Z0-9]{1,4})+$/.test(code ?? "")) throw new Error(`the code reads "${code}"`);
    await dialog.getByRole("button", { name: "Скопировать ссылку" }).waitFor();
    await dialog.getByText("zuvelo-launcher://join/").waitFor();
    await t.shot("team-invite");
    await dialog.getByRole("button", { name: "Готово" }).click();
    const pending = page.locator("li", { hasText: "код …" }).filter({ hasText: "Петя" });
    await pending.waitFor();
    if (t.real) {
      const invites = await requested("POST", "/api/v1/team/invite");
      if (!invites.some((r) => r.body?.name === "Петя")) throw new Error("the fake server got no invitation for Петя");
    }
    await pending.getByRole("button", { name: "Отменить" }).click();
    await pending.waitFor({ state: "detached" });
    const cancelled = t.real ? (await requested("POST", "/api/v1/team/cancel")).length : t.calls("team_cancel").length;
    if (cancelled !== 1) throw new Error(`${cancelled} cancellations`);
  });

  await t.step("recheck the proxy", async () => {
    await section("Прокси");
    await page.getByText("Работает", { exact: true }).waitFor();
    const reports = async () => (t.real ? (await requested("GET", "/api/v1/ip")).length : 0);
    const before = await reports();
    await page.getByRole("button", { name: "Проверить", exact: true }).click();
    await page.getByText(/Проверен в \d\d:\d\d, лаунчер перепроверяет его каждые 5 минут/).waitFor();
    await page.waitForFunction(() => ![...document.querySelectorAll("button")].some((b) => b.textContent === "Проверить" && b.disabled));
    if (await page.getByText("Проверка не удалась").isVisible()) throw new Error("the recheck failed");
    if (!t.real && t.calls("egress_recheck").length !== 1) throw new Error("egress_recheck was not called");
    // The program asked its server about the proxy's address again.
    if (t.real && (await reports()) <= before) throw new Error("the recheck did not reach the server's IP report");
    await t.shot("proxy");
  });

  await t.step("filter the journal to problems", async () => {
    if (t.real) {
      // The server's journal arrives with its overview, announced on the change feed.
      const now = Math.floor(Date.now() / 1000);
      await t.fake("server").scenario({
        overview: {
          enabled: true,
          status: { state: "online", cloud: { features: ["currency"] } },
          journal: JOURNAL.map((e, i) => ({ at: now - i * 60, ...e })),
          notices: [],
        },
        changes: [{ cursor: 1000, changes: ["journal"] }],
      });
    }
    await section("Журнал действий");
    await page.getByText("Автодемпинг: конкурент ниже минимальной цены").waitFor({ timeout: t.real ? 60000 : 15000 });
    await page.getByText("Настройки обновлены из лаунчера").waitFor();
    await page.getByRole("button", { name: "Проблемы" }).click();
    const entries = page.getByRole("list", { name: "Записи журнала" }).locator("li");
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Записи журнала"] li').length === 2);
    const texts = await entries.allTextContents();
    if (!texts[0].includes("Автодемпинг") || !texts[1].includes("Вывод не прошёл")) throw new Error(`problems: ${texts.join(" | ")}`);
    await page.getByLabel("Поиск по журналу").fill("реквизиты");
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Записи журнала"] li').length === 1);
    await page.getByLabel("Поиск по журналу").fill("нет такого");
    await page.getByText("Ничего не нашлось").waitFor();
    await page.getByRole("button", { name: "Очистить поиск" }).click();
    await entries.first().waitFor();
    await t.shot("journal");
  });

  const select = (label) => page.getByLabel(label, { exact: true });
  const switchOf = (name) => page.getByRole("switch", { name, exact: true });
  const saved = async (check, what) => {
    // Saves are queued; the stored value follows shortly after the click.
    for (let i = 0; i < 50; i++) {
      if (check(await readSettings(t))) return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`not stored: ${what}`);
  };

  await t.step("withdraw now: one confirmation sends once, even pressed twice", async () => {
    // A window opened earlier (the tray popup) leaves this one behind, where frames crawl.
    await page.bringToFront();
    // Another flow's sections may hide the foreign lot the program learns the available
    // amount from; then it offers the whole balance, so the wallet holds it all.
    if (t.real)
      await t.fake("market").scenario({ withdrawFees: { card_rub: "7%, не менее 10 ₽" }, withdrawWallets: { rub: { available: 150050, total: 150050 } } });
    else t.state.withdrawFees.card_rub = "7%, не менее 10 ₽";
    await section("Автовывод");
    await page.getByText("Доступно к выводу").waitFor();
    await page.locator("option", { hasText: "Карта · 7%, не менее 10 ₽" }).waitFor({ state: "attached" });
    await select("Счёт").selectOption("rub");
    await select("Способ").selectOption("card_rub");
    await saved((s) => s.withdraw?.channel === "card_rub" && s.withdraw?.wallet === "2200****1234", "card and its saved details");
    const sendsBefore = t.real ? (await withdrawSends(t)).length : 0;
    await page.getByRole("button", { name: "Вывести сейчас" }).click();
    const dialog = page.getByRole("dialog", { name: "Подтвердите вывод" });
    await dialog.getByText("2200****1234").waitFor();
    await dialog.getByText("К получению").waitFor();
    await t.shot("withdraw-confirm");
    await dialog.getByRole("button", { name: /^Вывести / }).dblclick();
    const toast = page.getByText(/, к получению /);
    await page.getByText("Вывод отправлен", { exact: true }).first().waitFor({ timeout: 30000 });
    await toast.first().waitFor();
    await dialog.waitFor({ state: "detached" });
    // A second send would still be queued at the program's pacer: a paced read behind it
    // comes back only once it has gone.
    if (t.real) await behindThePacer(t);
    const sends = t.real ? (await withdrawSends(t)).length - sendsBefore : t.state.withdrawSends.length;
    if (sends !== 1) throw new Error(`${sends} withdrawal sends after one confirmation`);
    if (t.real) {
      // The bell and the journal write the marketplace's figures as the interface does.
      const money = "\\d{1,3}(?:\u00a0\\d{3})*(?:,\\d{2})?\u00a0₽";
      const line = new RegExp(`^Выведено вручную ${money}, к получению после комиссии ${money}, на 2200\\*{4}1234$`);
      const notice = (await t.command("notices_list")).find((n) => n.kind === "withdraw");
      const entry = (await t.command("automation_journal")).find((e) => e.area === "withdraw" && e.level === "success");
      if (!line.test(notice?.body ?? "") || !line.test(entry?.message ?? "")) {
        throw new Error(`the withdrawal reads ${JSON.stringify(notice?.body)} in the bell and ${JSON.stringify(entry?.message)} in the journal`);
      }
    }
  });

  await t.step("the fee of 7 % with at least 10 warns at a threshold of 100", async () => {
    await select("Выводить, когда накопится").fill("100");
    await select("Выводить, когда накопится").blur();
    await page.getByText("Комиссия Zuvelo съест 10% от 100 ₽, лучше поднять порог").waitFor();
    await saved((s) => s.withdraw?.threshold === 100, "threshold 100");
  });

  await t.step("with the faster payment system and no bank the switch stays off", async () => {
    await select("Способ").selectOption("fps");
    await select("Реквизиты").selectOption({ label: "Другие реквизиты" });
    await select("Телефон").fill("+79990000000");
    await select("Телефон").blur();
    await saved((s) => s.withdraw?.channel === "fps" && s.withdraw?.wallet === "+79990000000", "fps details");
    const toggle = switchOf("Автовывод");
    if (!(await toggle.isDisabled())) throw new Error("the switch can be turned on without a bank");
    await page.getByText("Сначала укажите реквизиты и порог").waitFor();
    await select("Банк").selectOption("b2");
    await page.waitForFunction(() => !document.querySelector('[role="switch"][aria-label="Автовывод"]')?.disabled);
    await toggle.click();
    await saved((s) => s.withdraw?.enabled === true && s.withdraw?.bank === "b2", "automatic withdrawal on");
  });

  const lotRow = (title) => page.getByRole("list", { name: "Лоты автодемпинга" }).locator("li", { hasText: title });
  await t.step("undercut a lot: bounds, the check's target price, max below min stored off", async () => {
    await section("Автодемпинг");
    const row = lotRow("Аккаунт с редкими скинами");
    // The program keeps the profile page for half a minute; the list is asked again until
    // the lots loaded at the start show up.
    for (let tries = 0; !(await row.isVisible()); tries++) {
      if (tries === 20) throw new Error("the seller's lots never showed up");
      await new Promise((resolve) => setTimeout(resolve, 2500));
      await page.getByRole("button", { name: "Обновить лоты" }).click();
    }
    await row.getByRole("button", { name: "Настроить" }).click();
    const dialog = page.getByRole("dialog", { name: "Демпинг лота" });
    await dialog.getByLabel("Минимум", { exact: true }).fill("100");
    await dialog.getByLabel("Максимум", { exact: true }).fill("200");
    await dialog.getByRole("switch", { name: "Не учитывать офлайн" }).click();
    await dialog.getByRole("button", { name: "Проверить" }).click();
    const result = dialog.getByRole("status", { name: "Результат проверки" });
    await result.getByText("Цена станет 139 ₽").waitFor({ timeout: 30000 });
    await result.scrollIntoViewIfNeeded();
    await t.shot("dump-check");
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await page.getByText("Настройки лота сохранены").first().waitFor();
    await row.getByText("от 100 до 200").waitFor();
    await row.getByRole("switch").click();
    await saved((s) => s.dump?.lots?.some((l) => l.lotId === 9001 && l.enabled && !l.ignoreOffline), "the lot switched on");

    await row.getByRole("button", { name: "Настроить" }).click();
    await dialog.getByLabel("Максимум", { exact: true }).fill("50");
    await dialog.getByLabel("Максимум", { exact: true }).blur();
    await dialog.getByText("Максимум меньше минимума: лот сохранится выключенным").waitFor();
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await saved((s) => s.dump?.lots?.some((l) => l.lotId === 9001 && l.max === 50 && l.enabled === false), "the lot stored off with max below min");
    if (await on(row.getByRole("switch"))) throw new Error("the lot still shows on");
  });

  await t.step("leave a game out of raising", async () => {
    await section("Автоподнятие");
    const games = page.getByRole("list", { name: "Игры автоподнятия" });
    const game = games.locator("li").first();
    await game.waitFor();
    const name = (await game.locator(".setting-title").textContent())?.trim();
    // In the program's run the first game may come from another flow's lots: any new
    // excluded section then shows the game's switch reached the settings.
    const nodes = MY_SECTIONS.filter((s) => s.game === name).map((s) => s.node);
    const before = new Set((await readSettings(t)).raise?.excludedNodes ?? []);
    await game.getByRole("switch").click();
    await game.getByText("не поднимаем").waitFor();
    await saved((s) => (s.raise?.excludedNodes ?? []).some((n) => (t.real ? !before.has(n) : nodes.includes(n))), `the sections of ${name} excluded`);
  });

  await t.step("the sample message shows which reply fired", async () => {
    await section("Автоответы");
    const rule = page.getByRole("list", { name: "Ответы на вопросы" }).getByRole("listitem", { name: "Наличие", exact: true });
    await rule.getByRole("switch", { name: "Ответ включён" }).click();
    const sample = page.getByRole("status", { name: "Ответ бота" });
    await sample.getByText("«Наличие»").waitFor();
    await sample.getByText("Да, всё, что выставлено, в наличии").waitFor();
    await page.getByRole("heading", { name: "Проверить на примере" }).evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("autoreply-preview");
  });

  await t.step("a 51st reply rule is refused", async () => {
    const rules = page.getByRole("list", { name: "Ответы на вопросы" }).getByRole("listitem");
    const add = page.getByRole("button", { name: "Добавить ответ" });
    // Each press adds one at once; the saves follow in order.
    for (let count = await rules.count(); count < 50; count++) await add.click({ noWaitAfter: true });
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Ответы на вопросы"] > li').length === 50);
    await saved((s) => s.autoreply?.rules?.length === 50, "fifty rules");
    await add.click();
    await page.getByText("В лаунчере не больше 50 правил.").first().waitFor();
    if ((await rules.count()) !== 50) throw new Error("a 51st rule was added");
    const stored = await readSettings(t);
    if (stored.autoreply.rules.length !== 50) throw new Error(`${stored.autoreply.rules.length} rules stored`);
  });

  await t.step("a review template is saved with its preview", async () => {
    await section("Отзывы");
    const field = page.getByLabel("Текст ответа на 5 ★");
    await field.fill("Спасибо, {покупатель}! Ваша оценка: {оценка}");
    await field.blur();
    await page.getByText("Спасибо, Покупатель! Ваша оценка: Отлично").waitFor();
    await saved((s) => s.reviews?.templates?.find((x) => x.stars === 5)?.text === "Спасибо, {покупатель}! Ваша оценка: {оценка}", "the five-star template");
    await page.getByRole("heading", { name: "Шаблоны по оценке" }).evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("reviews");
  });

  if (t.real) {
    await t.step("keep online survives a restart of the program", async () => {
      await t.restart();
      await t.openPage("Настройки");
      await page.getByRole("heading", { name: "Основное" }).waitFor();
      await page.waitForFunction(() => document.querySelector('[aria-label="Всегда в сети"]')?.getAttribute("aria-checked") === "true");
    });
  }
}
