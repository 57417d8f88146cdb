// The lots page: the list filling with progress, the cached list on the next open, search,
// switching a lot with undo, a bulk price change with undo, delete, hiding, the section
// picker and raising.

import { rm } from "node:fs/promises";
import { join } from "node:path";
import { escapeBack, walkKeys } from "../keys.mjs";

const now = () => Math.floor(Date.now() / 1000);
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

const SECTIONS = [
  { nodeId: 101, gameId: 1, game: "Dota 2", region: null, name: "Предметы", scanned: true, error: null },
  { nodeId: 102, gameId: 2, game: "Roblox", region: null, name: "Робуксы", scanned: true, error: null },
  { nodeId: 103, gameId: 3, game: "Telegram", region: null, name: "Звёзды", scanned: true, error: null },
];
const CATALOG = [
  ...SECTIONS.map(({ nodeId, gameId, game, region, name }) => ({ nodeId, gameId, game, region, name })),
  { nodeId: 201, gameId: 9, game: "Counter-Strike 2", region: null, name: "Скины", scanned: true },
  { nodeId: 202, gameId: 9, game: "Counter-Strike 2", region: null, name: "Аккаунты", scanned: true },
];

function stockLots() {
  const lots = [];
  for (let i = 1; i <= 12; i++) {
    lots.push({
      id: 5000 + i,
      nodeId: 101,
      title: i === 1 ? "Зелёный курьер" : `Аркана ${i}`,
      server: null,
      side: null,
      price: 100 + i,
      currency: "₽",
      amount: i === 2 ? 2 : 10,
      auto: i <= 3,
      active: i !== 4,
    });
  }
  lots.push({ id: 6001, nodeId: 102, title: "800 робуксов", server: null, side: null, price: 650, currency: "₽", amount: null, auto: false, active: true });
  lots.push({ id: 7001, nodeId: 103, title: "100 звёзд", server: null, side: null, price: 170, currency: "₽", amount: null, auto: false, active: true });
  return lots;
}

export function bridge(state, { emit }) {
  state.lots = stockLots();
  state.lotsCache = null;
  state.lotsHidden = false;
  const view = () => ({ lots: state.lots, sections: SECTIONS, fetchedAt: now(), fullAt: now() });
  const field = (lot, name) => (name === "price" ? String(lot.price) : name === "active" ? (lot.active ? "on" : "") : lot.title);
  const apply = (lot, action, restore) => {
    switch (action.type) {
      case "activate":
      case "deactivate": {
        const on = action.type === "activate";
        if (lot.active === on) return { skipped: true, before: [], after: [] };
        const before = [["active", field(lot, "active")]];
        lot.active = on;
        return { before, after: [["active", field(lot, "active")]] };
      }
      case "price": {
        const before = [["price", field(lot, "price")]];
        const p = action.mode === "percent" ? lot.price * (1 + action.value / 100) : action.mode === "delta" ? lot.price + action.value : action.value;
        lot.price = Math.round(p * 100) / 100;
        return { before, after: [["price", field(lot, "price")]] };
      }
      case "restore": {
        const before = restore.map(([n]) => [n, field(lot, n)]);
        for (const [n, v] of restore) {
          if (n === "price") lot.price = Number(v);
          if (n === "active") lot.active = v === "on";
        }
        return { before, after: restore };
      }
      case "delete":
        state.lots = state.lots.filter((l) => l.id !== lot.id);
        return { before: [], after: [] };
      default:
        return { before: [], after: [] };
    }
  };
  return {
    lots_cached: () => state.lotsCache,
    lots_list: async () => {
      const total = SECTIONS.length;
      emit("lots-progress", { done: 0, total: 1, stage: "profile" });
      await delay(150);
      for (let i = 0; i < total; i++) {
        const s = SECTIONS[i];
        emit("lots-section", { section: s, lots: state.lots.filter((l) => l.nodeId === s.nodeId) });
        emit("lots-progress", { done: i + 1, total, stage: "sections" });
        await delay(state.lotsStepMs ?? 250);
      }
      state.lotsCache = view();
      return view();
    },
    lots_held: () => [],
    lots_visibility: () => ({ hidden: state.lotsHidden }),
    lots_hide_all: ({ hidden }) => {
      state.lotsHidden = hidden;
      return { hidden };
    },
    lots_remember: () => null,
    lots_section: ({ nodeId }) =>
      nodeId === 201
        ? [{ id: 9001, nodeId: 201, title: "Нож из CS2", server: null, side: null, price: 900, currency: "₽", amount: 1, auto: true, active: false }]
        : state.lots.filter((l) => l.nodeId === nodeId),
    lots_raise: ({ gameId }) =>
      gameId === 1 ? { raised: true, wait: null, message: null } : { raised: false, wait: 3600, message: "Поднять можно через 1 час" },
    lots_cancel: () => {
      state.lotsStop = true;
      return null;
    },
    lots_bulk: async ({ items, action }) => {
      state.lotsStop = false;
      const results = [];
      let stopped = false;
      for (const item of items) {
        if (state.lotsStop) {
          stopped = true;
          break;
        }
        const lot = state.lots.find((l) => l.id === item.id);
        const row = lot
          ? { id: lot.id, nodeId: lot.nodeId, title: lot.title, ok: true, skipped: false, message: null, ...apply(lot, action, item.restore ?? []) }
          : { id: item.id, nodeId: 0, title: "", ok: false, skipped: false, message: "Лот не найден", before: [], after: [] };
        emit("lots-bulk-item", row);
        results.push(row);
        await delay(state.bulkStepMs ?? 60);
      }
      const changed = results.filter((r) => r.ok && !r.skipped).length;
      return { results, stopped, undoable: changed > 0 && action.type !== "delete" && action.type !== "restore" };
    },
    zuvelo_catalog: () => CATALOG,
  };
}

