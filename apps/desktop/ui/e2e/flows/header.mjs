// The header's profile menu by keyboard: it opens on its first item, the arrows walk its
// items and the currency, and Escape in each dialog it opens gives the focus back to the
// profile button (the menu item that opened it is gone with the menu).
import { escapeBack, walkKeys } from "../keys.mjs";

export async function run(t) {
  const { page } = t;
  const button = page.locator(".profile-button");
  const menu = page.getByRole("menu");
  const open = async () => {
    await button.focus();
    await page.keyboard.press("Enter");
    await menu.waitFor();
  };

  await t.step("the profile menu starts on its first item and walks with the arrows", async () => {
    await open();
    await walkKeys(
      page,
      [
        [null, /ID \d+$/],
        ["ArrowDown", "Профиль на Zuvelo"],
        ["ArrowDown", "Баланс и операции"],
        ["ArrowDown", /^[₽$€]$/],
        ["ArrowDown", /^Что нового/],
        ["ArrowDown", "Выйти"],
        ["ArrowDown", /ID \d+$/],
        ["ArrowUp", "Выйти"],
        ["Home", /ID \d+$/],
      ],
      "the profile menu",
    );
    await t.shot("profile-menu");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    if (!(await button.evaluate((el) => el === document.activeElement))) throw new Error("Escape in the profile menu left the focus off its button");
  });

  const dialogs = [
    ["«Что нового»", ["End", "ArrowUp", "Enter"], "Что нового"],
    ["«Выйти»", ["End", "Enter"], "Выйти из аккаунта?"],
    // Right from the current currency to the next one.
    ["the currency", ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowRight"], /^Сменить валюту на/],
  ];
  for (const [what, keys, title] of dialogs) {
    await t.step(`Escape in ${what} gives the focus back to the profile button`, async () => {
      await open();
      for (const key of keys) await page.keyboard.press(key);
      await page.getByRole("dialog").getByRole("heading", { name: title }).first().waitFor();
      await escapeBack(page, button, what);
    });
  }
}
