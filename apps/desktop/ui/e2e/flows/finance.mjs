// The finance page: the operations history with its cards and filters, the sales export,
// the profit view and the partners' ledger.
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";

export const fakes = ["server"];

const DAY = 86400;

// Hundreds of rows in four kinds: sales (some refunded), purchases, deposits, withdrawals
// (one cancelled by the marketplace).
function history(now) {
  const rows = [];
  let id = 1;
  const row = (kind, amount, ageDays, extra = {}) =>
    rows.push({
      id: id++,
      timestamp: now - Math.round(ageDays * DAY),
      dateText: `${Math.round(ageDays)} дн. назад`,
      title: kind,
      kind,
      status: "completed",
      amount,
      currency: "₽",
      details: null,
      method: null,
      ...extra,
    });
  for (let i = 0; i < 240; i++) row("order", 100 + (i % 7) * 10, (i % 80) + 0.5, { title: `Заказ #S${i}` });
  for (let i = 0; i < 8; i++) row("order", -(100 + (i % 7) * 10), (i % 80) + 0.4, { title: `Заказ #S${i}` });
  for (let i = 0; i < 40; i++) row("order", -50, (i % 60) + 1, { title: `Заказ #B${i}` });
  for (let i = 0; i < 30; i++) {
    row("payment", 1000, i * 2 + 0.3, { title: "Пополнение баланса", method: i % 2 ? 7 : 21 });
  }
  for (let i = 0; i < 20; i++) row("withdraw", -3000, i * 3 + 0.2, { title: "Вывод денег" });
  row("withdraw", 3000, 0.1, { title: "Вывод денег" });
  const orders = {};
  for (let i = 0; i < 240; i++) orders[`S${i}`] = { status: i < 8 ? "refunded" : "closed", amount: null, role: "seller" };
  for (let i = 0; i < 40; i++) orders[`B${i}`] = { status: "closed", amount: null, role: "buyer" };
  return {
    transactions: rows.sort((a, b) => b.timestamp - a.timestamp),
    orders,
    balances: { accounts: [{ amount: 12500, currency: "₽" }], inDeals: { amount: 700, currency: "₽" } },
    fetchedAt: now,
    coveredSince: null,
    tookMs: 10,
  };
}

// The same history as the marketplace's pages write it, for the program's own run.
function marketHistory(now) {
  const status = { completed: "complete", waiting: "waiting", cancelled: "cancel" };
  const kinds = {};
  // The marketplace numbers its rows in time order and pages them newest first.
  const rows = [...history(now).transactions].sort((a, b) => a.timestamp - b.timestamp);
  for (const [index, row] of rows.entries()) {
    const price = `${row.amount < 0 ? "−" : "+"}${Math.abs(row.amount)} ₽`;
    (kinds[row.kind] ??= []).push({
      id: index + 1,
      timestamp: row.timestamp,
      title: row.title,
      status: status[row.status],
      price,
      ...(row.method ? { method: row.method } : {}),
    });
  }
  return kinds;
}

// The server's books: thirty automated deals over ten days and two wallets.
function books(now) {
  return {
    deals: Array.from({ length: 30 }, (_, i) => ({
      plugin: i % 3 ? "ai" : "smm",
      code: `D${i}`,
      title: i % 3 ? "ChatGPT Plus на месяц" : "Подписчики Telegram 1000",
      buyer: "buyer",
      at: now - (i % 10) * DAY - 60,
      status: "done",
      cost: 900,
      costKind: "exact",
      sale: 1200 + (i % 4) * 100,
      test: false,
    })),
    wallets: [
      { key: "Zuvelo", rub: 12500, fresh: true },
      { key: "DORade", rub: 800, fresh: true },
    ],
    days: [],
  };
}

function applyOps(ledger, ops) {
  for (const op of ops) {
    if (op.op === "start") Object.assign(ledger, { partners: op.partners, include: op.include, terms: op.terms, entries: [] });
    else if (op.op === "remove") ledger.entries = ledger.entries.filter((e) => e.id !== op.id);
    else if (op.op === "add" || op.op === "update") ledger.entries = [...ledger.entries.filter((e) => e.id !== op.entry.id), op.entry];
    else if (op.op in ledger) ledger[op.op] = op[op.op];
  }
  ledger.version += 1;
}

