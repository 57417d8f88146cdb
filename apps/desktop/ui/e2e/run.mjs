// End-to-end run of the interface in headless Chromium (Debian's /usr/bin/chromium through
// playwright-core): open the app, pass the proxy screen, sign in by key, land on the layout
// frame. Against the fake bridge by default; with --real against the program itself in
// browser mode, with the fake marketplace, the fake program server and a SOCKS5 proxy.
// Then the page flows of e2e/flows/ run one after another on the signed-in app.
// Screenshots go to the artifacts folder (real/ inside it for the program's run).
//
//   node e2e/run.mjs [--real [--launcher build/zuvelo-launcher] [--keep]] [--artifacts DIR]
//                    [--flow settings[,lots]] [--except lots] [--part 2/2]
//
// --part K/N (the fake bridge only): the K-th of N runs side by side, taking every N-th flow
// of the full run's order from the K-th. The first part alone checks the frame itself
// (notices, the secret scan, the tray); the others sign in without counting that as steps
// and keep their own sign-in pictures in part-K/, so the parts together run each step once.
//
// A page flow is e2e/flows/<page>.mjs:
//   export const fakes = ["server"];            fake programs the real run must start
//   export function bridge(state, { emit, fail }) { return { command: (args) => answer } }
//                                               commands the fake bridge adds for the page;
//                                               they answer only while state.<page>Flow is set
//                                               (the runner sets it for the flow, opens a fresh
//                                               frame, and clears it after) and pass other calls
//                                               to the earlier handler they are given
//   export async function run(t) { ... }        the steps; `t` is made by flowKit below
import { mkdir, readFile, readdir, rm } from "node:fs/promises";
import { join, resolve } from "node:path";
import { launchChromium } from "./chromium.mjs";
import { walkKeys } from "./keys.mjs";
import { checkedShot } from "./layout-check.mjs";
import { expectForgotten, secretPlaces } from "./secret-scan.mjs";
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
const only = option("--flow")?.split(",").filter(Boolean);
const except = option("--except")?.split(",").filter(Boolean) ?? [];
const keep = args.includes("--keep");
const [partIndex, parts] = (option("--part") ?? "1/1").split("/").map(Number);
if (!(parts >= 1 && partIndex >= 1 && partIndex <= parts) || (real && parts > 1)) {
  throw new Error(`--part ${option("--part")}: K/N with 1 <= K <= N, for the fake bridge only`);
}
const firstPart = partIndex === 1;
const artifactsRoot = resolve(option("--artifacts") ?? process.env.ZUVELO_UI_ARTIFACTS ?? join(repoRoot, "build/ui-artifacts"));
const artifacts = real ? join(artifactsRoot, "real") : artifactsRoot;
// The sign-in's pictures and the run's failure picture, which parts side by side would
// otherwise write over each other.
const ownShots = firstPart ? artifacts : join(artifacts, `part-${partIndex}`);
const STEP_MS = 15000;
// The program checks a proxy against the marketplace and the server with 15 s limits.
const CHECK_MS = 40000;

// Once the program was restarted, the old page's lost event socket, and the reads pages
// kept polling while it was down, are expected noise.
let restarted = false;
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
    if (process.env.ZUVELO_E2E_VERBOSE) console.error(error);
    throw error;
  }
}

// A part after the first signs in the way the first part's steps do, without counting it:
// a failure still fails the run.
async function uncounted(name, fn) {
  try {
    await fn();
  } catch (error) {
    failed++;
    results.push(`FAIL ${name} (part ${partIndex}/${parts}): ${error?.message?.split("\n")[0] ?? error}`);
    if (process.env.ZUVELO_E2E_VERBOSE) console.error(error);
    throw error;
  }
}

async function loadFlows() {
  const folder = join(here, "flows");
  const names = (await readdir(folder))
    .filter((f) => f.endsWith(".mjs"))
    .map((f) => f.slice(0, -4))
    .sort();
  const unknown = (only ?? []).filter((name) => !names.includes(name));
  if (unknown.length) throw new Error(`no flow ${unknown.join(", ")} in e2e/flows`);
  // Always in the full run's order: flows answer shared commands in that order.
  const chosen = names.filter((name) => (only ?? names).includes(name) && !except.includes(name)).filter((_, i) => i % parts === partIndex - 1);
  return Promise.all(chosen.map(async (name) => ({ name, ...(await import(join(folder, `${name}.mjs`))) })));
}

async function startTarget(flows) {
  if (!real) {
    // Two flows may answer one command: the later one's handler gets the earlier one as its
    // second argument, so it can leave the calls of other flows to it.
    const extra = (state, tools) => {
      const merged = {};
      for (const flow of flows) {
        for (const [name, handler] of Object.entries(flow.bridge?.(state, tools) ?? {})) {
          const earlier = merged[name];
          merged[name] = earlier ? (args) => handler(args, earlier) : handler;
        }
      }
      return merged;
    };
    return startFakeBridge({ root: join(uiRoot, "dist"), extra });
  }
  const paths = backendPaths(
    repoRoot,
    option("--launcher"),
    flows.flatMap((f) => f.fakes ?? []),
  );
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
  await checkedShot(page, join(ownShots, "gate.png"));
}

