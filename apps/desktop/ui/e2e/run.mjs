// End-to-end run of the interface in headless Chromium (Debian's /usr/bin/chromium through
// playwright-core). Against the fake bridge by default; with --launcher PATH against the
// program's own browser mode. Screenshots go to the artifacts folder.
//
//   node e2e/run.mjs [--launcher build/zuvelo-launcher] [--full] [--artifacts DIR]
import { spawn } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { startFakeBridge } from "./fake-bridge.mjs";

const here = new URL(".", import.meta.url).pathname;
const uiRoot = resolve(here, "..");
const repoRoot = resolve(uiRoot, "../../..");

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const launcher = option("--launcher");
const full = args.includes("--full") || !launcher;
const artifacts = resolve(option("--artifacts") ?? process.env.ZUVELO_UI_ARTIFACTS ?? join(repoRoot, "build/ui-artifacts"));
const browserPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
const STEP_MS = 15000;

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

// Starts the program in browser mode and reads the address it prints.
function startLauncher(path) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(path, ["--browser"], {
      cwd: repoRoot,
      env: { ...process.env, ZUVELO_DATA_DIR: join(artifacts, "data"), ZUVELO_LOCAL_DIR: join(artifacts, "local") },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let text = "";
    const timer = setTimeout(() => reject(new Error("the launcher printed no address within 20 s")), 20000);
    const onData = (chunk) => {
      text += chunk.toString();
      const match = text.match(/Zuvelo Launcher: (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/);
      if (match) {
        clearTimeout(timer);
        resolvePromise({ url: match[1], close: async () => void child.kill("SIGTERM") });
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => reject(new Error(`the launcher exited with ${code}: ${text.slice(-400)}`)));
  });
}

async function main() {
  if (!existsSync(browserPath)) throw new Error(`no Chromium at ${browserPath}`);
  await mkdir(artifacts, { recursive: true });
  const target = launcher
    ? await startLauncher(resolve(repoRoot, launcher))
    : await startFakeBridge({ root: join(uiRoot, "dist") });
  const browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-extensions",
    ],
  });
  const pageErrors = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: "ru-RU" });
    const page = await context.newPage();
    page.setDefaultTimeout(STEP_MS);
    page.on("pageerror", (e) => pageErrors.push(e.message));
    page.on("console", (m) => m.type() === "error" && pageErrors.push(m.text()));

    await step("open the app and reach the gate", async () => {
      await page.goto(target.url);
      await page.locator("[data-screen]").waitFor();
      await page.waitForFunction(() => document.querySelector("[data-screen]")?.getAttribute("data-screen") !== "checking-updates");
      await page.screenshot({ path: join(artifacts, "gate.png") });
    });

    const ready = await page.evaluate(() => performance.getEntriesByName("app_ready")[0]?.startTime ?? null);
    console.log(`page load to app_ready, first load: ${ready === null ? "n/a" : Math.round(ready)} ms`);

    if (full) {
      await step("check and save a proxy", async () => {
        await page.getByRole("heading", { name: "Подключите прокси" }).waitFor();
        await page.getByLabel("Прокси", { exact: true }).fill("185.10.20.30:8000:user:secret");
        await page.getByRole("button", { name: "Проверить" }).click();
        await page.getByText("Отличный").waitFor();
        await page.screenshot({ path: join(artifacts, "gate-proxy-report.png") });
        await page.getByRole("button", { name: "Сохранить и продолжить" }).click();
      });

      await step("sign in by key", async () => {
        await page.getByRole("heading", { name: "Вход в Zuvelo Launcher" }).waitFor();
        await page.getByText("Zuvelo на связи").waitFor();
        await page.screenshot({ path: join(artifacts, "gate-sign-in.png") });
        await page.getByRole("button", { name: "Войти вручную, если окно не открылось" }).click();
        const field = page.getByPlaceholder("Вставьте ключ");
        await field.fill("ABC");
        await page.getByText("Только строчные латинские буквы и цифры").waitFor();
        await field.fill(target.validKey ?? process.env.ZUVELO_E2E_KEY ?? "");
        await page.getByText("Формат верный").waitFor();
        await page.getByRole("button", { name: "Войти", exact: true }).click();
      });

      await step("land on the layout frame", async () => {
        await page.getByRole("navigation", { name: "Разделы" }).waitFor();
        await page.getByRole("button", { name: "Zuvelo Launcher, на главную" }).waitFor();
        const tourButton = page.getByRole("button", { name: "Сам разберусь" });
        await tourButton.waitFor();
        await page.screenshot({ path: join(artifacts, "frame-tour.png") });
        await tourButton.click();
        await page.getByRole("button", { name: /Уведомления/ }).click();
        await page.getByText("Новый заказ #A1B2C3").waitFor();
        await page.screenshot({ path: join(artifacts, "frame-notices.png") });
        await page.keyboard.press("Escape");
        await page.getByRole("button", { name: "Лоты" }).click();
        await page.getByRole("heading", { name: "Лоты" }).waitFor();
        await page.screenshot({ path: join(artifacts, "frame.png") });
      });

      if (target.state) {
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
    }

    await step("load time", async () => {
      // Warm loads of the gate in a fresh tab; the first load above paid for a cold browser.
      const times = [];
      for (let i = 0; i < 3; i++) {
        const tab = await context.newPage();
        await tab.goto(target.url);
        await tab.waitForFunction(() => performance.getEntriesByName("app_ready").length > 0);
        times.push(await tab.evaluate(() => performance.getEntriesByName("app_ready")[0].startTime));
        await tab.close();
      }
      times.sort((a, b) => a - b);
      console.log(`page load to app_ready, warm median of 3: ${Math.round(times[1])} ms`);
    });

    await step("no script errors", async () => {
      // The fake bridge answers unknown commands with "not found"; those are expected.
      const real = pageErrors.filter((e) => !/status of 400/.test(e));
      if (real.length) throw new Error(real.join("; "));
    });
  } finally {
    await browser.close();
    await target.close();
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
for (const line of results) console.log(line);
console.log(`screenshots: ${artifacts}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed || passed === 0 ? 1 : 0);