export function bridge(state, { emit, fail }) {
  const now = () => Math.floor(Date.now() / 1000);
  state.finance = history(now());
  state.ledger = { version: 0, partners: [], include: [], terms: "shares", since: now() - 10 * DAY, entries: [] };
  state.ledgerLog = [];
  state.conflictOnce = false;
  return {
    finance_cached: () => null,
    finance_load: async () => {
      const all = state.finance;
      emit("finance-progress", { loaded: 150, pages: 3, stage: "transactions" });
      await new Promise((r) => setTimeout(r, 600));
      emit("finance-partial", { ...all, transactions: all.transactions.slice(0, 150) });
      emit("finance-progress", { loaded: all.transactions.length, pages: 7, stage: "orders" });
      await new Promise((r) => setTimeout(r, 300));
      return { ...all, fetchedAt: now() };
    },
    finance_export: ({ from }) => ({ path: `/tmp/Downloads/zuvelo-sales-${from}.csv`, name: `zuvelo-sales-${from}.csv`, rows: 212 }),
    open_zuvelo: () => null,
    books_view: () => books(now()),
    ledger_get: () => state.ledger,
    ledger_save: async ({ ops }) => {
      // A save that takes a while to answer: the page may be pressed again meanwhile.
      if (state.ledgerHoldMs) await new Promise((r) => setTimeout(r, state.ledgerHoldMs));
      // Another partner saves first once: the page must reload and send its change again.
      if (state.conflictOnce) {
        state.conflictOnce = false;
        applyOps(state.ledger, [
          { op: "add", entry: { id: "other", type: "invest", who: state.ledger.partners[1]?.id, amount: 10, currency: "rub", at: now() } },
        ]);
        emit("ledger-changed");
        fail("conflict", "Расчёт изменил другой партнёр");
      }
      state.ledgerLog.push(...ops);
      applyOps(state.ledger, ops);
      return state.ledger;
    },
    sheet_get: () => ({ connected: false, url: null, syncs: 0 }),
  };
}