async function passProxyScreen(page, proxyText, expectVerdict) {
  await page.getByRole("heading", { name: /Подключите прокси|Прокси для нового аккаунта/ }).waitFor();
  await page.getByLabel("Прокси", { exact: true }).fill(proxyText);
  await page.getByRole("button", { name: "Проверить", exact: true }).click();
  const report = page.getByRole("region", { name: "Результат проверки прокси" });
  await report.waitFor({ timeout: CHECK_MS });
  await checkedShot(page, join(ownShots, "gate-proxy-report.png"));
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
  await checkedShot(page, join(ownShots, "gate-sign-in.png"));
  await page.getByRole("button", { name: "Войти вручную, если окно не открылось" }).click();
  const field = page.getByPlaceholder("Вставьте ключ");
  await field.fill("ABC");
  await page.getByText("Только строчные латинские буквы и цифры").waitFor();
  // Tab goes round every control the dialog shows, the closed «Где взять ключ» included.
  const tabs = async (from, want) => {
    await from.focus();
    await walkKeys(
      page,
      want.map((name) => ["Tab", name]),
      "the key dialog",
    );
  };
  await tabs(field, ["Где взять ключ", "Закрыть"]);
  await field.fill(key);
  await page.getByText("Формат верный").waitFor();
  const enter = page.getByRole("button", { name: "Войти", exact: true });
  await tabs(enter, ["Где взять ключ", "Закрыть"]);
  await enter.click();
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
  await checkedShot(page, join(ownShots, "frame-tour.png"));
  await tourButton.click();
  await tourButton.waitFor({ state: "detached" });
  // The tour remembers itself in the origin's storage; a restarted program serves on a new
  // port, where the same seller must not meet it again over a later flow's clicks.
  const seen = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith("tour-seen:")));
  await page.context().addInitScript((keys) => {
    try {
      for (const key of keys) localStorage.setItem(key, "1");
    } catch {
      // about:blank has no storage.
    }
  }, seen);
}

// From a fresh page to the layout frame: the proxy screen when the program asks for one,
// then the key. Used at the start and after a flow restarts the program.
async function signIn(page, target, { firstTime }) {
  await reachGate(page, target.url);
  if (real) {
    // After a restart the program knows the account, but its proxy lived in the run's
    // in-memory credential store: go the new-account way with the same proxy.
    if (await page.getByRole("heading", { name: "В какой аккаунт входим?" }).isVisible()) {
      await page.getByRole("button", { name: /Другой аккаунт/ }).click();
    }
    if (await page.getByRole("heading", { name: /Подключите прокси|Прокси для нового аккаунта/ }).isVisible()) {
      await passProxyScreen(page, target.proxy);
    }
    const frame = page.getByRole("navigation", { name: "Разделы" });
    const signInHeading = page.getByRole("heading", { name: "Вход в Zuvelo Launcher" });
    await frame.or(signInHeading).first().waitFor();
    if (await signInHeading.isVisible()) await signInByKey(page, target.validKey, { expectPing: false });
  } else {
    await passProxyScreen(page, "185.10.20.30:8000:user:secret", firstTime ? "Отличный" : undefined);
    await signInByKey(page, target.validKey, { expectPing: true });
  }
  await page.getByRole("navigation", { name: "Разделы" }).waitFor();
}

