// The lot editor: a lot opened, its English title filled by translation, buyer prices and
// the price advice, pictures added and reordered, saving, a similar lot with variables, a
// lot copied by link, the text checks, the rental and Telegram panels, and deleting.
// Runs before the lots flow on the same bridge state, so it puts back what it changed.
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { bridge as lotsBridge } from "./lots.mjs";

// The real run's English titles come from the fake translator.
export const fakes = ["translate"];

const delay = (ms) => new Promise((r) => setTimeout(r, ms));
// The default rental settings create lots in this section.
const RENT_NODE = 89;
const LIMIT = 200 * 1024;

const thumb = (colour) =>
  `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" width="96" height="64"><rect width="96" height="64" fill="${colour}"/></svg>`)}`;

const WORDS = {
  Нож: "Knife",
  Керамбит: "Karambit",
  Градиент: "Fade",
  Аркана: "Arcana",
  Курьер: "Courier",
  зелёный: "green",
  Зелёный: "Green",
  "Быстрая выдача": "Fast delivery",
};
const translate = (text) => Object.entries(WORDS).reduce((t, [ru, en]) => t.split(ru).join(en), text);

function controls(nodeId) {
  const text = (field, locale, label, type = "text") => ({
    name: `fields[${field}][${locale}]`,
    field,
    locale,
    label,
    help: null,
    unit: null,
    placeholder: null,
    kind: { type },
  });
  const list = [
    {
      name: "fields[rarity]",
      field: "rarity",
      locale: null,
      label: "Редкость",
      help: null,
      unit: null,
      placeholder: null,
      kind: {
        type: "select",
        options: [
          { value: "", label: "Не выбрано" },
          { value: "arcana", label: "Arcana" },
          { value: "immortal", label: "Immortal" },
        ],
      },
    },
    {
      name: "fields[hero]",
      field: "hero",
      locale: null,
      label: "Герой",
      help: "Как в игре",
      unit: null,
      placeholder: "Например, Pudge",
      kind: { type: "text" },
    },
    text("summary", "ru", "Название"),
    text("summary", "en", "Название (EN)"),
    text("desc", "ru", "Описание", "textarea"),
    text("desc", "en", "Описание (EN)", "textarea"),
    { name: "fields[images]", field: "images", locale: null, label: "Картинки", kind: { type: "images" } },
    { name: "price", label: "Цена", kind: { type: "number" } },
    { name: "amount", label: "Наличие", kind: { type: "number" } },
    { name: "auto_delivery", label: "Автовыдача", kind: { type: "checkbox" } },
    { name: "secrets", label: "Товары", kind: { type: "textarea" } },
    { name: "active", label: "Активное", kind: { type: "checkbox" } },
    { name: "deactivate_after_sale", label: "Деактивировать после продажи", kind: { type: "checkbox" } },
  ];
  if (nodeId === 103) {
    list.unshift(
      {
        name: "fields[method]",
        field: "method",
        locale: null,
        label: "Способ получения",
        kind: {
          type: "select",
          options: [
            { value: "gift", label: "Подарком" },
            { value: "name", label: "По username" },
          ],
        },
      },
      { name: "fields[stars]", field: "stars", locale: null, label: "Количество звёзд", kind: { type: "number" } },
    );
  }
  return list;
}

export function bridge(state, tools) {
  const lots = lotsBridge(state, tools);
  state.editor = { uploads: 0, saved: [], nextId: 8000, descs: new Map() };
  const editorOf = (lot, nodeId) => {
    const values = [
      ["csrf_token", "fake"],
      ["offer_id", String(lot?.id ?? 0)],
      ["node_id", String(nodeId)],
      ["fields[rarity]", lot ? "arcana" : ""],
      ["fields[hero]", lot ? "Pudge" : ""],
      ["fields[summary][ru]", lot?.title ?? ""],
      ["fields[summary][en]", ""],
      ["fields[desc][ru]", lot ? (state.editor.descs.get(lot.id) ?? `${lot.title}. Быстрая выдача`) : ""],
      ["fields[desc][en]", ""],
      ["fields[images]", lot ? "old-1" : ""],
      ["price", lot ? String(lot.price) : ""],
      ["amount", lot?.amount != null ? String(lot.amount) : ""],
      ["auto_delivery", lot?.auto ? "on" : ""],
      ["secrets", lot?.auto ? "KEY-1\nKEY-2\nKEY-2\n\nKEY-3" : ""],
      ["active", lot ? (lot.active ? "on" : "") : "on"],
      ["deactivate_after_sale", ""],
    ];
    if (nodeId === 103) values.unshift(["fields[method]", "gift"], ["fields[stars]", "100"]);
    return {
      offerId: lot?.id ?? 0,
      nodeId,
      currency: "₽",
      stock: lot?.amount ?? null,
      values,
      rules: [],
      controls: controls(nodeId),
      images: lot ? [{ id: "old-1", thumb: thumb("#5b7cfa"), full: null }] : [],
      uploadLimit: LIMIT,
    };
  };
  return {
    ...lots,
    lots_editor: (args, earlier) => {
      // While the goods plugin's flow runs, its own section forms answer.
      if (state.foxFlow && earlier) return earlier(args);
      const { offerId, nodeId } = args;
      const lot = offerId ? state.lots.find((l) => l.id === offerId) : null;
      return editorOf(lot, lot?.nodeId ?? nodeId);
    },
    lots_save: ({ values }) => {
      const v = new Map(values);
      state.editor.saved.push(values);
      const id = Number(v.get("offer_id") ?? 0);
      const title = v.get("fields[summary][ru]") ?? "";
      const price = Number(v.get("price"));
      if (!(price > 0)) return { done: false, error: null, errors: [["price", "Укажите цену"]] };
      const patch = { title, price, active: v.get("active") === "on", auto: v.get("auto_delivery") === "on" };
      const lot = state.lots.find((l) => l.id === id);
      if (lot) Object.assign(lot, patch);
      else state.lots.push({ id: state.editor.nextId++, nodeId: Number(v.get("node_id")), server: null, side: null, currency: "₽", amount: 1, ...patch });
      return { done: true, error: null, errors: [] };
    },
    lots_delete: ({ offerId }) => {
      state.lots = state.lots.filter((l) => l.id !== offerId);
      return { done: true, error: null, errors: [] };
    },
    lots_upload_image: async ({ bytes, type }) => {
      await delay(400);
      if (!type.startsWith("image/") || !bytes) tools.fail("invalid", "Это не картинка");
      state.editor.uploads += 1;
      return `img-${state.editor.uploads}`;
    },
    lots_methods: () => [
      { name: "Баланс Zuvelo", price: 0, unit: "₽", factors: [1.06] },
      { name: "Карта РФ", price: 0, unit: "₽", factors: [1.12] },
    ],
    lots_calc: async ({ price }) => {
      await delay(150);
      const at = (f) => Math.round(price * f * 100) / 100;
      return [
        { name: "Баланс Zuvelo", price: at(1.06), currency: "₽", pos: 0 },
        { name: "Карта РФ", price: at(1.12), currency: "₽", pos: 1 },
        { name: "СБП", price: at(1.1), currency: "₽", pos: 2 },
        { name: "USDT", price: Math.round(((price * 1.09) / 95) * 100) / 100, currency: "$", pos: 3 },
      ];
    },
    lots_market: async ({ query }) => {
      await delay(300);
      const rival = (offerId, seller, price, tag, reviews) => ({
        offerId,
        seller,
        title: query.title,
        price,
        online: true,
        stars: 5,
        reviews,
        auto: true,
        tag,
      });
      return {
        currency: "₽",
        total: 9,
        similar: 7,
        counted: 6,
        trusted: 3,
        suspicious: 1,
        dumping: 1,
        byTitle: true,
        low: 112,
        high: 190,
        market: 152,
        fast: 118.8,
        optimal: 129.6,
        anchor: "dota_shop",
        beaten: 4,
        markup: 1.08,
        rivals: [
          rival(1, "cheap_new", 40, "dumping", 0),
          rival(2, "dota_shop", 120, "trusted", 512),
          rival(3, "arcana_king", 135, "trusted", 88),
          rival(4, "newbie42", 140, "newbie", 2),
          rival(5, "greedy", 420, "overpriced", 31),
        ],
      };
    },
    translate_text: async ({ text }) => {
      await delay(200);
      if (text === UNTRANSLATED.fake) tools.fail("network", "Сервис перевода не ответил: 503");
      return translate(text);
    },
    translator_status: () => ({ used: 12000, limit: 500000, percent: 2, exhausted: false }),
    lots_borrow: async ({ link }) => {
      await delay(300);
      if (!/offer\?id=\d+/.test(link)) tools.fail("invalid", "Это не ссылка на лот Zuvelo");
      return {
        nodeId: 101,
        gameId: 1,
        game: "Dota 2",
        section: "Предметы",
        values: [
          ["fields[rarity]", "immortal"],
          ["fields[summary][ru]", "Крылья Феникса"],
          ["fields[summary][en]", "Phoenix Wings"],
          ["fields[desc][ru]", "Редкие крылья, выдача за 5 минут"],
          ["fields[desc][en]", "Rare wings, delivered in 5 minutes"],
          ["price", "240"],
        ],
        matched: ["Редкость", "Название", "Описание", "Цена", "Картинки"],
        skipped: ["Тип предмета"],
        images: [
          { id: "b-1", thumb: thumb("#e0a030") },
          { id: "b-2", thumb: thumb("#30b070") },
        ],
      };
    },
    rent_status: () => ({ key: { login: "dorade" }, jobs: [], paused: [], credits: [] }),
    rent_products: () => [
      { id: 730, name: "Counter-Strike 2", minHours: 1, availableAccounts: 14 },
      { id: 570, name: "Dota 2", minHours: 1, availableAccounts: 3 },
    ],
    rent_price: ({ productId, hours }) => ({
      totalRub: Math.round(hours * (productId === 730 ? 9.5 : 6) * 100) / 100,
      totalUsd: Math.round(hours * 0.11 * 100) / 100,
    }),
    telegram_status: () => ({ wallet: null, fragment: false, jobs: [], message: null }),
    resale_mark: ({ order, lotId, title }) => ({ order, lotId, title }),
  };
}

// The title the translators refuse, in both runs.
const UNTRANSLATED = { fake: "Аркана 5", real: "Аккаунт 40 уровня" };

// A toast raised from inside the editor sits above it: announced, its × pressable, and at
// 1024×700 clear of the dialog's buttons.
async function toastOverEditor(t, row) {
  const { page } = t;
  const dialog = page.getByRole("dialog");
  await page.setViewportSize({ width: 1024, height: 700 });
  try {
    await row.getByRole("button", { name: /^Редактировать / }).click();
    await dialog.locator("#f-price").waitFor();
    await dialog.getByRole("button", { name: "Перевести на английский" }).click();
    const toast = page.locator(".toast", { hasText: "Перевод не получился" });
    await toast.waitFor();
    const where = await toast.evaluate((el) => {
      const t = el.getBoundingClientRect();
      const covered = [...document.querySelectorAll("[role=dialog] button")]
        .filter((b) => {
          const r = b.getBoundingClientRect();
          return r.width > 0 && Math.min(r.right, t.right) - Math.max(r.left, t.left) > 1 && Math.min(r.bottom, t.bottom) - Math.max(r.top, t.top) > 1;
        })
        .map((b) => b.getAttribute("aria-label") || b.textContent.trim());
      return { hidden: Boolean(el.closest("[inert], [aria-hidden='true']")), live: el.closest("[aria-live]")?.getAttribute("aria-live") ?? null, covered };
    });
    if (where.hidden) throw new Error("the toast is inside what the dialog made inert");
    if (where.live !== "polite") throw new Error("the toast is in no live region");
    if (where.covered.length) throw new Error(`at 1024×700 the toast covers the dialog's ${where.covered.join(", ")}`);
    // Pressed within the toast's six seconds.
    await toast.getByRole("button", { name: "Скрыть" }).click({ timeout: 3000 });
    await toast.waitFor({ state: "detached", timeout: 3000 });
    await dialog.locator("#f-price").waitFor();
    // Once more for the picture: the layout check sees a toast over a dialog's control.
    await dialog.getByRole("button", { name: "Перевести на английский" }).click();
    await toast.waitFor();
    await t.shot("translate-failed");
    await dialog.getByRole("button", { name: "Отмена" }).click();
    await dialog.waitFor({ state: "detached" });
  } finally {
    await page.setViewportSize({ width: 1200, height: 800 });
  }
}

