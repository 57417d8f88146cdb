// The SMM plugin page: a Twiboost key connected and the balance shown, the catalogue
// filtered to services with refill, two services made into lots (equal titles in one
// section refused first, then created and bound; one of them, made again, updated through
// its form instead of created twice), a running job whose completed panel
// order left remains showing only the delivered part, a panel order attached by its
// number, and the key disconnected with two presses.
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { lotSaves } from "../lot-saves.mjs";
export const fakes = ["server", "market", "smm"];

const now = () => Math.floor(Date.now() / 1000);
const KEY = "tb-5f2c9a7e1d3b4c6a8e0f";
const TELEGRAM = 2418;
const SERVICES_NODE = 2420;

// The panel's catalogue as the panel answers "services", and as the program hands it on.
const PANEL_SERVICES = [
  {
    service: 301,
    name: "Подписчики ♻️ 30 дней",
    type: "Default",
    category: "Telegram подписчики",
    network: "Telegram",
    rate: "120",
    min: "10",
    max: "50000",
    refill: true,
    cancel: false,
  },
  {
    service: 302,
    name: "Подписчики живые ♻️ 30 дней",
    type: "Default",
    category: "Telegram подписчики",
    network: "Telegram",
    rate: "150",
    min: "10",
    max: "20000",
    refill: true,
    cancel: false,
  },
  {
    service: 303,
    name: "Просмотры на пост",
    type: "Default",
    category: "Telegram просмотры",
    network: "Telegram",
    rate: "2",
    min: "100",
    max: "1000000",
    refill: false,
    cancel: false,
  },
  {
    service: 304,
    name: "Лайки",
    type: "Default",
    category: "Instagram лайки",
    network: "Instagram",
    rate: "40",
    min: "10",
    max: "10000",
    refill: false,
    cancel: false,
  },
];
const SERVICES = PANEL_SERVICES.map((s) => ({
  id: s.service,
  name: s.name,
  kind: s.type,
  category: s.category,
  network: s.network,
  description: "",
  rate: Number(s.rate),
  min: Number(s.min),
  max: Number(s.max),
  refill: s.refill,
  cancel: s.cancel,
  link: { ru: "ссылку на канал", en: "the channel link", keepRu: "Канал должен быть открытым", keepEn: "The channel must stay public" },
}));

const connected = (at, jobs = []) => ({ connected: true, balance: { amount: 12.5, currency: "USD" }, balanceAt: at, jobs, message: null });
const disconnected = { connected: false, balance: null, jobs: [], message: null };

// A running job with two panel orders, one completed with remains, and a failed one.
const jobs = (at, failedStatus = "failed") => [
  {
    orderId: "SMJ1",
    buyer: "buyer_smm",
    service: "Подписчики ♻️ 30 дней",
    quantity: 1000,
    status: "running",
    link: "https://www.t.me/my_channel",
    cost: 120,
    currency: "RUB",
    orders: [
      { quantity: 600, remains: 100, status: "Completed" },
      { quantity: 400, remains: null, status: "In progress" },
    ],
    createdAt: at - 120,
  },
  {
    orderId: "SMJ2",
    buyer: "buyer_two",
    service: "Просмотры на пост",
    quantity: 500,
    status: failedStatus,
    link: "t.me/news/15",
    cost: 1,
    currency: "RUB",
    orders: [],
    note: failedStatus === "failed" ? "Twiboost не принял ссылку" : null,
    createdAt: at - 600,
  },
];

const SECTIONS = [
  { nodeId: 2419, gameId: TELEGRAM, game: "Telegram", name: "Звёзды" },
  { nodeId: SERVICES_NODE, gameId: TELEGRAM, game: "Telegram", name: "Услуги" },
];

