// The Steam-accounts plugin page: a ready section added in one press, its template edited
// in the section's real form and saved, the default titles brought back, the summary and
// the work switches.
import { STEAM, accountsBridge, changeSettings, prepareMarket, settingsNow } from "../fixtures/accounts.mjs";

export const fakes = [];

export const bridge = accountsBridge;

const expect = (ok, what) => {
  if (!ok) throw new Error(what);
};

export async function run(t) {
  const { page } = t;
  if (t.real) await t.step("the marketplace has the account sections", () => prepareMarket(t));

  await t.step("the plugin page opens with no sections yet", async () => {
    await changeSettings(t, (s) => ({ ...s, steam: { ...(s.steam ?? {}), enabled: true, sections: [] } }));
    await t.openPage("Плагины");
    const root = page.getByRole("region", { name: "Плагины" });
    await root.locator('[data-plugin="steam"]').getByRole("button", { name: "Открыть «Продажа Steam-аккаунтов»" }).click();
    await page.getByRole("heading", { name: "Продажа Steam-аккаунтов" }).waitFor();
    await page.getByText("Добавьте раздел, куда выгружаете аккаунты, и задайте ему название, цену и параметры").waitFor();
    await page.getByText("Быстро добавить:").waitFor();
  });

  await t.step("a quick section opens its template from the real form", async () => {
    const sections = page.getByTestId("steam-sections");
    await sections.getByRole("button", { name: `${STEAM.game} · ${STEAM.name}` }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Шаблон для выгрузки и для новых лотов в этом разделе").waitFor();
    await dialog.getByTestId("steam-section-form").waitFor();
    const ru = dialog.getByLabel("Название RU");
    expect((await ru.inputValue()) === "[{игра} | ]Аккаунт Steam | Полный доступ", `the default title is ${await ru.inputValue()}`);
    expect((await dialog.getByLabel("Название EN").inputValue()) === "[{игра} | ]Steam account | Full access", "the English default title is wrong");
    const saved = (await settingsNow(t)).steam.sections;
    expect(saved.length === 1 && saved[0].nodeId === STEAM.nodeId && saved[0].game === STEAM.game, `the quick section was saved as ${JSON.stringify(saved)}`);
  });

  await t.step("the template is edited, put back and saved", async () => {
    const dialog = page.getByRole("dialog");
    const ru = dialog.getByLabel("Название RU");
    await ru.fill("Аккаунт Steam с играми | {логин}");
    await dialog.getByText("В названии нельзя показывать логин, пароль и почту", { exact: false }).waitFor();
    expect(await dialog.getByRole("button", { name: "Сохранить" }).isDisabled(), "a title with the login could be saved");
    await dialog.getByRole("button", { name: "Как было" }).click();
    expect((await ru.inputValue()) === "[{игра} | ]Аккаунт Steam | Полный доступ", "Как было did not bring the default title back");
    await ru.fill("[{игра} | ]Аккаунт Steam | Полный доступ | Почта в комплекте");
    await dialog.getByLabel("Цена по умолчанию").fill("150");
    await dialog.getByLabel("Тип аккаунта").selectOption("games");
    // A placeholder button adds to the title last written in.
    await dialog.getByLabel("Название EN").focus();
    await dialog.getByRole("button", { name: "{уровень}" }).click();
    expect(
      (await dialog.getByLabel("Название EN").inputValue()) === "[{игра} | ]Steam account | Full access {уровень}",
      "the placeholder did not reach the English title",
    );
    await dialog.getByLabel("Название EN").fill("[{игра} | ]Steam account | Full access");
    await t.shot("template");
    await dialog.getByRole("button", { name: "Сохранить" }).click();
    await page.getByText("Раздел сохранён").first().waitFor();
    await dialog.waitFor({ state: "detached" });
    const [entry] = (await settingsNow(t)).steam.sections;
    expect(entry.titleRu === "[{игра} | ]Аккаунт Steam | Полный доступ | Почта в комплекте" && entry.price === 150, `saved ${JSON.stringify(entry)}`);
    expect(entry.fields["fields[type]"] === "games" && Object.keys(entry.fields).length === 1, `fields saved as ${JSON.stringify(entry.fields)}`);
    const sections = page.getByTestId("steam-sections");
    await sections.getByText("[{игра} | ]Аккаунт Steam | Полный доступ | Почта в комплекте", { exact: false }).waitFor();
    await sections.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await t.shot("sections");
  });

  await t.step("the work switches save the section", async () => {
    const work = page.getByRole("region", { name: "Работа" });
    const toggle = work.getByRole("switch", { name: "Деактивировать после продажи" });
    const before = (await toggle.getAttribute("aria-checked")) === "true";
    expect(before === ((await settingsNow(t)).steam.deactivateAfterSale === true), "the switch does not show the saved value");
    await toggle.click();
    await page.waitForFunction(
      (on) => document.querySelector('[aria-label="Деактивировать после продажи"]')?.getAttribute("aria-checked") === String(on),
      !before,
    );
    await until(async () => (await settingsNow(t)).steam.deactivateAfterSale === !before, "Деактивировать после продажи was not saved");
    await toggle.click();
    await until(async () => (await settingsNow(t)).steam.deactivateAfterSale === before, "the switch was not put back");
  });
}

async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(what);
}
