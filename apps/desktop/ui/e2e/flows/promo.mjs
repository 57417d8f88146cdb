// The chat buyback plugin page: a chat added for a game with a general chat and its last
// messages read, the selling and contact warnings (a contact is never saved), no fourth
// variant, and a game without a general chat refused.
import { PUBG, RUST, accountsBridge, changeSettings, prepareMarket, settingsNow } from "../fixtures/accounts.mjs";

export const fakes = [];

export const bridge = accountsBridge;

const expect = (ok, what) => {
  if (!ok) throw new Error(what);
};

async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(what);
}

const GOOD = "Скупаю ресурсы и скины Rust, цену называю сразу. Пишите в личные сообщения";

export async function run(t) {
  const { page } = t;
  if (t.real) await t.step("the marketplace has the games and their chats", () => prepareMarket(t));
  const chats = async () => (await settingsNow(t)).promo?.chats ?? [];

  await t.step("a chat is added for a game with a general chat", async () => {
    await changeSettings(t, (s) => ({ ...s, promo: { enabled: true, chats: [] } }));
    await t.openPage("Плагины");
    await page.getByRole("region", { name: "Плагины" }).locator('[data-plugin="promo"]').getByRole("button", { name: "Открыть «Скупка в чатах игр»" }).click();
    await page.getByRole("heading", { name: "Скупка в чатах игр" }).waitFor();
    await page.getByTestId("promo-head").getByText("Включите хотя бы одно объявление ниже").waitFor();
    await page.getByRole("button", { name: "Добавить чат" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Поиск игры").fill(RUST.game);
    await dialog.locator(".picker-game", { hasText: RUST.game }).click();
    await dialog.waitFor({ state: "detached" });
    const card = page.getByTestId("promo-chat");
    await card.getByText("Напишите текст и включите").waitFor();
    // What the chat shows now: other users' messages, the own one Zuvelo hid.
    await card.getByTestId("promo-peek").getByText("Продам акк Rust, 500 часов").waitFor();
    await card.getByText("Zuvelo уже скрывал ваше сообщение в этом чате. Проверьте текст, прежде чем включать.").waitFor();
    const [chat] = await chats();
    expect(chat?.gameId === RUST.gameId && chat.enabled === false && chat.texts.length === 0, `the chat was saved as ${JSON.stringify(chat)}`);
  });

  await t.step("selling words warn; a phone number warns and is not saved", async () => {
    const card = page.getByTestId("promo-chat");
    const text = card.getByLabel("Вариант 1");
    for (const [value, warning] of [
      ["Скупаю ресурсы, продам скины", "sale"],
      ["Buying resources, selling skins", "sale"],
      ["Скупаю ресурсы, звоните +7 999 123-45-67", "contact"],
    ]) {
      await text.fill(value);
      await text.blur();
      await card.getByTestId(`promo-warning-${warning}`).waitFor();
    }
    await card.getByText("Похоже на контакт или ссылку. В чатах Zuvelo они запрещены (п. 1.1), такой текст не сохранится.").waitFor();
    expect((await chats())[0].texts.length === 0, "a refused text was saved");
    await text.fill(GOOD);
    await text.blur();
    await until(async () => (await chats())[0].texts[0] === GOOD, "the good text was not saved");
    expect((await card.getByRole("alert").count()) === 0, "the good text still warns");
  });

  await t.step("the chat is switched on and a fourth variant is not offered", async () => {
    const card = page.getByTestId("promo-chat");
    await card.getByRole("switch", { name: `Объявление в чате «${RUST.game}» включено` }).click();
    await until(async () => (await chats())[0].enabled === true, "the chat was not switched on");
    await page.getByTestId("promo-head").getByText("Сервер пишет в 1 чат круглосуточно").waitFor();
    await card.getByRole("button", { name: "Ещё вариант" }).click();
    await card.getByLabel("Вариант 2").fill("Скупаю ресурсы Rust оптом, пишите в личку");
    await card.getByLabel("Вариант 2").blur();
    await card.getByRole("button", { name: "Ещё вариант" }).click();
    await card.getByLabel("Вариант 3").waitFor();
    expect((await card.getByRole("button", { name: "Ещё вариант" }).count()) === 0, "a fourth variant could be added");
    await until(async () => (await chats())[0].texts.length === 2, "the second variant was not saved");
    // The shot shows the last variants, the interval and what the chat shows now.
    await card.getByLabel("Вариант 2").evaluate((el) => el.scrollIntoView({ block: "start" }));
    await t.shot("chat");
  });

  await t.step("a game without a general chat is refused, and a game with one chat already", async () => {
    await page.getByRole("button", { name: "Добавить чат" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Поиск игры").fill(PUBG.game);
    await dialog.locator(".picker-game", { hasText: PUBG.game }).click();
    await dialog.getByText(`У «${PUBG.game}» нет общего чата на Zuvelo. Выберите другую игру`).waitFor();
    await dialog.getByLabel("Поиск игры").fill(RUST.game);
    await dialog.locator(".picker-game", { hasText: RUST.game }).click();
    await dialog.getByText(`Для «${RUST.game}» объявление уже есть, в один чат хватит одного`).waitFor();
    await page.keyboard.press("Escape");
    expect((await chats()).length === 1, "a refused chat was saved");
  });
}