const lotsPage = (page) => page.getByRole("region", { name: "Лоты" });

// Steps both runs take; each run proves the effect on its own back end afterwards.
const rowOf = (root) => (title) => root.locator("tbody tr", { hasText: title });

async function searchLots(t) {
  const root = lotsPage(t.page);
  const row = rowOf(root);
  const search = root.getByPlaceholder("Поиск по лотам, Ctrl+F");
  // Ctrl+F from the page itself focuses the search box.
  await root.getByRole("heading", { name: "Лоты" }).click();
  await t.page.keyboard.press("Control+f");
  await search.and(t.page.locator(":focus")).waitFor({ timeout: 2000 });
  await search.fill("зеленый");
  await row("Зелёный курьер").waitFor();
  if ((await root.locator("tbody tr").count()) !== 1) throw new Error("search left other lots");
  await search.press("Escape");
  await row("800 робуксов").waitFor();
}

// The price dialog by keys: it opens on «Значение», Tab stays inside it, Escape gives the
// focus back to «Цена»; opened again, 10 % is typed and shown.
async function bulkPriceByKeys(t, dialog) {
  const { page } = t;
  const priceButton = lotsPage(page).getByRole("button", { name: "Цена", exact: true });
  await priceButton.click();
  const field = dialog.getByLabel("Значение");
  await field.and(page.locator(":focus")).waitFor({ timeout: 2000 });
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press("Tab");
    if (!(await dialog.evaluate((el) => el.contains(document.activeElement)))) throw new Error(`Tab ${i + 1} left the dialog`);
  }
  if (!(await page.evaluate(() => document.querySelector("#root")?.hasAttribute("inert")))) throw new Error("the page behind the dialog is not inert");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  await priceButton.and(page.locator(":focus")).waitFor({ timeout: 2000 });
  await page.keyboard.press("Enter");
  await field.and(page.locator(":focus")).waitFor({ timeout: 2000 });
  await page.keyboard.type("10");
  await dialog
    .getByText(/^101 → 111,10\s₽$/)
    .first()
    .waitFor();
}

