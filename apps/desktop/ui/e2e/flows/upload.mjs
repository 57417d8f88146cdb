// The account upload from the lots page: 50 pasted lines with one broken, the section's
// template, the check, the lots created with their progress; the same lines again are
// skipped; a file over 5 MB is refused before reading; the lot editor's Steam panel opens
// the dialog on its own section. Passwords never show on the screenshots.
import { STEAM, accountsBridge, changeSettings, prepareMarket } from "../fixtures/accounts.mjs";

export const fakes = [];

export const bridge = accountsBridge;

const expect = (ok, what) => {
  if (!ok) throw new Error(what);
};

const LINES = ["broken-line-without-password", ...Array.from({ length: 49 }, (_, i) => `steamuser${String(i + 1).padStart(2, "0")}:Secr3t-${i + 1}`)];
const TITLE = "Аккаунт Steam | Полный доступ";
const ENTRY = {
  ...STEAM,
  titleRu: "[{игра} | ]Аккаунт Steam | Полный доступ",
  titleEn: "[{игра} | ]Steam account | Full access",
  price: 150,
  fields: { "fields[type]": "games" },
};

async function noPasswords(page) {
  const shown = await page.evaluate(() => document.body.innerText);
  expect(!/Secr3t/.test(shown), "a password is on the screen");
}

async function paste(dialog, text) {
  const area = dialog.getByLabel("Строки с аккаунтами");
  await area.fill(text);
  // The lines hold passwords: once read and left, only their count stays.
  await area.evaluate((el) => el.blur());
}

