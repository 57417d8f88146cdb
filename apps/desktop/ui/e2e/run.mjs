// End-to-end run of the interface in headless Chromium (Debian's /usr/bin/chromium through
// playwright-core): open the app, pass the proxy screen, sign in by key, land on the layout
// frame. Against the fake bridge by default; with --real against the program itself in
// browser mode, with the fake marketplace, the fake program server and a SOCKS5 proxy.
// Screenshots go to the artifacts folder (real/ inside it for the program's run).
//
//   node e2e/run.mjs [--real [--launcher build/zuvelo-launcher] [--keep]] [--artifacts DIR]
import { mkdir, readFile, rm } from "node:fs/promises";
import { join, resolve } from "node:path";
import { launchChromium } from "./chromium.mjs";
import { startFakeBridge } from "./fake-bridge.mjs";
import { backendPaths, missingPieces, startRealBackend } from "./real-backend.mjs";

const here = new URL(".", import.meta.url).pathname;
const uiRoot = resolve(here, "..");
const repoRoot = resolve(uiRoot, "../../..");

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const real = args.includes("--real");
const keep = args.includes("--keep");
const artifactsRoot = resolve(option("--artifacts") ?? process.env.ZUVELO_UI_ARTIFACTS ?? join(repoRoot, "build/ui-artifacts"));
const artifacts = real ? join(artifactsRoot, "real") : artifactsRoot;
const STEP_MS = 15000;
// The program checks a proxy against the marketplace and the server with 15 s limits.
const CHECK_MS = 40000;

let passed = 0;
let failed = 0;
const results = [];