async function deleteOne(t, timeout) {
  const root = lotsPage(t.page);
  const row = rowOf(root);
  const dialog = t.page.getByRole("dialog");
  await row("Аркана 12").getByRole("button", { name: "Удалить Аркана 12" }).click();
  const apply = dialog.getByRole("button", { name: "Удалить", exact: true });
  if (await apply.isEnabled()) throw new Error("delete could start unticked");
  await dialog.getByLabel("Понимаю, удалить 1 лот").check();
  await apply.click();
  await dialog.getByText(/1 из 1 · готово 1/).waitFor({ timeout });
  await dialog.getByRole("button", { name: "Готово" }).click();
  await row("Аркана 12").waitFor({ state: "detached" });
}

// `sent()` gives the hidden flags the back end got so far.
async function hideAndShow(t, sent) {
  const root = lotsPage(t.page);
  await root.getByRole("button", { name: "Скрыть все лоты" }).click();
  if ((await sent()).length) throw new Error("one press hid the lots");
  await root.getByRole("button", { name: "Скрыть все лоты?" }).click();
  await root.getByText("Все лоты скрыты с Zuvelo").waitFor();
  await t.shot("hidden");
  await root.getByRole("button", { name: "Показать лоты" }).click();
  await root.getByText("Все лоты скрыты с Zuvelo").waitFor({ state: "detached" });
  const flags = await sent();
  if (JSON.stringify(flags) !== "[true,false]") throw new Error(`the back end got ${JSON.stringify(flags)}`);
}

async function pickCounterStrike(t) {
  const root = lotsPage(t.page);
  const dialog = t.page.getByRole("dialog");
  await root.getByRole("button", { name: "Найти в другом разделе" }).click();
  await dialog.getByLabel("Поиск игры").fill("кс");
  await dialog.getByRole("button", { name: /Counter-Strike 2/ }).waitFor();
  // The overlay fades in; the shot waits for it.
  await dialog.evaluate((el) => Promise.all(el.parentElement.getAnimations().map((a) => a.finished)));
  await t.shot("section-picker");
  await dialog.getByRole("button", { name: "Скины" }).click();
  await t.page.getByText("Найдено лотов: 1").waitFor();
  await rowOf(root)("Нож из CS2").waitFor();
}

// The filters are one Tab stop moved along with the arrows; Escape in the section picker
// gives the focus back to «Найти в другом разделе».
async function keysOnLots(t) {
  const { page } = t;
  const root = lotsPage(page);
  const filters = root.getByRole("radiogroup", { name: "Фильтр" });
  await filters.getByRole("radio", { name: /^Все \d+$/ }).click();
  await walkKeys(
    page,
    [
      ["ArrowRight", /^Активные \d+$/],
      ["ArrowRight", /^Выключенные \d+$/],
      ["ArrowLeft", /^Активные \d+$/],
    ],
    "the lots filters",
  );
  const chosen = await filters.getByRole("radio", { checked: true }).textContent();
  if (!/^Активные \d+$/.test(chosen)) throw new Error(`the arrows chose «${chosen}»`);
  await walkKeys(page, [["Home", /^Все \d+$/]], "the lots filters");
  const find = root.getByRole("button", { name: "Найти в другом разделе" });
  await find.click();
  await page.getByRole("dialog").getByLabel("Поиск игры").waitFor();
  await escapeBack(page, find, "«Найти в другом разделе»");
}