export async function run(t) {
  const { page } = t;
  const root = page.getByRole("region", { name: "Лоты" });
  const dialog = page.getByRole("dialog", { name: "Выгрузка аккаунтов" });
  const market = t.real ? t.fake("market") : null;
  if (t.real) await t.step("the marketplace has the account sections", () => prepareMarket(t));

  await t.step("the lots page offers the upload while the plugin is on", async () => {
    await changeSettings(t, (s) => ({
      ...s,
      steam: { ...(s.steam ?? {}), enabled: true, delivery: "{логин}:{пароль}", deactivateAfterSale: true, skipKnown: true, sections: [ENTRY] },
    }));
    await t.openPage("Лоты");
    await root.getByRole("button", { name: "Выгрузить аккаунты" }).click();
    await dialog.getByText("Один файл превращается в выключенные лоты с автовыдачей. Описание не заполняется").waitFor();
  });

  await t.step("50 pasted lines with one broken: 49 good, passwords hidden", async () => {
    const area = dialog.getByLabel("Строки с аккаунтами");
    expect(
      (await area.getAttribute("placeholder")) === "логин:пароль или логин:пароль:почта:пароль_почты",
      "the paste area's placeholder is not the Russian one",
    );
    await area.fill(LINES.join("\n"));
    await dialog.getByText("Аккаунтов 50 · годных 49").waitFor();
    // While the seller is still in the lines they stay open, and «Разобрать» is wholly in
    // sight above the pinned footer.
    const parse = await dialog.getByRole("button", { name: "Разобрать" }).boundingBox();
    const foot = await dialog.locator(".dialog-foot").boundingBox();
    expect(parse && foot && parse.y + parse.height <= foot.y, `«Разобрать» reaches under the footer: ${JSON.stringify([parse, foot])}`);
    await area.evaluate((el) => el.blur());
    await dialog.getByText("Аккаунтов 50 · годных 49").waitFor();
    await dialog.getByText("Строки с ошибками: 1. Они не попадут в лоты").waitFor();
    await dialog.getByTestId("upload-pasted").waitFor();
    await noPasswords(page);
    await t.shot("file");
    await dialog.getByRole("button", { name: "Показать пароли" }).click();
    await dialog.getByText("Secr3t-1", { exact: true }).first().waitFor();
    await dialog.getByRole("button", { name: "Скрыть пароли" }).click();
    await noPasswords(page);
  });

  await t.step("the section's template and the check", async () => {
    await dialog.getByRole("button", { name: "Дальше" }).click();
    await dialog.getByText(`${STEAM.game} · ${STEAM.name}`).waitFor();
    expect((await dialog.getByLabel("Название", { exact: true }).inputValue()) === ENTRY.titleRu, "the section's title did not come along");
    // The parameter comes from the section's form with the template's value.
    expect((await dialog.getByLabel("Тип аккаунта", { exact: true }).inputValue()) === "games", "the section's parameter did not come along");
    await dialog.getByTestId("upload-delivery").getByText("steamuser01:••••••").waitFor();
    await noPasswords(page);
    await t.shot("template");
    await dialog.getByRole("button", { name: "Проверить" }).click();
    const check = dialog.getByTestId("upload-check");
    await check.getByText("Выключенными, с автовыдачей и «Деактивировать после продажи»", { exact: false }).waitFor();
    await check.getByText("49 аккаунтов · вам 150", { exact: false }).waitFor();
    await dialog.getByRole("button", { name: "Создать 1 лот" }).waitFor();
    await noPasswords(page);
    await t.shot("check");
  });

  await t.step("the lot is created with its progress and the toast", async () => {
    // The toast may be gone again by the time a screenshot is taken.
    const toastSeen = page.getByText("Выгружено аккаунтов: 49").first().waitFor({ timeout: 30000 });
    let release = () => undefined;
    if (!t.real) t.target.state.accounts.hold = new Promise((r) => (release = r));
    await dialog.getByRole("button", { name: "Создать 1 лот" }).click();
    await dialog.getByTestId("upload-running").waitFor();
    if (!t.real) {
      await dialog.getByText("Создаём лоты: 0 из 1").waitFor();
      await dialog.locator('[role="progressbar"][aria-label="Создание лотов"][aria-valuenow="0"][aria-valuemax="1"]').waitFor();
      await dialog.getByRole("button", { name: "Остановить" }).waitFor();
      await noPasswords(page);
      await t.shot("running");
      t.target.state.accounts.hold = null;
      release();
    }
    await toastSeen;
    await dialog.getByText("Готово: 1").waitFor();
    if (t.real) {
      await noPasswords(page);
      await t.shot("running");
      const saves = (await market.requests())
        .filter((r) => r.method === "POST" && r.path === "/lots/offerSave")
        .map((r) => new URLSearchParams(String(r.body)));
      const created = saves.find((f) => f.get("node_id") === String(STEAM.nodeId) && f.get("fields[summary][ru]") === TITLE);
      expect(created, `no lot reached the marketplace: ${saves.map(String).join(" | ").slice(0, 400)}`);
      const secrets = created.get("secrets").split("\n");
      expect(secrets.length === 49 && secrets[0] === "steamuser01:Secr3t-1", `the lot carries ${secrets.length} lines`);
      expect(
        created.get("auto_delivery") === "on" && created.get("price") === "150" && created.get("deactivate_after_sale") === "on",
        `the lot's form: ${created}`,
      );
      // The section template's parameter, set in the section's real form, reaches the lot.
      expect(created.get("fields[type]") === "games", `the lot's type is ${created.get("fields[type]")}`);
      expect(!created.get("active"), "the lot was created switched on");
    }
    await dialog.getByRole("button", { name: "Готово" }).click();
    await dialog.waitFor({ state: "detached" });
    await root.locator("tbody tr", { hasText: TITLE }).first().waitFor();
  });

  await t.step("the same lines again are skipped as uploaded before", async () => {
    await root.getByRole("button", { name: "Выгрузить аккаунты" }).click();
    await paste(dialog, LINES.join("\n"));
    await dialog.getByText("Аккаунтов 50 · годных 49").waitFor();
    await dialog.getByRole("button", { name: "Дальше" }).click();
    await dialog.getByRole("button", { name: "Проверить" }).click();
    const check = dialog.getByTestId("upload-check");
    await check.getByText("Не попадут в лоты: 49").waitFor();
    await check.getByText("Нечего выгружать", { exact: false }).waitFor();
    expect((await dialog.getByRole("button", { name: /^Создать/ }).count()) === 0, "skipped accounts could still be created");
    await dialog.getByRole("button", { name: "Назад" }).click();
    await dialog.getByRole("button", { name: "Назад" }).click();
  });

  await t.step("a file of 5 MB and 1 byte is refused before reading", async () => {
    await dialog.getByRole("button", { name: "Другой файл" }).click();
    const before = t.real ? null : t.target.state.accounts.plans.length;
    await dialog
      .getByLabel("Файл с аккаунтами")
      .setInputFiles({ name: "accounts.txt", mimeType: "text/plain", buffer: Buffer.alloc(5 * 1024 * 1024 + 1, "a") });
    await dialog.getByTestId("upload-file-error").getByText("Файл больше 5 МБ").waitFor();
    expect((await dialog.getByTestId("upload-counts").count()) === 0, "the refused file was parsed");
    if (!t.real) expect(t.target.state.accounts.plans.length === before, "the refused file reached the plan");
    await dialog.getByRole("button", { name: "Отмена" }).click();
    await dialog.waitFor({ state: "detached" });
    await t.forgotten("Secr3t-49", "a pasted account's password");
  });

  await t.step("the editor's Steam panel opens the dialog on its section", async () => {
    const row = root.locator("tbody tr", { hasText: TITLE }).first();
    await row.getByRole("button", { name: `Редактировать ${TITLE}` }).click();
    const editor = page.getByRole("dialog").first();
    const panel = editor.getByTestId("steam-panel");
    await panel.getByRole("button", { name: "Много аккаунтов из файла" }).click();
    await dialog.getByText("Один файл превращается в выключенные лоты с автовыдачей", { exact: false }).waitFor();
    // Straight from the pasted lines to «Дальше»: the first press goes through.
    await dialog.getByLabel("Строки с аккаунтами").fill("another01:Pw-1\nanother02:Pw-2");
    await dialog.getByText("Аккаунтов 2 · годных 2").waitFor();
    await dialog.getByRole("button", { name: "Дальше" }).click();
    await dialog.getByText(`${STEAM.game} · ${STEAM.name}`).waitFor();
    await dialog.getByRole("button", { name: "Назад" }).click();
    await dialog.getByRole("button", { name: "Отмена" }).click();
    await dialog.waitFor({ state: "detached" });
    await editor.getByRole("button", { name: "Отмена" }).click();
  });
}