async function step(name, fn) {
  const started = Date.now();
  try {
    await fn();
    passed++;
    results.push(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failed++;
    results.push(`FAIL ${name}: ${error?.message?.split("\n")[0] ?? error}`);
    throw error;
  }
}

async function startTarget() {
  if (!real) return startFakeBridge({ root: join(uiRoot, "dist") });
  const paths = backendPaths(repoRoot, option("--launcher"));
  const missing = missingPieces(paths);
  if (missing.length) throw new Error(`missing: ${missing.join(", ")}`);
  return startRealBackend({ paths, artifacts, keep });
}

// The first screen after the update check, whatever the back end is.
async function reachGate(page, url) {
  await page.goto(url);
  await page.locator("[data-screen]").waitFor();
  await page.waitForFunction(
    () => {
      const screen = document.querySelector("[data-screen]")?.getAttribute("data-screen");
      return screen && screen !== "checking-updates" && screen !== "checking-session";
    },
    null,
    { timeout: STEP_MS },
  );
  await page.screenshot({ path: join(artifacts, "gate.png") });
}

async function passProxyScreen(page, proxyText, expectVerdict) {
  await page.getByRole("heading", { name: "Подключите прокси" }).waitFor();
  await page.getByLabel("Прокси", { exact: true }).fill(proxyText);
  await page.getByRole("button", { name: "Проверить", exact: true }).click();
  const report = page.getByRole("region", { name: "Результат проверки прокси" });
  await report.waitFor({ timeout: CHECK_MS });
  await page.screenshot({ path: join(artifacts, "gate-proxy-report.png") });
  const verdict = (await report.locator(".verdict > span").first().textContent())?.trim();
  if (expectVerdict && verdict !== expectVerdict) throw new Error(`verdict "${verdict}", expected "${expectVerdict}"`);
  const save = page.getByRole("button", { name: "Сохранить и продолжить" });
  if (await save.isDisabled()) {
    const findings = (await report.locator("li").allTextContents()).join("; ");
    throw new Error(`the proxy cannot be saved: verdict "${verdict}"; ${findings}`);
  }
  await save.click();
}

async function signInByKey(page, key, { expectPing }) {
  await page.getByRole("heading", { name: "Вход в Zuvelo Launcher" }).waitFor();
  if (expectPing) await page.getByText("Zuvelo на связи").waitFor();
  await page.screenshot({ path: join(artifacts, "gate-sign-in.png") });
  await page.getByRole("button", { name: "Войти вручную, если окно не открылось" }).click();
  const field = page.getByPlaceholder("Вставьте ключ");
  await field.fill("ABC");
  await page.getByText("Только строчные латинские буквы и цифры").waitFor();
  await field.fill(key);
  await page.getByText("Формат верный").waitFor();
  await page.getByRole("button", { name: "Войти", exact: true }).click();
  // Either the dialog closes on the way to the frame or it says why the key was refused.
  const dialog = page.getByRole("dialog");
  const refusal = dialog.locator(".error-text");
  const closed = dialog.waitFor({ state: "detached" }).then(() => "closed");
  const refused = refusal.waitFor().then(() => "refused");
  // The loser times out later; its rejection is not the run's.
  closed.catch(() => undefined);
  refused.catch(() => undefined);
  if ((await Promise.race([closed, refused])) === "refused") {
    throw new Error(`the key was refused: ${await refusal.textContent()}`);
  }
}

async function landOnFrame(page) {
  await page.getByRole("navigation", { name: "Разделы" }).waitFor();
  await page.getByRole("button", { name: "Zuvelo Launcher, на главную" }).waitFor();
  // A fresh browser has not seen the welcome tour.
  const tourButton = page.getByRole("button", { name: "Сам разберусь" });
  await tourButton.waitFor();
  await page.screenshot({ path: join(artifacts, "frame-tour.png") });
  await tourButton.click();
  await tourButton.waitFor({ state: "detached" });
}

async function main() {
  await mkdir(artifacts, { recursive: true });
  await rm(join(artifacts, "failure.png"), { force: true });
  const browser = await launchChromium();
  const pageErrors = [];
  let page = null;
  let target = null;
  try {
    target = await startTarget();
    const context = await browser.newContext({
      viewport: { width: 1200, height: 800 },
      locale: "ru-RU",
      // The profile's avatar comes from the fake marketplace, whose test CA the browser
      // does not know.
      ignoreHTTPSErrors: real,
    });
    page = await context.newPage();
    page.setDefaultTimeout(STEP_MS);
    page.on("pageerror", (e) => pageErrors.push(e.message));
    page.on("console", (m) => m.type() === "error" && pageErrors.push(m.text()));

    await step("open the app and reach the gate", () => reachGate(page, target.url));

    if (real) {
      await step("check and save the SOCKS5 proxy", () => passProxyScreen(page, target.proxy));
      await step("sign in by key", () => signInByKey(page, target.validKey, { expectPing: false }));
      await step("land on the layout frame", async () => {
        await landOnFrame(page);
        await page.screenshot({ path: join(artifacts, "frame.png") });
      });
    } else {
      await step("check and save a proxy", () => passProxyScreen(page, "185.10.20.30:8000:user:secret", "Отличный"));
      await step("sign in by key", () => signInByKey(page, target.validKey, { expectPing: true }));
      await step("land on the layout frame", async () => {
        await landOnFrame(page);
        await page.getByRole("button", { name: /Уведомления/ }).click();
        await page.getByText("Новый заказ #A1B2C3").waitFor();
        await page.screenshot({ path: join(artifacts, "frame-notices.png") });
        await page.keyboard.press("Escape");
        await page.getByRole("button", { name: "Лоты" }).click();
        await page.getByRole("heading", { name: "Лоты" }).waitFor();
        await page.screenshot({ path: join(artifacts, "frame.png") });
      });

      await step("tray popup", async () => {
        const tray = await context.newPage();
        tray.on("pageerror", (e) => pageErrors.push(e.message));
        await tray.setViewportSize({ width: 300, height: 360 });
        await tray.goto(target.url + "&label=tray");
        await tray.getByText("Ждут выполнения").waitFor();
        await tray.getByRole("switch", { name: "Ответы на отзывы" }).click();
        await tray.waitForFunction(() => document.querySelector('[aria-label="Ответы на отзывы"]')?.getAttribute("aria-checked") === "true");
        await tray.screenshot({ path: join(artifacts, "tray.png") });
        if (target.state.settings.reviews?.enabled !== true) throw new Error("the switch was not saved");
      });
    }

    await step("no script errors", async () => {
      // Refused commands answer 400, which the browser logs; the interface handles them.
      const real = pageErrors.filter((e) => !/status of 400/.test(e));
      if (real.length) throw new Error(real.join("; "));
    });
  } finally {
    if (failed && page) await page.screenshot({ path: join(artifacts, "failure.png") }).catch(() => undefined);
    await browser.close();
    await target?.close();
  }
}

try {
  await main();
} catch (error) {
  // A failing step counted itself; anything else failed before the steps could run.
  if (!results.some((line) => line.startsWith("FAIL"))) {
    failed++;
    results.push(`FAIL setting up: ${error?.message ?? error}`);
  }
}
if (real && failed) {
  // What the program said is the quickest way to the cause.
  const log = await readFile(join(artifacts, "backend/zuvelo-launcher.log"), "utf8").catch(() => "");
  if (log) console.log(`--- the program's last output\n${log.split("\n").slice(-25).join("\n")}\n---`);
}
for (const line of results) console.log(line);
console.log(`screenshots: ${artifacts}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed || passed === 0 ? 1 : 0);