// A command sent the way the page sends it, with the page's token (real run: the program).
function pageCommand(page, name, args = {}) {
  return page.evaluate(
    async ([name, args]) => {
      const token = new URLSearchParams(location.hash.slice(1)).get("token");
      const res = await fetch(`/ipc/${name}`, {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      return res.json();
    },
    [name, args],
  );
}

// What a flow's steps get: the page, the target, screenshots named <page>-<step>.png, the
// fakes (real run) or the bridge's state and command log (fake run).
function flowKit(flow, page, target) {
  return {
    page,
    real,
    target,
    name: flow.name,
    step: (name, fn) => step(`${flow.name}: ${name}`, fn),
    // Each shot is taken at both window sizes and fails on a broken layout.
    shot: (name) => checkedShot(page, join(artifacts, `${flow.name}-${name}.png`)),
    // The fake program by name ("server", "market"): scenario(data), requests().
    fake: (name) => {
      const fake = target.fakes?.[name];
      if (!fake) throw new Error(`fake-${name} is not running; name it in the flow's fakes`);
      return fake;
    },
    // Fake run: the bridge's state, and the arguments of every call of one command.
    state: target.state,
    command: (name, args) => pageCommand(page, name, args),
    calls: (command) => (target.state?.requests ?? []).filter((r) => r.name === command).map((r) => r.args),
    // Real run: stop the program, start it on the same folders and sign in again.
    restart: async () => {
      restarted = true;
      await target.restart();
      await signIn(page, target, { firstTime: false });
    },
    // After a secret's dialog closed: fails when the page's text, fields, storage or script
    // heap still hold it.
    forgotten: (secret, what = "the secret") => expectForgotten(page, secret, what),
    openPage: async (label) => {
      await page.getByRole("navigation", { name: "Разделы" }).getByRole("button", { name: label }).click();
    },
  };
}

async function main() {
  await mkdir(ownShots, { recursive: true });
  await rm(join(ownShots, "failure.png"), { force: true });
  const browser = await launchChromium();
  const pageErrors = [];
  let page = null;
  let target = null;
  try {
    const flows = await loadFlows();
    target = await startTarget(flows);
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

    if (!firstPart) {
      await uncounted("open the app and sign in", async () => {
        await reachGate(page, target.url);
        await passProxyScreen(page, "185.10.20.30:8000:user:secret", "Отличный");
        await signInByKey(page, target.validKey, { expectPing: true });
        await landOnFrame(page);
      });
    } else await step("open the app and reach the gate", () => reachGate(page, target.url));

    if (!firstPart) {
      // The first part checks the frame itself.
    } else if (real) {
      await step("check and save the SOCKS5 proxy", () => passProxyScreen(page, target.proxy));
      await step("sign in by key", () => signInByKey(page, target.validKey, { expectPing: false }));
      await step("land on the layout frame", async () => {
        await landOnFrame(page);
        await checkedShot(page, join(artifacts, "frame.png"));
        await expectForgotten(page, target.validKey, "the session key");
      });
    } else {
      await step("check and save a proxy", () => passProxyScreen(page, "185.10.20.30:8000:user:secret", "Отличный"));
      await step("sign in by key", () => signInByKey(page, target.validKey, { expectPing: true }));
      await step("land on the layout frame", async () => {
        await landOnFrame(page);
        await page.getByRole("button", { name: /Уведомления/ }).click();
        await page.getByText("Новый заказ #A1B2C3").waitFor();
        await checkedShot(page, join(artifacts, "frame-notices.png"));
        await page.keyboard.press("Escape");
        await page.getByRole("button", { name: "Лоты" }).click();
        await page.getByRole("heading", { name: "Лоты" }).waitFor();
        await checkedShot(page, join(artifacts, "frame.png"));
        await expectForgotten(page, target.validKey, "the session key");
      });

      // The flows' secret checks prove nothing unless the scan sees what a page keeps.
      await step("the secret scan finds what the page keeps", async () => {
        const planted = "plantedcanary4k8q2w";
        await page.evaluate((secret) => {
          globalThis.__plantedSecret = [secret];
          sessionStorage.setItem("planted", secret);
        }, planted);
        const places = await secretPlaces(page, planted);
        await page.evaluate(() => {
          delete globalThis.__plantedSecret;
          sessionStorage.removeItem("planted");
        });
        if (!places.includes("script heap") || !places.includes("session storage planted")) {
          throw new Error(`the planted secret was found only in: ${places.join(", ") || "nothing"}`);
        }
        const left = await secretPlaces(page, planted);
        if (left.includes("session storage planted")) throw new Error("the planted secret stayed in session storage");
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

    for (const flow of flows) {
      if (typeof flow.run !== "function") throw new Error(`e2e/flows/${flow.name}.mjs exports no run`);
      const failedBefore = failed;
      try {
        // Each flow starts on a fresh frame: the statuses and caches an earlier flow's page
        // kept (and any window it left open) must not answer for this one. Its handlers
        // answer from here on (state.<name>Flow), so the frame's first reads are its own.
        if (!real) target.state[`${flow.name}Flow`] = true;
        await page.goto("about:blank");
        await page.goto(target.url);
        await page.getByRole("navigation", { name: "Разделы" }).waitFor();
        await flow.run(flowKit(flow, page, target));
      } catch (error) {
        // A failed step counted itself; an error between steps fails the flow as well.
        if (failed === failedBefore) {
          failed++;
          results.push(`FAIL ${flow.name}: ${error?.message?.split("\n")[0] ?? error}`);
          if (process.env.ZUVELO_E2E_VERBOSE) console.error(error);
        }
        // The next flow starts from a fresh frame.
        await page.screenshot({ path: join(artifacts, `${flow.name}-failure.png`) }).catch(() => undefined);
        await page.goto(target.url);
        await page
          .getByRole("navigation", { name: "Разделы" })
          .waitFor()
          .catch(() => undefined);
      } finally {
        // A flow's fake-bridge handlers answer while its flag (state.<name>Flow) is set; a
        // flow that failed midway never cleared it.
        if (!real) for (const key of Object.keys(target.state)) if (/Flow$/.test(key)) target.state[key] = false;
      }
    }

    await (firstPart ? step : uncounted)("no script errors", async () => {
      // Refused commands answer 400, which the browser logs; the interface handles them.
      const real = pageErrors.filter(
        (e) => !/status of 400/.test(e) && !(restarted && /WebSocket connection to .* failed|net::ERR_CONNECTION_REFUSED/.test(e)),
      );
      if (real.length) throw new Error(real.join("; "));
    });
  } finally {
    if (failed && page) await page.screenshot({ path: join(ownShots, "failure.png") }).catch(() => undefined);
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