export async function run(t) {
  if (t.real) return runOnProgram(t);
  const { page } = t;
  const root = lotsPage(page);
  const row = (title) => root.locator("tbody tr", { hasText: title });

  await t.step("the list fills section by section", async () => {
    t.state.lotsStepMs = 600;
    await t.openPage("Лоты");
    // The frame may have shown the page already; a full refresh shows the stages again.
    await root.getByText(/14 лотов · активных 13/).waitFor();
    await root.getByRole("button", { name: "Обновить все разделы целиком" }).click();
    await root.getByText(/14 лотов · Обновляем изменившиеся разделы: 1 из 3/).waitFor();
    // The bar shows the sections done of the total.
    await root.locator('[role="progressbar"][aria-label="Загрузка лотов"][aria-valuenow="1"][aria-valuemax="3"]').waitFor();
    if (t.calls("lots_list").at(-1)?.full !== true) throw new Error("the refresh was not full");
    await t.shot("loading");
    await root.getByText(/14 лотов · активных 13 · обновлено/).waitFor();
    t.state.lotsStepMs = 250;
    await root.getByRole("button", { name: /^Dota 2/ }).waitFor();
    await t.shot("list");
  });

  await t.step("searching ё finds е and Escape clears it", () => searchLots(t));

  await t.step("a lot switched off and undone", async () => {
    await row("Аркана 5").getByRole("switch").click();
    await root.getByText("Изменения можно откатить").waitFor();
    if (t.state.lots.find((l) => l.id === 5005).active) throw new Error("the lot stayed on");
    await root.getByRole("button", { name: "Откатить", exact: true }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Применить" }).click();
    await page
      .getByRole("dialog")
      .getByText(/1 из 1 · готово 1/)
      .waitFor();
    await page.getByRole("dialog").getByRole("button", { name: "Готово" }).click();
    if (!t.state.lots.find((l) => l.id === 5005).active) throw new Error("the undo did not switch it on");
  });

  await t.step("ten lots 10 % dearer, then back", async () => {
    t.state.bulkStepMs = 250;
    await root.getByRole("button", { name: /^Dota 2/ }).click();
    await root.getByRole("button", { name: /^Сначала дешёвые|По разделам/ }).count();
    await root.getByLabel("Выбрать все").check();
    await root.getByLabel("Выбрать Аркана 11").uncheck();
    await root.getByLabel("Выбрать Аркана 12").uncheck();
    await root.getByText("Выбрано 10").waitFor();
    const dialog = page.getByRole("dialog");
    await bulkPriceByKeys(t, dialog);
    await t.shot("bulk-price");
    await dialog.getByLabel("Значение").press("Enter");
    await dialog.getByText(/из 10 · готово/).waitFor();
    await t.shot("bulk-running");
    await dialog.getByText("10 из 10 · готово 10 · без изменений 0 · ошибок 0").waitFor();
    await dialog.getByRole("button", { name: "Готово" }).click();
    if (t.state.lots.find((l) => l.id === 5001).price !== 111.1) throw new Error("the price did not change");
    await root.getByText("Вернуть прежние значения у 10 лотов.").waitFor();
    await t.shot("undo");
    await root.getByRole("button", { name: "Откатить", exact: true }).click();
    await dialog.getByRole("button", { name: "Применить" }).click();
    await dialog.getByText("10 из 10 · готово 10 · без изменений 0 · ошибок 0").waitFor();
    await dialog.getByRole("button", { name: "Готово" }).click();
    const restore = t.calls("lots_bulk").at(-1);
    if (restore.action.type !== "restore" || restore.items.length !== 10 || restore.items[0].restore[0][1] !== "101")
      throw new Error(`wrong restore: ${JSON.stringify(restore)}`);
    if (t.state.lots.find((l) => l.id === 5001).price !== 101) throw new Error("the old price did not come back");
    t.state.bulkStepMs = 60;
  });

  await t.step("a delete waits for the box", () => deleteOne(t));

  await t.step("hide all with two presses, show again", () => hideAndShow(t, async () => t.calls("lots_hide_all").map((a) => a.hidden)));

  await t.step("the section picker finds CS by кс", async () => {
    await pickCounterStrike(t);
    const remember = t.calls("lots_remember").at(-1);
    if (remember?.nodeId !== 201) throw new Error("the section was not remembered");
  });

  await t.step("the filters follow the arrows; Escape in the section picker gives the focus back", () => keysOnLots(t));

  await t.step("raising a game", async () => {
    await root.getByRole("button", { name: /^Все лоты/ }).click();
    await root.getByRole("button", { name: "Поднять лоты этой игры: Dota 2" }).click();
    await page.getByText("Лоты подняты").waitFor();
    await root.getByRole("button", { name: "Поднять лоты этой игры: Roblox" }).click();
    await page.getByText("Поднять можно через 1 час").waitFor();
  });

  await t.step("the cached list shows first after a reload", async () => {
    t.state.lotsStepMs = 1500;
    await page.reload();
    await page.getByRole("navigation", { name: "Разделы" }).waitFor();
    await t.openPage("Лоты");
    // The cache holds the list before the delete: 14 lots, where the listing will say 13.
    await lotsPage(page)
      .getByTestId("lots-line")
      .getByText(/^14 лотов · /)
      .waitFor({ timeout: 1200 });
    await lotsPage(page)
      .getByTestId("lots-line")
      .getByText(/^13 лотов · активных/)
      .waitFor();
    t.state.lotsStepMs = 250;
  });

  await t.step("five thousand lots draw only the rows in view", async () => {
    const kept = t.state.lots;
    t.state.lotsStepMs = 0;
    t.state.lots = Array.from({ length: 5000 }, (_, i) => ({
      id: 100000 + i,
      nodeId: 101,
      title: `Товар ${i + 1}`,
      server: null,
      side: null,
      price: 10 + i,
      currency: "₽",
      amount: null,
      auto: false,
      active: true,
    }));
    try {
      // Every committed state of the table counts, the first draw above all.
      await root.evaluate((el) => {
        window.__mostRows = 0;
        const count = () => (window.__mostRows = Math.max(window.__mostRows, el.querySelectorAll("tbody tr .lot-title").length));
        window.__rowWatch = new MutationObserver(count);
        window.__rowWatch.observe(el, { childList: true, subtree: true });
      });
      await root.getByRole("button", { name: "Обновить все разделы целиком" }).click();
      await root
        .getByTestId("lots-line")
        .getByText(/^5000 лотов · активных/)
        .waitFor();
      const most = await page.evaluate(() => {
        window.__rowWatch.disconnect();
        return window.__mostRows;
      });
      if (most > 120) throw new Error(`${most} rows drawn at once for 5000 lots`);
      await page.locator(".content").evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await row("Товар 5000").waitFor();
    } finally {
      t.state.lots = kept;
      t.state.lotsStepMs = 250;
    }
  });
}

// The program's own run: the fake marketplace holds the three sections, and a section of
// switched-off lots that only the section picker finds.
function marketLots() {
  const offer = (l) => ({ id: l.id, title: l.title, price: l.price, amount: l.amount, auto: l.auto, active: l.active });
  const lots = stockLots();
  const games = SECTIONS.map((s) => ({
    id: s.gameId,
    name: s.game,
    sections: [{ node: s.nodeId, name: s.name, offers: lots.filter((l) => l.nodeId === s.nodeId).map(offer) }],
  }));
  games.push({
    id: 9,
    name: "Counter-Strike 2",
    sections: [
      { node: 201, name: "Скины", profile: false, offers: [{ id: 9001, title: "Нож из CS2", price: 900, amount: 1, auto: true, active: false }] },
      { node: 202, name: "Аккаунты", profile: false, offers: [] },
    ],
  });
  return games;
}

// The offer forms the fake marketplace received, oldest first, as {id, price, active, deleted}.
async function savedOffers(t) {
  const requests = await t.fake("market").requests();
  return requests
    .filter((r) => r.method === "POST" && r.path === "/lots/offerSave")
    .map((r) => {
      const form = new URLSearchParams(r.body);
      return {
        id: Number(form.get("offer_id")),
        price: Number((form.get("price") ?? "").replace(",", ".")),
        active: form.get("active") === "on",
        deleted: form.get("deleted") === "1",
      };
    });
}

async function runOnProgram(t) {
  const { page } = t;
  const root = lotsPage(page);
  const row = (title) => root.locator("tbody tr", { hasText: title });
  const dialog = page.getByRole("dialog");
  // Each bulk item is a read and a save, paced like every request to the marketplace.
  const BULK_MS = 120000;

  await t.step("the list fills section by section", async () => {
    // The three reads run at once and would end a quarter second apart: the last section's
    // answer comes later, so a busy machine still paints the list half filled.
    const last = String(Math.max(...SECTIONS.map((s) => s.nodeId)));
    await t.fake("market").scenario({ lots: { games: marketLots(), tradeDelayMs: 700, tradeDelays: { [last]: 6000 } } });
    // The catalogue comes with the main page, read at sign-in: a fresh start reads the new one.
    // The page leaves first, so nothing of it knocks at the stopped program. The sections,
    // lots and catalogue earlier flows made the program keep go, so this is its first listing.
    await page.goto("about:blank");
    for (const name of ["lots.json", "lots-cache.json", "catalog.json"]) await rm(join(t.target.home, "data", name), { force: true });
    await t.restart();
    await t.openPage("Лоты");
    await root.getByText(/Загружаем разделы: [12] из 3/).waitFor();
    await root.locator('[role="progressbar"][aria-label="Загрузка лотов"][aria-valuemax="3"]').waitFor();
    await t.shot("loading");
    await root
      .getByTestId("lots-line")
      .getByText(/^14 лотов · активных 13 · обновлено/)
      .waitFor({ timeout: 30000 });
    await root.getByRole("button", { name: /^Dota 2/ }).waitFor();
    await t.fake("market").scenario({ lots: { tradeDelayMs: 0, tradeDelays: {} } });
    await t.shot("list");
  });

  await t.step("searching ё finds е and Escape clears it", () => searchLots(t));

  await t.step("a lot switched off and undone", async () => {
    await row("Аркана 5").getByRole("switch").click();
    await root.getByText("Изменения можно откатить").waitFor({ timeout: BULK_MS });
    const off = (await savedOffers(t)).filter((f) => f.id === 5005);
    if (off.length !== 1 || off[0].active) throw new Error(`the lot was not saved off: ${JSON.stringify(off)}`);
    await root.getByRole("button", { name: "Откатить", exact: true }).click();
    await dialog.getByRole("button", { name: "Применить" }).click();
    await dialog.getByText(/1 из 1 · готово 1/).waitFor({ timeout: BULK_MS });
    await dialog.getByRole("button", { name: "Готово" }).click();
    const back = (await savedOffers(t)).filter((f) => f.id === 5005);
    if (back.length !== 2 || !back[1].active) throw new Error(`the undo did not save the lot on: ${JSON.stringify(back)}`);
    // The row turns on, and no later reread of the section turns it off again.
    await row("Аркана 5").locator('[role="switch"][aria-checked="true"]').waitFor();
  });

  await t.step("ten lots 10 % dearer, then back", async () => {
    await root.getByRole("button", { name: /^Dota 2/ }).click();
    await root.getByLabel("Выбрать все").check();
    await root.getByLabel("Выбрать Аркана 11").uncheck();
    await root.getByLabel("Выбрать Аркана 12").uncheck();
    await root.getByText("Выбрано 10").waitFor();
    await bulkPriceByKeys(t, dialog);
    await t.shot("bulk-price");
    const before = (await savedOffers(t)).length;
    await dialog.getByLabel("Значение").press("Enter");
    await dialog.getByText(/из 10 · готово/).waitFor({ timeout: BULK_MS });
    await t.shot("bulk-running");
    await dialog.getByText("10 из 10 · готово 10 · без изменений 0 · ошибок 0").waitFor({ timeout: BULK_MS });
    await dialog.getByRole("button", { name: "Готово" }).click();
    const raised = (await savedOffers(t)).slice(before);
    const want = Array.from({ length: 10 }, (_, i) => ({ id: 5001 + i, price: Math.round((101 + i) * 1.1 * 100) / 100 }));
    for (const w of want) {
      if (!raised.some((f) => f.id === w.id && f.price === w.price)) throw new Error(`lot ${w.id} was not saved at ${w.price}: ${JSON.stringify(raised)}`);
    }
    // The touched section is read again and shows the new price.
    await row("Зелёный курьер").getByText("111,10 ₽").waitFor();
    await root.getByText("Вернуть прежние значения у 10 лотов.").waitFor();
    await t.shot("undo");
    const restoredFrom = (await savedOffers(t)).length;
    await root.getByRole("button", { name: "Откатить", exact: true }).click();
    await dialog.getByRole("button", { name: "Применить" }).click();
    await dialog.getByText("10 из 10 · готово 10 · без изменений 0 · ошибок 0").waitFor({ timeout: BULK_MS });
    await dialog.getByRole("button", { name: "Готово" }).click();
    const restored = (await savedOffers(t)).slice(restoredFrom);
    for (let i = 0; i < 10; i++) {
      if (!restored.some((f) => f.id === 5001 + i && f.price === 101 + i))
        throw new Error(`lot ${5001 + i} was not restored to ${101 + i}: ${JSON.stringify(restored)}`);
    }
    await row("Зелёный курьер").getByText("101 ₽").waitFor();
  });

  await t.step("a delete waits for the box", async () => {
    await deleteOne(t, BULK_MS);
    if (!(await savedOffers(t)).some((f) => f.id === 5012 && f.deleted)) throw new Error("the marketplace got no delete");
  });

  await t.step("hide all with two presses, show again", () =>
    hideAndShow(t, async () =>
      (await t.fake("server").requests())
        .filter((r) => r.method === "POST" && r.path === "/api/v1/cloud/command" && r.body?.name === "lots.hide_all")
        .map((r) => r.body.args?.hidden),
    ),
  );

  await t.step("the section picker finds CS by кс", async () => {
    await pickCounterStrike(t);
    const reads = (await t.fake("market").requests()).filter((r) => r.path === "/lots/201/trade");
    if (!reads.length) throw new Error("the section's own page was not read");
  });

  await t.step("the filters follow the arrows; Escape in the section picker gives the focus back", () => keysOnLots(t));

  await t.step("raising a game", async () => {
    await root.getByRole("button", { name: /^Все лоты/ }).click();
    await root.getByRole("button", { name: "Поднять лоты этой игры: Dota 2" }).click();
    await page.getByText("Лоты подняты").waitFor();
    const raised = (await t.fake("market").requests()).filter((r) => r.method === "POST" && r.path === "/lots/raise");
    if (raised.length !== 1) throw new Error(`${raised.length} raise requests`);
  });

  await t.step("the cached list shows first on the next open", async () => {
    await t.fake("market").scenario({ lots: { tradeDelayMs: 1500 } });
    await page.reload();
    await page.getByRole("navigation", { name: "Разделы" }).waitFor();
    await t.openPage("Лоты");
    // The kept list is on screen while the listing still reads the sections.
    await lotsPage(page)
      .getByTestId("lots-line")
      .getByText(/^1\d лотов · (обновлено в .*, проверяем изменения|Обновляем изменившиеся разделы)/)
      .waitFor({ timeout: 2000 });
    const cached = await page.evaluate(async () => {
      const token = new URLSearchParams(location.hash.slice(1)).get("token");
      const answer = await fetch("/ipc/lots_cached", {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: "{}",
      });
      return answer.json();
    });
    if (!cached?.lots?.some((l) => l.id === 5001)) throw new Error("the program keeps no list");
    // One deleted, and the switched-off lot of the remembered section added.
    await lotsPage(page)
      .getByTestId("lots-line")
      .getByText(/^14 лотов · активных 12 · обновлено/)
      .waitFor({ timeout: 30000 });
    await t.fake("market").scenario({ lots: { tradeDelayMs: 0 } });
  });
}