// A picture of the given size in bytes: a coloured SVG padded with a comment.
const picture = (size, colour) => {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="96" height="64"><rect width="96" height="64" fill="${colour}"/><!--`;
  return Buffer.from(svg + "x".repeat(size - svg.length - 9) + "--></svg>");
};

// What the fake marketplace was asked since `from` (an index into its log).
const asked = async (market, from, method, path) => (await market.requests()).slice(from).filter((r) => r.method === method && r.path === path);
const formOf = (request) => new URLSearchParams(String(request.body));

// The program with the fake marketplace and the fake translator: a lot edited with its
// English title translated, the buyer prices and the price advice read, two pictures
// uploaded and saved in their order, a similar lot, a lot copied by its link, the text
// checks, a lot deleted, and the Telegram panel with the status from the program's server.
// Each step checks what reached the fakes.
async function runReal(t) {
  const { page } = t;
  const root = page.getByRole("region", { name: "Лоты" });
  const dialog = page.getByRole("dialog");
  const row = (title) => root.locator("tbody tr", { hasText: title });
  const market = t.fake("market");
  const translator = t.fake("translate");
  const expect = (ok, what) => {
    if (!ok) throw new Error(what);
  };
  await market.scenario({
    lots: [
      {
        node: 31,
        name: "Аккаунты",
        gameId: 101,
        uploadLimit: LIMIT,
        markup: 1.05,
        offers: [
          { id: 501, title: "Аккаунт 80 уровня", price: 100 },
          { id: 502, title: "Аккаунт 60 уровня", price: 90 },
          { id: 503, title: "Аккаунт 40 уровня", price: 70 },
        ],
        rivals: [
          { id: 601, seller: 2001, price: 110 },
          { id: 602, seller: 2002, price: 120 },
          { id: 603, seller: 2003, price: 130 },
          { id: 604, seller: 2004, price: 140 },
        ],
      },
    ],
    imageIds: 7001,
    offerPages: {
      // The section's markup 1.05, then each method's own fee.
      methods: [
        { name: "СБП", factors: [1.05, 1] },
        { name: "Карта", factors: [1.05, 1.05] },
      ],
      foreign: {
        id: 555001,
        node: 31,
        section: "Аккаунты",
        price: 240,
        images: 2,
        ru: { summary: "Аккаунт с редкими скинами", desc: "Выдача за 5 минут" },
        en: { summary: "Account with rare skins", desc: "Delivered in 5 minutes" },
      },
    },
  });
  await translator.scenario({ translations: { "Аккаунт 85 уровня": "Level 85 account" }, failures: { [UNTRANSLATED.real]: 503 } });
  let optimal = null;
  let log = 0;

  await t.step("a lot opens, the English title comes from the translator, buyer prices show", async () => {
    await t.openPage("Лоты");
    await root.getByRole("button", { name: "Обновить все разделы целиком" }).click();
    await row("Аккаунт 80 уровня").waitFor();
    log = (await market.requests()).length;
    await row("Аккаунт 80 уровня").getByRole("button", { name: "Редактировать Аккаунт 80 уровня" }).click();
    const price = dialog.locator("#f-price");
    await price.waitFor();
    expect((await price.inputValue()) === "100", `the form shows the price ${await price.inputValue()}`);
    const translated = (await translator.requests()).length;
    await dialog.locator('[id="f-fields[summary][ru]"]').fill("Аккаунт 85 уровня");
    await dialog.getByRole("tab", { name: "EN" }).click();
    await page.waitForFunction(() => document.querySelector('[id="f-fields[summary][en]"]')?.value === "Level 85 account");
    await dialog.getByRole("tab", { name: "RU" }).click();
    const asks = (await translator.requests()).slice(translated).map((r) => new URLSearchParams(r.query));
    expect(
      asks.length === 1 && asks[0].get("q") === "Аккаунт 85 уровня" && asks[0].get("langpair") === "ru|en",
      `the translator was asked ${JSON.stringify(asks.map((a) => a.toString()))}`,
    );
    // СБП at 1.05 is the cheapest of the section's methods.
    await dialog.getByText("покупатель увидит от 105 ₽").waitFor();
    const calcs = (await asked(market, log, "POST", "/lots/calc")).map(formOf);
    expect(
      calcs.some((f) => f.get("nodeId") === "31" && f.get("price") === "100"),
      `the calculator was asked ${calcs.map(String)}`,
    );
    // The section's methods are read from a rival's offer page.
    const rivals = await asked(market, log, "GET", "/lots/offer");
    expect(
      rivals.some((r) => /^id=60[1-4]$/.test(r.query)),
      `no rival's offer page was read: ${JSON.stringify(rivals)}`,
    );
    await dialog.getByTestId("lot-editor").evaluate((el) => el.closest(".dialog").scrollTo(0, 0));
    await t.shot("form");
  });

  await t.step("the price advice from the showcase is taken", async () => {
    const advice = dialog.getByTestId("price-advice");
    const choice = advice.getByRole("button", { name: /^Оптимально/ });
    await choice.waitFor();
    optimal = Number((await choice.locator("strong").innerText()).replace(/[^\d,]/g, "").replace(",", "."));
    // 120 on the showcase among the rivals' 110 to 140, less the section's markup 1.05.
    expect(optimal === 114.29, `the optimal price is ${optimal}`);
    expect((await asked(market, log, "GET", "/lots/31/")).length > 0, "the showcase was never read");
    await choice.click();
    await page.waitForFunction((p) => Number(document.querySelector("#f-price")?.value) === p, optimal);
    await advice.getByText("Оптимально · стоит сейчас").waitFor();
    // The buyers' price of the new price, as the marketplace's calculator quoted it.
    await page.waitForFunction((p) => {
      const shown = document.querySelector('[role="dialog"]')?.textContent?.match(/покупатель увидит от ([\d\s,]+)\s₽/);
      return shown && Math.abs(Number(shown[1].replace(/\s/g, "").replace(",", ".")) - p * 1.05) < 0.011;
    }, optimal);
    const calcs = (await asked(market, log, "POST", "/lots/calc")).map(formOf);
    expect(
      calcs.some((f) => Number(f.get("price")) === optimal),
      `the new price was never quoted: ${calcs.map(String)}`,
    );
    await advice.scrollIntoViewIfNeeded();
    await t.shot("price-advice");
  });

  await t.step("two pictures uploaded, an oversized third refused, reordered", async () => {
    const files = dialog.getByLabel("Файлы картинок");
    await files.setInputFiles([
      { name: "a.svg", mimeType: "image/svg+xml", buffer: picture(20_000, "#d04a6a") },
      { name: "b.svg", mimeType: "image/svg+xml", buffer: picture(30_000, "#3aa0a0") },
    ]);
    await files.setInputFiles([{ name: "big.svg", mimeType: "image/svg+xml", buffer: picture(LIMIT + 1, "#000") }]);
    await page.getByText("Zuvelo принимает файлы до 0,2 МБ").waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.image-item[data-state="ready"]').length === 2);
    expect((await dialog.locator(".image-item").count()) === 2, "the oversized picture joined");
    const uploads = await asked(market, log, "POST", "/file/addOfferImage");
    expect(uploads.length === 2, `${uploads.length} uploads reached the marketplace`);
    expect(String(uploads[0].body).includes("#d04a6a") && String(uploads[1].body).includes("#3aa0a0"), "the pictures went up out of order");
    const items = dialog.locator(".image-item");
    await items.nth(1).dragTo(items.nth(0));
    await page.waitForFunction(() => document.querySelector(".image-item")?.getAttribute("data-id") === "7002");
    await dialog.locator(".image-item").first().getByText("Главная").waitFor();
    await dialog.getByTestId("editor-images").scrollIntoViewIfNeeded();
    await t.shot("images");
  });

  await t.step("saving sends the pictures in their order and the row shows the new price", async () => {
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await page.getByText("Лот сохранён").first().waitFor();
    await row("Аккаунт 85 уровня")
      .getByText(`${String(optimal).replace(".", ",")} ₽`)
      .waitFor();
    const saved = formOf((await asked(market, log, "POST", "/lots/offerSave")).at(-1));
    expect(saved.get("fields[images]") === "7002,7001", `pictures saved as ${saved.get("fields[images]")}`);
    expect(Number(saved.get("price")) === optimal, `price saved as ${saved.get("price")}`);
    expect(saved.get("fields[summary][en]") === "Level 85 account", `English title saved as ${saved.get("fields[summary][en]")}`);
  });

  await t.step("a similar lot shows the numbers as variables", async () => {
    log = (await market.requests()).length;
    await row("Аккаунт 40 уровня").getByRole("button", { name: "Создать похожий Аккаунт 40 уровня" }).click();
    await dialog.getByText("Оформление взято из лота «Аккаунт 40 уровня»", { exact: false }).waitFor();
    const editors = (await asked(market, log, "GET", "/lots/offerEdit")).map((r) => r.query);
    expect(editors.includes("offer=503") && editors.includes("node=31"), `editors read: ${editors}`);
    await dialog.getByLabel("40 уровня", { exact: true }).fill("45");
    await page.waitForFunction(() => document.querySelector('[id="f-fields[summary][ru]"]')?.value === "Аккаунт 45 уровня");
    await dialog.getByRole("button", { name: "Отмена" }).click();
  });

  await t.step("a lot of another seller copied by its link", async () => {
    log = (await market.requests()).length;
    await root.getByRole("button", { name: "Новый лот" }).click();
    await dialog.getByLabel("Ссылка на лот").fill("https://zuvelo.com/lots/offer?id=555001");
    await dialog.getByRole("button", { name: "Скопировать" }).click();
    await dialog.getByText("Перенесено: Название, Текст на английском, Цена, Картинки (2)", { exact: false }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.image-item[data-state="ready"]').length === 2);
    expect((await dialog.locator("#f-price").inputValue()) === "240", `the copied price is ${await dialog.locator("#f-price").inputValue()}`);
    expect((await dialog.locator('[id="f-fields[summary][ru]"]').inputValue()) === "Аккаунт с редкими скинами", "the Russian title was not copied");
    await dialog.getByRole("tab", { name: "EN" }).click();
    await page.waitForFunction(() => document.querySelector('[id="f-fields[summary][en]"]')?.value === "Account with rare skins");
    await dialog.getByRole("tab", { name: "RU" }).click();
    const pages = [...(await asked(market, log, "GET", "/lots/offer")), ...(await asked(market, log, "GET", "/en/lots/offer"))];
    expect(pages.filter((r) => r.query === "id=555001").length === 2, `offer pages read: ${JSON.stringify(pages.map((r) => r.path + "?" + r.query))}`);
    // The program fetched the seller's pictures from the static host and uploaded them as
    // the account's own, in their order.
    const uploads = await asked(market, log, "POST", "/file/addOfferImage");
    expect(
      uploads.length === 2 && String(uploads[0].body).includes("#e0a030") && String(uploads[1].body).includes("#30b070"),
      `uploaded: ${uploads.map((u) => String(u.body).slice(0, 300))}`,
    );
    const ids = await dialog.locator(".image-item").evaluateAll((items) => items.map((i) => i.getAttribute("data-id")).join(","));
    expect(ids === "7003,7004", `the copied pictures are ${ids}`);
    await t.shot("borrow");
    await dialog.getByRole("button", { name: "Отмена" }).click();
  });

  await t.step("a phone number warns and a duplicate title blocks saving", async () => {
    await row("Аккаунт 40 уровня").getByRole("button", { name: "Редактировать Аккаунт 40 уровня" }).click();
    const title = dialog.locator('[id="f-fields[summary][ru]"]');
    await title.fill("Аккаунт 40 уровня, звоните 89123456789");
    await dialog.getByText("Похоже на контакт или ссылку", { exact: false }).waitFor();
    await title.fill("АККАУНТ 60 уровня");
    await dialog.getByText("В этом разделе уже есть лот с таким названием").waitFor();
    if (!(await dialog.getByRole("button", { name: "Сохранить" }).isDisabled())) throw new Error("a duplicate could be saved");
    await dialog.getByRole("button", { name: "Отмена" }).click();
  });

  await t.step("a failed translation's toast over the editor is announced, closes with its × and keeps off the buttons", () =>
    toastOverEditor(t, row(UNTRANSLATED.real)),
  );

  await t.step("a lot deleted in two steps through the program", async () => {
    await row("Аккаунт 60 уровня").getByRole("button", { name: "Редактировать Аккаунт 60 уровня" }).click();
    await dialog.locator("#f-price").waitFor();
    await dialog.getByRole("button", { name: "Удалить", exact: true }).click();
    await dialog.getByRole("button", { name: "Точно удалить" }).click();
    await page.getByText("Лот удалён").first().waitFor();
    await row("Аккаунт 60 уровня").waitFor({ state: "detached" });
    await root.getByRole("button", { name: "Обновить все разделы целиком" }).click();
    await row("Аккаунт 85 уровня").waitFor();
    if (await row("Аккаунт 60 уровня").count()) throw new Error("the deleted lot came back after a listing");
  });

  await t.step("the Telegram panel asks the program's server for the delivery status", async () => {
    const server = t.fake("server");
    // The wallet is connected on the server, Fragment is not: only that and the plugin are left.
    await server.scenario({ commands: { "telegram.status": { result: { wallet: { address: "UQDemoWallet" }, fragment: false, jobs: [], message: null } } } });
    const commands = async () =>
      (await server.requests())
        .filter((r) => r.method === "POST" && r.path === "/api/v1/cloud/command")
        .map((r) => (typeof r.body === "string" ? JSON.parse(r.body) : r.body));
    // The catalogue names the Telegram game, so its Stars section gets the panel. It comes with
    // the main page, read at sign-in, and is kept for a day: a fresh start without the kept
    // copy reads the new one.
    await market.scenario({
      lots: { games: [{ id: 2418, name: "Telegram", sections: [{ node: 2419, name: "Звёзды", offers: [{ id: 521, title: "100 звёзд", price: 150 }] }] }] },
    });
    await page.goto("about:blank");
    await rm(join(t.target.home, "data", "catalog.json"), { force: true });
    await t.restart();
    await t.openPage("Лоты");
    // The kept list came from the old catalogue; a full listing names the section anew.
    await root.getByRole("button", { name: "Обновить все разделы целиком" }).click();
    await row("Аккаунт 80 уровня").waitFor({ state: "detached" });
    const sent = (await commands()).length;
    await row("100 звёзд").getByRole("button", { name: "Редактировать 100 звёзд" }).click();
    const panel = dialog.getByTestId("telegram-panel");
    await panel.getByText("Что продаёт этот лот: 100 звёзд").waitFor();
    await panel.getByText("осталось войти в Fragment, включить автовыдачу", { exact: false }).waitFor();
    const asked = (await commands()).slice(sent);
    expect(
      asked.some((c) => c.name === "telegram.status" && JSON.stringify(c.args) === "{}"),
      `the server was asked ${JSON.stringify(asked)}`,
    );
    await dialog.getByText("покупатель увидит от", { exact: false }).waitFor();
    await panel.scrollIntoViewIfNeeded();
    await t.shot("telegram-panel");
    await dialog.getByRole("button", { name: "Отмена" }).click();
  });
}

