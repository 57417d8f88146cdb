// Picking a marketplace section in the section picker from a flow. The page keeps the first
// catalogue it loaded, which in a run of many flows may be another flow's: the wanted game
// is taken when it is there, else the first section of the first game.
export async function pickSection(picker, game, section) {
  await picker.getByLabel("Поиск игры").fill(game);
  const wanted = picker.locator(".picker-sections button", { hasText: section }).first();
  const none = picker.getByText("Ничего не нашлось");
  await wanted.or(none).first().waitFor();
  if (await wanted.isVisible()) return wanted.click();
  await picker.getByLabel("Поиск игры").fill("");
  await picker.locator(".picker-game").first().click();
  await picker.locator(".picker-sections button").first().click();
}