export function bridge(state, { emit }) {
  const at = now();
  state.smm = disconnected;
  state.smmCreated = [];
  const mine = (fn, fallback) => (args, earlier) => (!state.smmFlow && earlier ? earlier(args) : fn(args, fallback));
  return {
    smm_status: mine(() => state.smm),
    smm_key_save: mine(() => {
      state.smm = connected(at);
      return { amount: 12.5, currency: "USD" };
    }),
    smm_balance: mine(() => state.smm),
    smm_services: mine(() => SERVICES),
    smm_open: mine(() => null),
    smm_market: mine(({ query }) => {
      state.smmMarket = [...(state.smmMarket ?? []), query];
      // 150 per 1000 on the showcase, a commission factor of 1.08.
      return { markup: 1.08, offers: 6, low: 90, quarter: 150, median: 200 };
    }),
    smm_attach: mine((args) => {
      state.smmAttached = [...(state.smmAttached ?? []), args];
      state.smm = connected(at, jobs(at, "running"));
      return state.smm;
    }),
    smm_key_forget: mine(() => {
      state.smm = disconnected;
      return state.smm;
    }),
    zuvelo_catalog: mine(() => SECTIONS),
    // The lots this flow made are the seller's own.
    lots_mine: mine(() =>
      state.smmCreated.map((l) => ({
        id: l.offerId,
        nodeId: l.nodeId,
        nodeName: "Услуги",
        title: l.title,
        price: 1,
        currency: "$",
        gameId: TELEGRAM,
        game: "Telegram",
        section: "Услуги",
      })),
    ),
    lots_editor: mine(({ nodeId, offerId }) => ({
      offerId: offerId ?? 0,
      nodeId,
      // A dollar account: the smallest price is a cent, and the page warns about roubles.
      currency: "$",
      stock: null,
      values: offerId
        ? [
            ["offer_id", String(offerId)],
            ["fields[type]", "11"],
            ["active", "on"],
          ]
        : [["fields[type]", ""]],
      rules: [],
      controls: [
        {
          name: "fields[type]",
          label: "Тип услуги",
          kind: {
            type: "select",
            options: [
              { value: "", label: "Выберите" },
              { value: "11", label: "Подписчики" },
              { value: "12", label: "Просмотры" },
            ],
          },
        },
      ],
      images: [],
      uploadLimit: null,
    })),
    lots_create: mine(({ request }) => {
      const results = request.lots.map((lot, i) => ({
        key: lot.key,
        title: lot.title,
        ok: true,
        offerId: 880001 + state.smmCreated.length + i,
        searching: false,
        message: null,
        field: null,
      }));
      state.smmCreated.push(...request.lots.map((l, i) => ({ nodeId: request.nodeId, offerId: results[i].offerId, ...l })));
      for (const r of results) emit("lots-create-item", r);
      return { results, stopped: false };
    }),
    lots_save: mine(() => ({ done: true, error: null, errors: [] })),
    open_zuvelo: mine(() => null),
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

// Toasts of earlier steps would cover what a screenshot is for.
async function hideToasts(page) {
  await page.evaluate(() => document.querySelectorAll('.toast-host button[aria-label="Скрыть"]').forEach((b) => b.click()));
  await until(async () => (await page.locator(".toast-host .toast").count()) === 0, "the toasts stayed");
}

// The part a screenshot is for at the top of the page.
const toTop = (locator) => locator.evaluate((el) => el.scrollIntoView({ block: "start" }));

const cloudActions = async (server, name) =>
  (await server.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/cloud/command" && r.body?.name === name);

export async function run(t) {
  const { page } = t;
  if (!t.real) t.state.smmFlow = true;
  const root = page.getByRole("region", { name: "Плагины" });
  const at = now();
  const server = t.real ? t.fake("server") : null;

  if (t.real) {
    await t.fake("smm").scenario({ services: { body: PANEL_SERVICES } });
    await t.fake("market").scenario({
      lots: {
        games: [
          {
            id: TELEGRAM,
            name: "Telegram",
            sections: [
              { node: 2419, name: "Звёзды", offers: [] },
              { node: SERVICES_NODE, name: "Услуги", offers: [] },
            ],
          },
        ],
      },
    });
    // Rivals with reviews selling packs of 1000 with refill: the quarter is 200 per 1000.
    await t.fake("market").scenario({
      showcase: {
        node: SERVICES_NODE,
        rows: [180, 200, 220, 240, 260, 280].map((price, i) => ({
          id: 7700 + i,
          seller: 3100 + i,
          title: "1000 подписчиков ♻️ гарантия 30 дней",
          price,
          stars: 5,
          reviews: 120,
        })),
      },
    });
    await server.scenario({ commands: { "smm.status": { result: disconnected } } });
    // The program keeps the marketplace's catalogue for a day once read: a fresh start
    // reads the one with the Telegram services section.
    // Without its kept copy of the catalogue the program reads these games, whatever
    // an earlier flow's start left in it.
    await rm(join(t.target.home, "data", "catalog.json"), { force: true });
    await t.restart();
  }

  await t.step("a key connects Twiboost and the balance shows", async () => {
    await t.openPage("Плагины");
    await root.locator('[data-plugin="smm"]').getByRole("button", { name: "Открыть «Накрутка в соцсетях»" }).click();
    // The plugins flow may have switched the plugin on before.
    await root
      .getByTestId("smm-sentence")
      .getByText(/^(Сначала подключите Twiboost|Включена, но лоты не привязаны)$/)
      .waitFor();
    await root.getByText("Ключ Twiboost", { exact: true }).waitFor();
    if (t.real) await server.scenario({ commands: { "smm.status": { result: connected(at) } } });
    await root.getByLabel("API-ключ Twiboost").fill(KEY);
    await root.getByRole("button", { name: "Подключить" }).click();
    await page.getByText("Twiboost подключён").waitFor();
    await root.getByText("Подключён", { exact: true }).waitFor();
    await root
      .getByTestId("smm-balance")
      .getByText(/^Баланс 12,50\s\$ · обновлён/)
      .waitFor();
    if (t.real) {
      const forms = (await t.fake("smm").requests()).filter((r) => r.path === "/api/v2").map((r) => new URLSearchParams(String(r.body)));
      if (!forms.some((f) => f.get("action") === "balance" && f.get("key") === KEY))
        throw new Error(`the panel was not asked for the balance with the key: ${forms.map((f) => f.toString()).join(" | ")}`);
    }
    await hideToasts(page);
    await t.shot("connect");
    await t.forgotten(KEY, "the Twiboost key");
  });

  await t.step("the catalogue filtered to services with refill; two ticked", async () => {
    const list = root.getByRole("list", { name: "Услуги Twiboost" });
    await list.locator('[data-service="304"]').waitFor();
    await root.getByRole("button", { name: "♻️ С гарантией" }).click();
    await until(async () => (await list.locator("[data-service]").count()) === 2, "the refill filter left other services");
    await list.locator('[data-service="301"]').getByText("♻️ 30 дн.").waitFor();
    await list.locator('[data-service="301"]').getByText("!докрутка").waitFor();
    await list.getByLabel("Выбрать «Подписчики ♻️ 30 дней»").check();
    await list.getByLabel("Выбрать «Подписчики живые ♻️ 30 дней»").check();
    await root.getByText("Выбрано 2").waitFor();
    await hideToasts(page);
    await toTop(root.getByRole("tablist"));
    await t.shot("catalogue");
  });

  await t.step("equal titles are refused, then two lots are created at market prices and bound", async () => {
    await root.getByRole("button", { name: "Создать лоты", exact: true }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Новые лоты · 2").waitFor();
    await dialog.getByText("В разделе Telegram · Услуги у вас уже 0, добавится 2", { exact: false }).waitFor();
    // The template gives both the same title in one section.
    await dialog.getByText("Такое же название уже есть у другого лота в этом разделе").first().waitFor();
    await dialog
      .getByTestId("smm-checks")
      .getByText(/^Одинаковые названия у 2 лотов/)
      .waitFor();
    const create = dialog.getByRole("button", { name: "Создать лоты · 2" });
    if (!(await create.isDisabled())) throw new Error("creation was allowed with equal titles");
    await dialog.getByLabel("В 1 шт. лота «Подписчики живые ♻️ 30 дней»").fill("100");
    await dialog.getByTestId("smm-checks").getByText("Всё готово, можно создавать").waitFor();
    // The price the wizard shows for 302 on the program, which the saved lot must carry.
    let expected = "";
    if (t.real) {
      // 200 per 1000 from the rivals, less the section's commission (known once an earlier
      // flow's lot or the calculator showed it), never under 150 + 30 % = 195: a pack of 100
      // costs a tenth of that; one piece of 301 would be 0,20, under the marketplace's
      // smallest price in roubles, so 1.
      await until(async () => (await dialog.getByLabel("Цена «Подписчики ♻️ 30 дней»").inputValue()) === "1", "the price of 301 is not the smallest price");
      const money = (text) => Number(text.replace(/\s/g, "").replace(",", "."));
      await until(async () => {
        // 302's economics line: the one bought at 150 per 1000.
        const line = /закупка\s150\s₽\s·\sвам\s([\d\s,]+)\s₽\s·\sприбыль[^·]*·\sпокупатель заплатит\s([\d\s,]+)\s₽/.exec((await dialog.textContent()) ?? "");
        const factor = line ? money(line[2]) / money(line[1]) : 1;
        expected = String(Math.round((Math.max(200 / factor, 195) / 10) * 100) / 100).replace(".", ",");
        return (await dialog.getByLabel("Цена «Подписчики живые ♻️ 30 дней»").inputValue()) === expected;
      }, `the price of 302 is not the market's (${expected})`);
      await dialog.getByText("Цена по рынку").first().waitFor();
    } else {
      await dialog.getByText("Twiboost считает в рублях, а у аккаунта Zuvelo $: проверьте цены вручную").waitFor();
      // The market's quarter (150 per 1000, 138,89 before the commission) is under the floor
      // for 301 (120 + 30 % = 156): the floor holds.
      await until(async () => (await dialog.getByLabel("Цена «Подписчики ♻️ 30 дней»").inputValue()) === "0,16", "the price of 301 is not the market's");
      await dialog.getByText("За 1000 шт.: закупка 120 ₽ · вам 160 ₽ · прибыль 40 ₽ · покупатель заплатит 172,80 ₽").waitFor();
      // An own price, then back to the automatic one.
      const price = dialog.getByLabel("Цена «Подписчики ♻️ 30 дней»");
      await price.fill("0,3");
      await dialog.getByText("Своя цена").waitFor();
      await dialog.getByText("За 1000 шт.: закупка 120 ₽ · вам 300 ₽ · прибыль 180 ₽ · покупатель заплатит 324 ₽").waitFor();
      await dialog.getByRole("button", { name: "Вернуть авто" }).click();
      await until(async () => (await price.inputValue()) === "0,16", "Вернуть авто did not bring the market price back");
    }
    await hideToasts(page);
    await t.shot("wizard");
    // The marketplace's log holds the saves of earlier flows too: only this creation's count.
    const offerSaves = async () => (await t.fake("market").requests()).filter((r) => r.method === "POST" && r.path === "/lots/offerSave");
    const savesBefore = t.real ? (await offerSaves()).length : 0;
    await create.click();
    await dialog
      .getByTestId("smm-result")
      .getByText(/^Лотов создано и привязано: 2/)
      .waitFor();
    const stored = async () => (t.real ? await t.command("settings_get") : t.state.settings).smm?.lots ?? [];
    await until(async () => {
      const lots = await stored();
      return (
        lots.length === 2 &&
        lots.some((l) => l.serviceId === 301 && l.pack === 1) &&
        lots.some((l) => l.serviceId === 302 && l.pack === 100 && l.nodeId === SERVICES_NODE)
      );
    }, "the two lots were not bound");
    if (t.real) {
      const saves = (await offerSaves()).slice(savesBefore).map((r) => new URLSearchParams(String(r.body)));
      const titles = saves.map((f) => f.get("fields[summary][ru]"));
      if (saves.length !== 2 || new Set(titles).size !== 2 || saves.some((f) => f.get("node_id") !== String(SERVICES_NODE)))
        throw new Error(`offer saves ${JSON.stringify(titles)}`);
      const prices = saves.map((f) => f.get("price"));
      if (JSON.stringify(prices) !== JSON.stringify(["1", expected.replace(",", ".")]))
        throw new Error(`prices ${JSON.stringify(prices)}, expected 1 and ${expected}`);
      const showcase = (await t.fake("market").requests()).filter((r) => r.method === "GET" && r.path === `/lots/${SERVICES_NODE}/`);
      if (!showcase.length) throw new Error("the services section's market was not read");
    } else {
      const created = t.state.smmCreated;
      const kinds = created.map((l) => Object.fromEntries(l.values)["fields[type]"]);
      const prices = created.map((l) => Object.fromEntries(l.values).price);
      if (created.length !== 2 || kinds.some((k) => k !== "11") || prices[0] !== "0.16") throw new Error(`created ${JSON.stringify(created)}`);
      if (!(t.state.smmMarket ?? []).some((q) => q.nodeId === SERVICES_NODE && q.kind === "Подписчики" && q.guarantee === true))
        throw new Error(`market queries ${JSON.stringify(t.state.smmMarket)}`);
    }
    await dialog.getByRole("button", { name: "Готово" }).click();
    await dialog.waitFor({ state: "detached" });
    await root.getByRole("tab", { name: "Лоты" }).click();
    await root.locator("[data-lot]").nth(1).waitFor();
  });

  await t.step("the same service in the same pack again updates the seller's lot instead of creating it", async () => {
    const settingsNow = async () => (t.real ? await t.command("settings_get") : t.state.settings);
    const lotId = ((await settingsNow()).smm?.lots ?? []).find((l) => l.serviceId === 302 && l.pack === 100)?.lotId;
    if (!lotId) throw new Error("no lot of 302 in packs of 100 is bound");
    const saves = () => lotSaves(t);
    const before = (await saves()).length;
    const createsBefore = t.real ? 0 : t.calls("lots_create").length;
    await root.getByRole("tab", { name: "Каталог" }).click();
    const list = root.getByRole("list", { name: "Услуги Twiboost" });
    await list.getByLabel("Выбрать «Подписчики живые ♻️ 30 дней»").check();
    await root.getByRole("button", { name: "Создать лоты", exact: true }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Новые лоты · 1").waitFor();
    const row = dialog.locator('[data-row="302"]');
    // By the piece it is a new lot (titled as the piece lot of 301); in packs of 100 it is
    // the one made before.
    await dialog.getByTestId("smm-checks").waitFor({ timeout: 20000 });
    if (await row.getByText("обновим ваш лот").count()) throw new Error("a piece lot matched the pack of 100");
    await dialog.getByLabel("В 1 шт. лота «Подписчики живые ♻️ 30 дней»").fill("100");
    await row.getByText("обновим ваш лот").waitFor();
    await row.getByText("Цена по рынку").waitFor({ timeout: 30000 });
    await dialog.getByTestId("smm-checks").getByText("Всё готово, можно создавать").waitFor();
    const price = (await dialog.getByLabel("Цена «Подписчики живые ♻️ 30 дней»").inputValue()).replace(",", ".");
    await hideToasts(page);
    await t.shot("wizard-update");
    await dialog.getByRole("button", { name: "Создать лот", exact: true }).click();
    await dialog.getByTestId("smm-result").getByText("Обновлено и привязано ваших лотов: 1").waitFor({ timeout: 30000 });
    const sent = (await saves()).slice(before);
    if (sent.length !== 1 || sent[0].get("offer_id") !== String(lotId) || sent[0].get("price") !== price)
      throw new Error(`lot saves ${JSON.stringify(sent.map((f) => [f.get("offer_id"), f.get("price")]))}, price ${price}`);
    if (!(sent[0].get("fields[summary][ru]") ?? "").includes("100")) throw new Error(`the lot's title ${sent[0].get("fields[summary][ru]")}`);
    if (!t.real && t.calls("lots_create").length !== createsBefore) throw new Error("the lot was created again");
    const lots = (await settingsNow()).smm?.lots ?? [];
    if (lots.length !== 2 || lots.filter((l) => l.lotId === lotId && l.serviceId === 302 && l.pack === 100).length !== 1)
      throw new Error(`bindings ${JSON.stringify(lots)}`);
    await dialog.getByRole("button", { name: "Готово" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  await t.step("a running job shows only the delivered part", async () => {
    if (t.real) await server.scenario({ commands: { "smm.balance": { result: connected(at, jobs(at)) }, "smm.status": { result: connected(at, jobs(at)) } } });
    else t.state.smm = connected(at, jobs(at));
    await root.getByRole("button", { name: "Обновить баланс" }).click();
    await root.getByRole("tab", { name: "Заказы" }).click();
    const job = root.locator('[data-job="SMJ1"]');
    await job.getByText(/^500 из 1\s000 · закупка 120\s₽$/).waitFor();
    await job.getByText("Выполняется", { exact: true }).waitFor();
    await job.getByText("t.me", { exact: true }).waitFor();
    const now = await job.getByRole("progressbar").getAttribute("aria-valuenow");
    if (now !== "500") throw new Error(`progress ${now}`);
    await root
      .getByTestId("smm-sentence")
      .getByText(/^(Нужна ваша помощь: 1|Выключена)$/)
      .waitFor();
    await hideToasts(page);
    await toTop(root.getByRole("tablist"));
    await t.shot("jobs");
  });

  await t.step("a panel order is attached by its number; 0 keeps the button off", async () => {
    if (t.real)
      await server.scenario({
        commands: { "smm.attach": { result: connected(at, jobs(at, "running")), then: { "smm.status": { result: connected(at, jobs(at, "running")) } } } },
      });
    const job = root.locator('[data-job="SMJ2"]');
    await job.getByRole("button", { name: "Указать номер заказа" }).click();
    const field = job.getByLabel("Номер заказа в Twiboost");
    const follow = job.getByRole("button", { name: "Следить за ним" });
    await field.fill("0");
    if (!(await follow.isDisabled())) throw new Error("Следить за ним is enabled for 0");
    await field.fill("98a765");
    if ((await field.inputValue()) !== "98765") throw new Error(`the field took ${await field.inputValue()}`);
    await follow.click();
    await page.getByText("Слежу за заказом Twiboost").waitFor();
    await job.getByText("Выполняется", { exact: true }).waitFor();
    const attached = t.real ? (await cloudActions(server, "smm.attach")).map((r) => r.body.args) : t.state.smmAttached;
    if (JSON.stringify(attached) !== JSON.stringify([{ orderId: "SMJ2", panelOrder: 98765 }])) throw new Error(`attached ${JSON.stringify(attached)}`);
  });

  await t.step("Twiboost is disconnected with two presses", async () => {
    if (t.real) await server.scenario({ commands: { "smm.status": { result: disconnected } } });
    const forget = root.getByRole("button", { name: "Отключить Twiboost" });
    await forget.click();
    const sure = root.getByRole("button", { name: "Отключить", exact: true });
    await sure.waitFor();
    await sure.click();
    await root.getByLabel("API-ключ Twiboost").waitFor();
    await page.getByText("Twiboost отключён").waitFor();
    if (!t.real && t.calls("smm_key_forget").length !== 1) throw new Error(`forget calls ${t.calls("smm_key_forget").length}`);
    await root.getByRole("navigation", { name: "Путь" }).getByRole("button", { name: "Плагины" }).click();
  });
  if (!t.real) t.state.smmFlow = false;
}