export async function run(t) {
  const { page } = t;
  const view = page.getByRole("region", { name: "Финансы" });

  await t.step("operations load with progress and fill the cards", async () => {
    // Hundreds of rows in four kinds, served twenty a page at the marketplace's pace.
    await t.openPage("Финансы");
    if (t.real) {
      // The home page's load at sign-in left a fresh copy of the older history: ask again.
      await t.fake("market").scenario({ finance: marketHistory(Math.floor(Date.now() / 1000)) });
      await view.getByText(/Операции Zuvelo · обновлено в/).waitFor({ timeout: 30000 });
      await view.getByRole("button", { name: "Обновить" }).click();
    }
    await view
      .getByText(/Загружаем операции · \d+|Уточняем статусы заказов/)
      .first()
      .waitFor();
    await view.getByRole("progressbar", { name: "Загрузка операций Zuvelo" }).waitFor();
    await view.getByText(/Операции Zuvelo · обновлено в/).waitFor({ timeout: 30000 });
    await view.getByLabel("Заработано").waitFor();
    const earned = (await view.getByLabel("Заработано").innerText()).replace(/\s/g, " ");
    if (!/возвраты покупателям/.test(earned)) throw new Error(`refunds missing from earned: ${earned}`);
    const withdrawn = (await view.getByLabel("Выведено").innerText()).replace(/\s/g, " ");
    // Ten withdrawals within 30 days; the cancelled one coming back is not one of them.
    if (!/(^|\D)10 выводов/.test(withdrawn)) throw new Error(`withdrawn card: ${withdrawn}`);
    await t.shot("operations");
  });

  await t.step("periods and categories filter", async () => {
    await view.getByRole("button", { name: "7 дней" }).click();
    await view.getByRole("button", { name: /^Возвраты/ }).click();
    const rows = await view.locator(".fin-row").count();
    if (rows < 1) throw new Error("no refunds shown for 7 days");
    const texts = await view.locator(".fin-row").allInnerTexts();
    if (!texts.every((r) => r.includes("Возврат по заказу #"))) throw new Error("non-refund rows under Возвраты");
    await view.getByRole("button", { name: /^Все/ }).click();
    await view.getByRole("button", { name: "30 дней" }).click();
  });

  await t.step("sales export for a month", async () => {
    // By keys first: Enter opens the menu on its first item, the arrows move, Escape closes
    // it and gives the focus back to its button.
    const exportButton = view.getByRole("button", { name: "Выгрузить продажи" });
    await exportButton.focus();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu", { name: "Таблица CSV для Excel" });
    await page.getByRole("menuitem", { name: "За месяц" }).and(page.locator(":focus")).waitFor();
    await page.keyboard.press("ArrowDown");
    await page.getByRole("menuitem", { name: "За квартал" }).and(page.locator(":focus")).waitFor();
    await page.keyboard.press("End");
    await page.getByRole("menuitem", { name: "За всё время" }).and(page.locator(":focus")).waitFor();
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    await exportButton.and(page.locator(":focus")).waitFor();
    await exportButton.click();
    await t.shot("export");
    await page.getByRole("menuitem", { name: "За месяц" }).click();
    await page.getByText(/Выгружено \d+ продаж/).waitFor();
    const where = await page.getByText(/лежит в папке «Загрузки»/).innerText();
    const range = (from, to) => /^\d{4}-\d{2}-\d{2}$/.test(from ?? "") && /^\d{4}-\d{2}-\d{2}$/.test(to ?? "");
    if (!t.real) {
      const [args] = t.calls("finance_export");
      if (!range(args?.from, args?.to)) throw new Error(`export range ${JSON.stringify(args)}`);
      return;
    }
    // The marketplace was asked for thirty days and the file the toast names is on disk.
    const asked = (await t.fake("market").requests()).filter((r) => r.path === "/exports/create").map((r) => new URLSearchParams(String(r.body)));
    if (asked.length !== 1 || !range(asked[0].get("from"), asked[0].get("to"))) throw new Error(`export asked ${asked.map(String)}`);
    const days = (Date.parse(asked[0].get("to")) - Date.parse(asked[0].get("from"))) / 86400000;
    if (days !== 29) throw new Error(`a month is ${days + 1} days`);
    const name = where.match(/Файл (.+) лежит в папке/)?.[1];
    const files = await readdir(t.target.downloads);
    if (!name || !files.includes(name)) throw new Error(`no ${name} in Downloads: ${files}`);
    if (!(await readFile(join(t.target.downloads, name), "utf8")).includes("ABC")) throw new Error("the saved file is not the marketplace's export");
  });

  await t.step("profit view shows the chart", async () => {
    if (t.real) await t.fake("server").scenario({ commands: { "books.view": { result: books(Math.floor(Date.now() / 1000)) } } });
    // The view switch is a row of tabs: the arrow moves to the next one.
    await view.getByRole("tab", { name: "Операции" }).focus();
    await page.keyboard.press("ArrowRight");
    await view.getByRole("tab", { name: "Прибыль", selected: true }).and(page.locator(":focus")).waitFor();
    await view.getByText("Сколько заработали, где деньги и кому сколько положено").waitFor();
    // A day without sales and then a longer period: the chart comes back, the page stays.
    await view.getByRole("button", { name: "Сегодня" }).click();
    await view.getByRole("button", { name: "30 дней" }).click();
    {
      const chart = view.getByRole("img", { name: /^График прибыли: \d+ дн\./ });
      await chart.waitFor();
      await chart.focus();
      const before = await view.locator(".fin-chart-box .muted").innerText();
      await page.keyboard.press("ArrowLeft");
      if ((await view.locator(".fin-chart-box .muted").innerText()) === before) throw new Error("the arrow key did not switch the day");
    }
    await t.shot("profit");
    // The withdrawal line, and a category's best and losing lots.
    await view.getByText(/^Вывод \d+(,\d+)?\s%\s·\s[\d\s]+\s₽$/).waitFor();
    const category = view.getByRole("button", { name: /^Нейросети и подписки/ });
    await category.click();
    const lots = view.locator(".fin-category", { hasText: "Нейросети и подписки" });
    await lots.getByRole("heading", { name: "Приносят больше всего" }).waitFor();
    await lots.locator(".fin-lots").getByText("ChatGPT Plus на месяц").waitFor();
    await lots.getByText("Все лоты за этот период в плюсе").waitFor();
    await category.scrollIntoViewIfNeeded();
    await t.shot("profit-category");
    await category.click();
    // Own dates through the Russian date picker.
    await view.getByRole("button", { name: "Свои даты" }).click();
    await view.getByRole("button", { name: "Начало периода" }).click();
    const picker = view.getByRole("dialog", { name: "Начало периода" });
    await picker.getByRole("button", { name: "Предыдущий месяц" }).waitFor();
    await picker.scrollIntoViewIfNeeded();
    await t.shot("profit-dates");
    await picker.getByRole("button", { name: "Сегодня" }).click();
    await view
      .getByRole("button", { name: "Начало периода" })
      .getByText(/^\d{2}\.\d{2}\.\d{4}$/)
      .waitFor();
    await view.getByRole("button", { name: "30 дней" }).click();
  });

  await t.step("ledger: two partners, an expense lost and brought back, one conflict", async () => {
    await view.getByRole("button", { name: "Начать расчёт" }).click();
    await view.getByLabel("Имя партнёра 1").fill("Аня");
    await view.getByLabel("Имя партнёра 2").fill("Борис");
    // The business's money names the withdrawal fee it took off the marketplace's balance.
    const money = view.getByRole("region", { name: "Деньги бизнеса сейчас" });
    await money.getByText(/^Из суммы вычтена будущая комиссия вывода с Zuvelo: \d+(,\d+)?\s%$/).waitFor();
    await money.scrollIntoViewIfNeeded();
    await t.shot("ledger-start");
    await view.getByRole("button", { name: "Начать расчёт" }).click();
    await page.getByText("Расчёт начат").waitFor();
    // Each partner's figures: what was put in and what is owed, by the shares of 50/50.
    const shares = view.getByRole("list", { name: "Доли партнёров" });
    await shares.locator("li", { hasText: "Аня" }).getByText("Вложил").waitFor();
    await shares
      .locator("li", { hasText: "Борис" })
      .getByText(/положено сейчас|должен бизнесу/)
      .waitFor();
    await view.getByText(/^Считаем с \d{1,2} [а-я]+ \d{4} г\.$/).waitFor();
    await shares.scrollIntoViewIfNeeded();
    await t.shot("ledger-partners");
    // Another partner saves first once: the page must reload and send its change again.
    if (t.real) await t.fake("server").scenario({ ledgerConflicts: 1 });
    else t.state.conflictOnce = true;
    await view.getByLabel("Сумма", { exact: true }).fill("1500");
    await view.getByLabel("Заметка").fill("Прокси на месяц");
    // Enter in the amount writes the entry, as the button does.
    await view.getByLabel("Сумма", { exact: true }).press("Enter");
    const entries = view.getByRole("list", { name: "Записи" });
    await entries.getByText("Прокси на месяц").waitFor();
    if (t.real) {
      const saves = (await t.fake("server").requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/ledger");
      // The start, the refused save, the save again; the other partner's entry stays.
      if (saves.length !== 3) throw new Error(`${saves.length} ledger saves`);
      await entries
        .getByText(/Вложение в бизнес/)
        .first()
        .waitFor();
    } else {
      if (t.state.conflictOnce) throw new Error("the conflict never happened");
      if (t.calls("ledger_get").length < 3) throw new Error("the ledger was not reloaded after the conflict");
      const adds = t.state.ledgerLog.filter((op) => op.op === "add");
      if (adds.length !== 1) throw new Error(`the expense was sent ${adds.length} times`);
    }
    if ((await entries.getByText("Прокси на месяц").count()) !== 1) throw new Error("the expense is doubled");
    await entries.locator("li", { hasText: "Прокси на месяц" }).getByRole("button", { name: "Убрать" }).click();
    await page.getByText(/^Этот расход на 1\s500\s₽ больше не учитывается/).waitFor();
    await view.getByRole("button", { name: "Вернуть" }).click();
    await view.getByRole("button", { name: "Вернуть" }).waitFor({ state: "detached" });
    await entries.getByText("Прокси на месяц").waitFor();
    await view.getByLabel("Сколько хотите распределить").fill("100");
    const parts = (await view.getByRole("region", { name: "Кому сколько выплатить" }).locator(".fin-row strong").allInnerTexts()).map((p) =>
      Number(p.replace(/[^\d,]/g, "").replace(",", ".")),
    );
    if (Math.round(parts.reduce((a, b) => a + b, 0) * 100) !== 10000) throw new Error(`payout parts ${parts}`);
    if (t.real) {
      await t.shot("ledger");
      return;
    }
    if (!t.state.ledger.entries.some((e) => e.note === "Прокси на месяц")) throw new Error("the expense did not come back");
    const sorting = view.getByRole("region", { name: "Нужно разобрать" });
    await sorting.getByRole("heading", { name: /^Нужно разобрать · [1-9]/ }).waitFor();
    await sorting.getByRole("button", { name: "Отметить" }).first().click();
    for (let i = 0; i < 50 && !t.state.ledger.entries.some((e) => e.ref?.startsWith("tx:")); i++) await page.waitForTimeout(100);
    if (!t.state.ledger.entries.some((e) => e.ref?.startsWith("tx:"))) throw new Error("marking did not record an entry");
    await t.shot("ledger");
  });

  await t.step("ledger: each writing button double-clicked saves once", async () => {
    // Every save waits before it is answered, so the second press comes while the first is
    // on its way.
    if (t.real) await t.fake("server").scenario({ ledgerHoldMs: 400 });
    else t.state.ledgerHoldMs = 400;
    const saves = async () =>
      t.real ? (await t.fake("server").requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/ledger").length : t.calls("ledger_save").length;
    const entries = view.getByRole("list", { name: "Записи" });
    const presses = [
      {
        button: () => view.getByRole("button", { name: "Записать", exact: true }),
        before: async () => {
          await view.getByLabel("Сумма", { exact: true }).fill("700");
          await view.getByLabel("Заметка").fill("Двойной клик");
        },
        landed: () => entries.locator("li", { hasText: "Двойной клик" }).waitFor(),
        check: async () => (await entries.locator("li", { hasText: "Двойной клик" }).count()) === 1,
      },
      {
        button: () => entries.locator("li", { hasText: "Двойной клик" }).getByRole("button", { name: "Убрать" }),
        landed: () => view.getByText(/^Убрано: .*700/).waitFor(),
        check: async () => (await view.getByText(/^Убрано: .*700/).count()) === 1,
      },
      {
        button: () => view.getByRole("button", { name: "Вернуть" }),
        landed: () => view.getByRole("button", { name: "Вернуть" }).waitFor({ state: "detached" }),
        check: async () => (await entries.locator("li", { hasText: "Двойной клик" }).count()) === 1,
      },
      {
        button: () => view.getByRole("button", { name: "Записать выплаты" }),
        before: async () => {
          t.payoutsBefore = await entries.locator("li", { hasText: "Выплата" }).count();
          await view.getByLabel("Сколько хотите распределить").fill("100");
        },
        landed: () => page.getByText("Выплаты записаны").first().waitFor(),
        // One payout per partner, not two.
        check: async () => (await entries.locator("li", { hasText: "Выплата" }).count()) === t.payoutsBefore + 2,
      },
      {
        button: () => view.getByRole("button", { name: "Закрыть период" }),
        landed: () => page.getByText("Период закрыт").first().waitFor(),
        check: async () => true,
      },
    ];
    for (const press of presses) {
      await press.before?.();
      const before = await saves();
      const button = press.button();
      const label = (await button.innerText()).trim();
      await button.dblclick();
      await press.landed();
      const sent = (await saves()) - before;
      if (sent !== 1) throw new Error(`«${label}» double-clicked sent ${sent} ledger saves`);
      if (!(await press.check())) throw new Error(`«${label}» double-clicked recorded twice`);
    }
    await t.shot("ledger-once");
    if (t.real) await t.fake("server").scenario({ ledgerHoldMs: 0 });
    else t.state.ledgerHoldMs = 0;
  });
}