export async function run(t) {
  if (t.real) return runReal(t);
  const { page } = t;
  const root = page.getByRole("region", { name: "Лоты" });
  const dialog = page.getByRole("dialog");
  const row = (title) => root.locator("tbody tr", { hasText: title });
  const before = { lots: structuredClone(t.state.lots) };
  const expect = (ok, what) => {
    if (!ok) throw new Error(what);
  };

  await t.step("a lot opens with its form, English follows the Russian title", async () => {
    // A rental lot joins the list for the rental panel; it leaves at the end.
    t.state.lots.push({
      id: 8900,
      nodeId: RENT_NODE,
      title: "Аренда CS2 на сутки",
      server: null,
      side: null,
      price: 290,
      currency: "₽",
      amount: 14,
      auto: false,
      active: true,
    });
    await t.openPage("Лоты");
    await root.getByRole("button", { name: "Обновить все разделы целиком" }).click();
    await row("Аренда CS2 на сутки").waitFor();
    // Rows move while the sections still arrive: a click then may land on another lot.
    await root
      .getByTestId("lots-line")
      .getByText(/ · обновлено/)
      .waitFor({ timeout: 30000 });
    await row("Зелёный курьер").getByRole("button", { name: "Редактировать Зелёный курьер" }).click();
    await dialog.getByText("Зелёный курьер", { exact: true }).first().waitFor();
    await dialog.getByText("Поля раздела, как в форме Zuvelo").waitFor();
    await dialog.getByLabel("Название", { exact: true }).fill("Нож Керамбит Градиент");
    await dialog.getByRole("tab", { name: "EN" }).click();
    await page.waitForFunction(() => document.querySelector('[id="f-fields[summary][en]"]')?.value === "Knife Karambit Fade");
    await dialog.getByRole("tab", { name: "RU" }).click();
    const calls = t.calls("translate_text").map((c) => c.text);
    expect(calls.includes("Нож Керамбит Градиент") && !calls.includes("Нож"), `translated every keystroke: ${JSON.stringify(calls)}`);
    await dialog.getByText("Перевод: сегодня использовано 2% бесплатного лимита", { exact: false }).waitFor();
    await dialog.getByText("покупатель увидит от 107,06 ₽").waitFor();
    await dialog.getByText("Товаров: 4 · повторов 1").waitFor();
    await dialog.getByRole("button", { name: "Убрать повторы" }).click();
    await dialog.getByText("Товаров: 3", { exact: true }).waitFor();
    await dialog.getByTestId("lot-editor").evaluate((el) => el.closest(".dialog").scrollTo(0, 0));
    await t.shot("form");
  });

  await t.step("the price advice is taken", async () => {
    const advice = dialog.getByTestId("price-advice");
    await advice.getByText("Опираемся на 6 честных лотов, из них 3 у проверенных продавцов", { exact: false }).waitFor();
    await advice.getByText("подозрительно дёшево").or(advice.getByText("слив").first()).first().waitFor();
    await advice.getByRole("button", { name: /^Оптимально/ }).click();
    await page.waitForFunction(() => document.querySelector("#f-price")?.value === "120");
    await advice.getByText("Оптимально · стоит сейчас").waitFor();
    await dialog.getByText("покупатель увидит от 127,20 ₽").waitFor();
    const query = t.calls("lots_market").at(-1).query;
    expect(query.ownPrice === 120 && query.nodeId === 101 && query.title === "Нож Керамбит Градиент", `advice asked with ${JSON.stringify(query)}`);
    await advice.scrollIntoViewIfNeeded();
    await t.shot("price-advice");
  });

  await t.step("two pictures added, an oversized third refused, reordered", async () => {
    const files = dialog.getByLabel("Файлы картинок");
    await files.setInputFiles([
      { name: "a.svg", mimeType: "image/svg+xml", buffer: picture(20_000, "#d04a6a") },
      { name: "b.svg", mimeType: "image/svg+xml", buffer: picture(30_000, "#3aa0a0") },
    ]);
    await dialog.locator('.image-item[data-state="uploading"]').first().waitFor();
    expect(await dialog.getByRole("button", { name: "Сохранить" }).isDisabled(), "saving was open during the upload");
    await files.setInputFiles([{ name: "big.svg", mimeType: "image/svg+xml", buffer: picture(LIMIT + 1, "#000") }]);
    await page.getByText("Zuvelo принимает файлы до 0,2 МБ").waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.image-item[data-state="ready"]').length === 3);
    expect((await dialog.locator(".image-item").count()) === 3, "the oversized picture joined");
    const items = dialog.locator(".image-item");
    await items.nth(2).dragTo(items.nth(0));
    await page.waitForFunction(() => document.querySelector(".image-item img")?.getAttribute("src")?.startsWith("blob:"));
    await dialog.locator(".image-item").first().getByText("Главная").waitFor();
    await dialog.getByTestId("editor-images").scrollIntoViewIfNeeded();
    await t.shot("images");
  });

  await t.step("saving closes the editor and the row shows the new price", async () => {
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await page.getByText("Лот сохранён").first().waitFor();
    await row("Нож Керамбит Градиент").getByText("120 ₽").waitFor();
    const saved = new Map(t.state.editor.saved.at(-1));
    expect(saved.get("fields[images]") === "img-2,old-1,img-1", `images sent as ${saved.get("fields[images]")}`);
    expect(saved.get("fields[summary][en]") === "Knife Karambit Fade", "the English title was not saved");
    expect(saved.get("secrets") === "KEY-1\nKEY-2\n\nKEY-3", `goods sent as ${JSON.stringify(saved.get("secrets"))}`);
  });

  await t.step("a similar lot shows the numbers as variables", async () => {
    await row("Аркана 7").getByRole("button", { name: "Создать похожий Аркана 7" }).click();
    await dialog.getByText("Оформление взято из лота «Аркана 7»", { exact: false }).waitFor();
    await dialog.getByLabel("Число 7").fill("9");
    await page.waitForFunction(() => document.querySelector('[id="f-fields[summary][ru]"]')?.value === "Аркана 9");
    await dialog.getByText("Товары автовыдачи и количество не копируются: у нового лота они свои.").waitFor();
    await dialog.getByRole("button", { name: "Отмена" }).click();
  });

  await t.step("a lot of another seller copied by its link", async () => {
    await root.getByRole("button", { name: "Новый лот" }).click();
    await dialog.getByLabel("Ссылка на лот").fill("https://zuvelo.com/lots/offer?id=555001");
    await dialog.getByRole("button", { name: "Скопировать" }).click();
    await dialog.getByText("Перенесено: Редкость, Название, Описание, Цена, Картинки; нет в этом разделе: Тип предмета").waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.image-item[data-state="ready"]').length === 2);
    await dialog.getByRole("tab", { name: "EN" }).click();
    await page.waitForFunction(() => document.querySelector('[id="f-fields[summary][en]"]')?.value === "Phoenix Wings");
    await dialog.getByRole("tab", { name: "RU" }).click();
    await t.shot("borrow");
    await dialog.getByRole("button", { name: "Отмена" }).click();
  });

  await t.step("a phone number warns and a duplicate title blocks saving", async () => {
    await row("Аркана 5").getByRole("button", { name: "Редактировать Аркана 5" }).click();
    const title = dialog.getByLabel("Название", { exact: true });
    await title.fill("Аркана 5, пишите +7 912 345 67 89");
    await dialog.getByText("Похоже на контакт или ссылку", { exact: false }).waitFor();
    await title.fill("аркана   6");
    await dialog.getByText("В этом разделе уже есть лот с таким названием").waitFor();
    expect(await dialog.getByRole("button", { name: "Сохранить" }).isDisabled(), "a duplicate could be saved");
    // One long word as the title breaks inside the dialog instead of running out of it.
    const word = "Аркана".repeat(16);
    await title.fill(word);
    await dialog.getByRole("heading", { name: word }).waitFor();
    const spill = await dialog.evaluate((box) =>
      [box, ...box.querySelectorAll("*")]
        .filter(
          (el) =>
            el.scrollWidth > el.clientWidth + 1 &&
            getComputedStyle(el).overflowX === "visible" &&
            el.getBoundingClientRect().right > box.getBoundingClientRect().right,
        )
        .map((el) => el.tagName + "." + el.className),
    );
    expect(!spill.length, `the long title runs out of the dialog: ${spill.join(", ")}`);
    const head = await dialog.getByRole("heading", { name: word }).boundingBox();
    const box = await dialog.boundingBox();
    expect(head.x + head.width <= box.x + box.width, "the title's heading is wider than the dialog");
    await t.shot("long-title");
    await dialog.getByRole("button", { name: "Отмена" }).click();
  });

  await t.step("a failed translation's toast over the editor is announced, closes with its × and keeps off the buttons", () =>
    toastOverEditor(t, row(UNTRANSLATED.fake)),
  );

  await t.step("the rental panel gives the cost and the margin", async () => {
    await row("Аренда CS2 на сутки").getByRole("button", { name: "Редактировать Аренда CS2 на сутки" }).click();
    const panel = dialog.getByTestId("rent-panel");
    await panel.getByLabel("Игра аренды").selectOption("730");
    await panel.getByLabel("Часов аренды").fill("24");
    await panel.getByLabel("Часов аренды").press("Tab");
    await panel.getByText("DORade за 24 ч: 228 ₽ · Вам останется 62 ₽ с одной покупки").waitFor();
    await panel.getByRole("button", { name: "Заполнить лот для аренды" }).click();
    await page.waitForFunction(() => document.querySelector('[id="f-fields[summary][ru]"]')?.value.includes("Counter-Strike 2 | Аренда на 24 ч"));
    await panel.scrollIntoViewIfNeeded();
    await t.shot("rent-panel");
    await dialog.getByRole("button", { name: "Отмена" }).click();
  });

  await t.step("the Telegram panel reads the product and asks for the method", async () => {
    await row("100 звёзд").getByRole("button", { name: "Редактировать 100 звёзд" }).click();
    const panel = dialog.getByTestId("telegram-panel");
    await panel.getByText("Способ получения: нужно «По username»").waitFor();
    await panel.getByRole("button", { name: "Подставить" }).click();
    await panel.getByText("Что продаёт этот лот: 100 звёзд").waitFor();
    await panel.getByText("Способ получения: По username").waitFor();
    await panel.getByText("осталось подключить TON-кошелёк, войти в Fragment, включить автовыдачу", { exact: false }).waitFor();
    await dialog.getByRole("button", { name: "Отмена" }).click();
  });

  await t.step("a lot deleted in two steps", async () => {
    await row("Нож Керамбит Градиент").getByRole("button", { name: "Редактировать Нож Керамбит Градиент" }).click();
    await dialog.getByRole("button", { name: "Удалить", exact: true }).click();
    await dialog.getByRole("button", { name: "Не удалять" }).click();
    expect(t.calls("lots_delete").length === 0, "deleted on the first press");
    await dialog.getByRole("button", { name: "Удалить", exact: true }).click();
    await dialog.getByRole("button", { name: "Точно удалить" }).click();
    await page.getByText("Лот удалён").first().waitFor();
    await row("Нож Керамбит Градиент").waitFor({ state: "detached" });
  });

  // The lots flow expects the list as it was.
  t.state.lots = before.lots;
  await root.getByRole("button", { name: "Обновить все разделы целиком" }).click();
  await row("Зелёный курьер").waitFor();

  if (!t.real) {
    await t.step("the Steam panel fills the lot from the section's template", async () => {
      const steam = t.state.settings.steam;
      const withSteam = (value) => {
        t.state.settings = { ...t.state.settings, steam: value };
        t.target.emit("settings-updated", t.state.settings);
      };
      withSteam({
        ...steam,
        enabled: true,
        sections: [
          {
            nodeId: 101,
            gameId: 1,
            game: "Dota 2",
            name: "Предметы",
            titleRu: "[{игра} | ]Аркана {уровень} уровня",
            titleEn: "",
            price: 333,
            fields: { "fields[rarity]": "immortal" },
          },
        ],
      });
      await row("Аркана 2").getByRole("button", { name: "Редактировать Аркана 2" }).click();
      const panel = dialog.getByTestId("steam-panel");
      await panel.getByRole("button", { name: "Подставить шаблон раздела" }).click();
      await page.waitForFunction(
        () =>
          document.querySelector('[id="f-fields[summary][ru]"]')?.value === "Аркана {уровень} уровня" &&
          document.querySelector("#f-price")?.value === "333" &&
          document.querySelector('[id="f-fields[rarity]"]')?.value === "immortal",
      );
      await panel.getByLabel("Логин").fill("gaben");
      await panel.getByLabel("Пароль", { exact: true }).fill("hl3");
      await panel.getByRole("button", { name: "Добавить в автовыдачу" }).click();
      await page.waitForFunction(() => document.querySelector('[aria-label="Товары автовыдачи"]')?.value.endsWith("\nЛогин Steam: gaben | Пароль: hl3"));
      await dialog.getByRole("button", { name: "Отмена" }).click();
      withSteam(steam);
    });
  }
}
