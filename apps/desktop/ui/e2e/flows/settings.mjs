// The settings page: the section column, "Основное" with the configs import, the Telegram
// bot, team access, the proxy and the journal.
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
      const invite = { id: `inv-${++next}`, name, code: `CODE${100000 + next}ABCDEF`, link: `zuvelo-launcher://join/CODE${100000 + next}`, expiresAt: now() + 3 * 86400 };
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
  };
}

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
    const res = await fetch("/ipc/settings_get", { method: "POST", headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" }, body: "{}" });
    return res.json();
  });
}

const configs = new URL("../fixtures/configs", import.meta.url).pathname;

export async function run(t) {
  const { page } = t;
  const keepOnline = page.getByRole("switch", { name: "Всегда в сети" });

  await t.step("open the general section", async () => {
    await t.openPage("Настройки");
    const column = page.getByRole("navigation", { name: "Разделы настроек" });
    await column.getByRole("button", { name: "Журнал действий" }).waitFor();
    if ((await column.getByRole("button").count()) !== 11) throw new Error("the owner should see all eleven sections");
    await page.getByRole("heading", { name: "Основное" }).waitFor();
    // Autostart is off on a fresh data folder, so start minimised cannot be switched.
    const minimised = page.getByRole("switch", { name: "Запускать свёрнутым в трей" });
    if (await on(page.getByRole("switch", { name: "Запускать вместе с Windows" }))) throw new Error("autostart should start off");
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
    const files = await Promise.all(
      (await readdir(configs)).map(async (name) => ({ name, text: await readFile(`${configs}/${name}`, "utf8") })),
    );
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

  if (t.real) {
    await t.step("keep online survives a restart of the program", async () => {
      await t.restart();
      await t.openPage("Настройки");
      await page.getByRole("heading", { name: "Основное" }).waitFor();
      await page.waitForFunction(() => document.querySelector('[aria-label="Всегда в сети"]')?.getAttribute("aria-checked") === "true");
    });
  }
}
