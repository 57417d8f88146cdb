// The skin prices tool: the seller saves the market's key, searches "asiimov", opens a
// quote and values a Steam inventory by its link.
export const fakes = ["server", "steam"];

const KEY = "csgo-key-abcd1234";
const STEAM_ID = "76561198000265728";
const ASIIMOV = "AWP | Asiimov (Field-Tested)";

const SEARCH = {
  exact: true,
  items: [
    { name: ASIIMOV, price: 112.4, offers: 38 },
    { name: "AWP | Asiimov (Battle-Scarred)", price: 74.9, offers: 21 },
    { name: "M4A4 | Asiimov (Field-Tested)", price: 61.2, offers: 1 },
  ],
};

const QUOTE = {
  name: ASIIMOV,
  buyNow: 112.4,
  offers: 38,
  quickSale: 101.5,
  orders: 4,
  average: 108.7,
  sales: 57,
  period: "30 дней",
  median: 107.9,
  lastSale: 109.0,
  listings: [
    { price: 112.4, count: 3 },
    { price: 113.0, count: 5 },
    { price: 115.9, count: 12 },
  ],
};

const PRICES = { [ASIIMOV]: 112.4, "AK-47 | Redline (Field-Tested)": 18.25, "Glock-18 | Water Elemental (Minimal Wear)": 4.1 };

const INVENTORY_ITEMS = [
  { marketHashName: ASIIMOV, name: "AWP | Азимов", marketName: "AWP | Азимов (После полевых испытаний)" },
  { marketHashName: "AK-47 | Redline (Field-Tested)", name: "AK-47 | Красная линия", marketName: "AK-47 | Красная линия (После полевых испытаний)" },
  { marketHashName: "AK-47 | Redline (Field-Tested)", name: "AK-47 | Красная линия", marketName: "AK-47 | Красная линия (После полевых испытаний)" },
  { marketHashName: "Sticker | Unknown Team (Holo)", name: "Наклейка | Неизвестная команда", marketName: "Наклейка | Неизвестная команда (голографическая)" },
];

const valuation = () => ({
  avatar: "",
  count: 4,
  items: [
    { count: 1, name: ASIIMOV, price: 112.4, title: "AWP | Азимов (После полевых испытаний)" },
    { count: 2, name: "AK-47 | Redline (Field-Tested)", price: 18.25, title: "AK-47 | Красная линия (После полевых испытаний)" },
  ],
  missing: [{ count: 1, name: "Sticker | Unknown Team (Holo)", title: "Наклейка | Неизвестная команда (голографическая)" }],
  name: "seller_01",
  steamId: STEAM_ID,
  total: 148.9,
  unsellable: 0,
  updatedAt: 1735690000,
});

export function bridge(state) {
  const on = (handler) => (args, earlier) => (state.skinsFlow ? handler(args) : earlier ? earlier(args) : null);
  const key = () => ({ key: !!state.skinsKey, hint: state.skinsKey ? `…${state.skinsKey.slice(-4)}` : "" });
  return {
    skins_key: on(key),
    skins_key_save: on(({ key: k }) => {
      state.skinsKey = k;
      return key();
    }),
    skins_key_forget: on(() => {
      state.skinsKey = null;
      return key();
    }),
    skins_search: on(() => SEARCH),
    skins_quote: on(() => QUOTE),
    skins_inventory: on(({ link }) => {
      state.valuedLink = link;
      return valuation();
    }),
    skins_open: on(({ name }) => {
      state.opened = name;
      return null;
    }),
  };
}

export async function run(t) {
  const { page } = t;
  if (!t.real) t.state.skinsFlow = true;
  const root = page.getByRole("region", { name: "Плагины" });

  if (t.real) {
    await t.fake("server").scenario({ skins: { prices: PRICES, answers: { search: SEARCH, quote: QUOTE } } });
    await t.fake("steam").scenario({
      profiles: [{ steamId: STEAM_ID, name: "seller_01" }],
      inventories: [{ steamId: STEAM_ID, items: INVENTORY_ITEMS }],
    });
  }

  await t.step("the seller saves the market's key", async () => {
    await t.openPage("Плагины");
    await root.locator('[data-plugin="skins"]').getByRole("button", { name: "Открыть «Цены скинов CS2»" }).click();
    const card = root.getByRole("region", { name: "API-ключ CSGO.com" });
    await card.getByText(/Поиск откроется после подключения ключа/).waitFor();
    await card.getByLabel("API-ключ CSGO.com").fill(KEY);
    await card.getByRole("button", { name: "Подключить" }).click();
    await card.getByText("API-ключ подключён").waitFor();
    await card.getByText("Ключ …1234").waitFor();
    await t.forgotten(KEY, "the market's key");
  });

  await t.step("searching asiimov opens a quote", async () => {
    const search = root.getByRole("region", { name: "Цена скина" });
    await search.getByRole("searchbox", { name: "Название скина" }).fill("asiimov");
    await search.getByRole("button", { name: "Найти" }).click();
    await search.getByText("Результаты поиска").waitFor();
    await search.getByText("от 112,40 $ · 38 предложений").waitFor();
    await search.getByRole("button", { name: `Открыть ${ASIIMOV}` }).click();
    const quote = search.getByTestId("skins-quote");
    await quote.getByText("Самое дешёвое из 38 предложений").waitFor();
    await quote.getByText(/по этой цене ждут 4 шт\./).waitFor();
    await quote.getByText("По 57 продажам за 30 дней, медиана 107,90 $").waitFor();
    await quote.getByText("3 шт. по 112,40 $").waitFor();
    await search.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("quote");
  });

  await t.step("an inventory is valued by its Steam link", async () => {
    const value = root.getByRole("region", { name: "Оценка инвентаря" });
    await value.getByRole("textbox", { name: "Ссылка на Steam" }).fill(`https://steamcommunity.com/profiles/${STEAM_ID}/inventory/`);
    await value.getByRole("button", { name: "Оценить" }).click();
    const result = value.getByTestId("skins-valuation");
    await result.getByText("148,90 $").waitFor();
    await result.getByText("Без цены: 1. В сумму они не входят").waitFor();
    await result.getByRole("button", { name: "Показать" }).click();
    await result
      .getByText(/Неизвестная команда/)
      .first()
      .waitFor();
    await value.evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("valuation");
  });

  await root.getByRole("navigation", { name: "Путь" }).getByRole("button", { name: "Плагины" }).click();
  if (!t.real) t.state.skinsFlow = false;
}
