// Benchmark report of the interface: its size as embedded (Brotli, per file) and the time
// from page load to `app_ready` (the mark the entry module sets when the window's first
// real frame is on screen) in headless Chromium, read against an empty page that sets the
// same mark in the same browser, loaded in turn with the interface so that a busy machine
// weighs on both alike. A report with the goals beside it, never a pass/fail test.
//
//   node e2e/bench.mjs [--loads N] [--real [--launcher build/zuvelo-launcher]]
//
// By default the page is served by the fake bridge (plain files); with --real by the
// program's own browser mode, from its embedded table.
import { cpus, loadavg } from "node:os";
import { join, resolve } from "node:path";
import { bundleSize, kib } from "./bundle-size.mjs";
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
const loads = Math.max(3, Number(option("--loads") ?? 15));
const real = args.includes("--real");

const CODE_GOAL = 1.5 * 1024 * 1024;
// app_ready at most this much later than the empty page's.
const WARM_GOAL_MS = 250;
const COLD_GOAL_MS = 400;
const verdict = (ok) => (ok ? "within the goal" : "OVER THE GOAL");
const ms = (n) => `${Math.round(n)} ms`;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length - 1) * p + 0.5))];
}
const median = (list, key) => percentile(list.map((x) => x[key]).sort((a, b) => a - b), 0.5);

async function startTarget() {
  if (!real) return startFakeBridge({ root: join(uiRoot, "dist") });
  const paths = backendPaths(repoRoot, option("--launcher"));
  const missing = missingPieces(paths);
  if (missing.length) throw new Error(`missing: ${missing.join(", ")}`);
  return startRealBackend({ paths, artifacts: join(repoRoot, "build/ui-artifacts/bench") });
}

// An empty page that sets the same mark two frames after it starts: what the browser and
// the machine cost alone, to read the interface's number against.
const BLANK =
  "data:text/html,<!doctype html><p>blank</p><script>requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('app_ready')))</script>";

// The page itself reports its app_ready mark on the console: waiting for it with a polling
// function would run the harness's own script on the page's main thread while it loads,
// which delays a page that takes longer than the empty one.
const REPORT_MARK = `new PerformanceObserver((list) => {
  for (const e of list.getEntries()) if (e.name === "app_ready") console.debug("bench:app_ready:" + e.startTime);
}).observe({ type: "mark", buffered: true });`;

async function newContext(browser) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: "ru-RU" });
  await context.addInitScript(REPORT_MARK);
  return context;
}

// One load in a fresh tab: the time of the app_ready mark from the navigation's start, and
// the renderer main thread's CPU time until it was reported (which a busy machine inflates
// less).
async function timeLoad(context, url) {
  const tab = await context.newPage();
  try {
    const cdp = await context.newCDPSession(tab);
    await cdp.send("Performance.enable");
    const reported = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no app_ready from ${url} within 15 s`)), 15000);
      tab.on("console", (message) => {
        const found = /^bench:app_ready:(.+)$/.exec(message.text());
        if (!found) return;
        clearTimeout(timer);
        resolve(Number(found[1]));
      });
    });
    await tab.goto(url);
    const ready = await reported;
    const { metrics } = await cdp.send("Performance.getMetrics");
    const thread = metrics.find((m) => m.name === "ThreadTime")?.value ?? NaN;
    return { ready, cpu: thread * 1000 };
  } finally {
    await tab.close();
  }
}

const size = bundleSize(join(uiRoot, "dist"));
console.log(`bundle: ${size.files} files`);
console.log(
  `bundle: code (scripts + style sheet, flags apart) ${kib(size.code)} compressed (goal under 1536.0 KiB: ${verdict(size.code < CODE_GOAL)}), ${kib(size.codeRaw)} raw`,
);
console.log(`bundle: first load (entry page, entry module, preloads, style sheet) ${kib(size.firstLoad)} compressed`);
console.log(`bundle: everything with fonts and flags ${kib(size.all)} compressed`);

// The first load in a browser of its own: a cold browser and an empty cache.
async function coldLoad(url) {
  const fresh = await launchChromium();
  try {
    return await timeLoad(await newContext(fresh), url);
  } finally {
    await fresh.close();
  }
}

const COLD_RUNS = 3;
const browser = await launchChromium();
let target = null;
try {
  target = await startTarget();
  const colds = [];
  const blankColds = [];
  for (let i = 0; i < COLD_RUNS; i++) {
    blankColds.push(await coldLoad(BLANK));
    colds.push(await coldLoad(target.url));
  }
  const cold = { ready: median(colds, "ready"), cpu: median(colds, "cpu") };
  const blankCold = { ready: median(blankColds, "ready") };
  const context = await newContext(browser);
  await timeLoad(context, target.url);
  const warm = [];
  const blank = [];
  for (let i = 0; i < loads; i++) {
    blank.push(await timeLoad(context, BLANK));
    warm.push(await timeLoad(context, target.url));
  }
  const times = warm.map((x) => x.ready).sort((a, b) => a - b);
  const readyMedian = percentile(times, 0.5);
  const blankMedian = median(blank, "ready");
  const warmOver = readyMedian - blankMedian;
  const coldOver = cold.ready - blankCold.ready;
  console.log(
    `app_ready (${real ? "the program's browser mode" : "fake bridge"}): cold (median of ${COLD_RUNS} fresh browsers) ${ms(cold.ready)}; warm over ${loads} loads: median ${ms(readyMedian)}, p90 ${ms(percentile(times, 0.9))}, max ${ms(times[times.length - 1])}`,
  );
  console.log(
    `app_ready of an empty page in the same browser (the machine's own cost): cold ${ms(blankCold.ready)}, warm median ${ms(blankMedian)}, CPU ${ms(median(blank, "cpu"))}; load average now ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
  );
  console.log(
    `app_ready after the empty page's: warm ${ms(warmOver)} (goal under ${WARM_GOAL_MS} ms: ${verdict(warmOver < WARM_GOAL_MS)}), cold ${ms(coldOver)} (goal under ${COLD_GOAL_MS} ms: ${verdict(coldOver < COLD_GOAL_MS)})`,
  );
  console.log(`app_ready, renderer main thread CPU until then: cold ${ms(cold.cpu)}, warm median ${ms(median(warm, "cpu"))}`);
} finally {
  await browser.close();
  await target?.close();
}
