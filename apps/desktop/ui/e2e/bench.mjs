// Benchmark report of the interface: its size as embedded (Brotli, per file) and the time
// from page load to `app_ready` (the mark the entry module sets when the window's first
// real frame is on screen) in headless Chromium, read against an empty page that sets the
// same mark in the same browser, loaded in turn with the interface so that a busy machine
// weighs on both alike. A report with the goals beside it, never a pass/fail test.
//
//   node e2e/bench.mjs [--loads N] [--real [--launcher build/zuvelo-launcher]] [--profile FILE] [--start-only] [--dist DIR]
//
// By default the page is served by the fake bridge (plain files); with --real by the
// program's own browser mode, from its embedded table. With the fake bridge it also opens
// the lots page on 5,000 lots in 50 sections: the time from the `lots_list` answer to the
// painted list and the long frames while the list scrolls. With --profile it also samples
// the renderer's main thread (the DevTools protocol's profiler) over further warm loads up
// to app_ready and writes the functions with the most self time to FILE.
import { writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join, resolve } from "node:path";
import { bundleSize, kib, pageModuleSize } from "./bundle-size.mjs";
import { launchChromium } from "./chromium.mjs";
import { createState, startFakeBridge } from "./fake-bridge.mjs";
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
const profileFile = option("--profile");
// Only the start: no lots page.
const startOnly = args.includes("--start-only");
// Another build of the interface to serve (the fake bridge only), to weigh a change.
const dist = resolve(option("--dist") ?? join(uiRoot, "dist"));

const CODE_GOAL = 1.5 * 1024 * 1024;
const LOTS_PAINT_GOAL_MS = 200;
// A frame this long is a visible stutter while scrolling.
const LONG_FRAME_MS = 50;
// app_ready at most this much later than the empty page's.
const WARM_GOAL_MS = 150;
const COLD_GOAL_MS = 250;
// The renderer main thread's CPU time until app_ready, warm.
const CPU_GOAL_MS = 100;
const verdict = (ok) => (ok ? "within the goal" : "OVER THE GOAL");
const ms = (n) => `${Math.round(n)} ms`;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((sorted.length - 1) * p + 0.5))];
}
const median = (list, key) =>
  percentile(
    list.map((x) => x[key]).sort((a, b) => a - b),
    0.5,
  );

async function startTarget() {
  if (!real) return startFakeBridge({ root: dist });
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
// the renderer main thread's CPU time up to the mark (which a busy machine inflates less).
// The console report reaches the harness a little after the mark, when the page has already
// gone on with the work it leaves until after its first frame, so the CPU time is read back
// to the mark: the marks carry the main thread's own clock in the trace ("tts"), and a
// second mark set just beside the metrics read gives the distance.
async function timeLoad(context, url, profile = null) {
  const tab = await context.newPage();
  try {
    const cdp = await context.newCDPSession(tab);
    await cdp.send("Performance.enable");
    const events = [];
    cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
    await cdp.send("Tracing.start", { categories: "blink.user_timing", transferMode: "ReportEvents" });
    if (profile) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
      await cdp.send("Profiler.start");
    }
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
    // Both go out at once, so the page's main thread runs them back to back.
    const [, { metrics }] = await Promise.all([
      cdp.send("Runtime.evaluate", { expression: "performance.mark('bench_read')" }),
      cdp.send("Performance.getMetrics"),
    ]);
    const thread = (metrics.find((m) => m.name === "ThreadTime")?.value ?? NaN) * 1000;
    const sampled = profile ? (await cdp.send("Profiler.stop")).profile : null;
    const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
    await cdp.send("Tracing.end");
    await done;
    const read = events.find((e) => e.name === "bench_read" && e.cat === "blink.user_timing");
    const mark = events.find((e) => e.name === "app_ready" && e.cat === "blink.user_timing" && e.pid === read?.pid);
    if (!mark?.tts || !read?.tts) throw new Error(`no app_ready mark in the trace of ${url}`);
    if (sampled) addProfile(profile, sampled, mark.ts);
    return { ready, cpu: thread - (read.tts - mark.tts) / 1000, reportedCpu: thread };
  } finally {
    await tab.close();
  }
}

// Self time per function (name, file, line) and per file up to the mark (the profile's
// clock is the trace's), summed over the sampled loads. The profile's own entries stand for
// what is not script: "(program)" is the browser's work on the main thread (parsing, style,
// layout, paint, compiling scripts), "(idle)" the thread waiting.
function addProfile(sum, profile, until) {
  const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
  const deltas = profile.timeDeltas;
  sum.loads += 1;
  let at = profile.startTime;
  for (let i = 0; i < profile.samples.length; i++) {
    at += deltas[i];
    if (at >= until) break;
    // A sample's time is the gap to the next one.
    const dt = (Math.min(at + (deltas[i + 1] ?? 0), until) - at) / 1000;
    const frame = nodes.get(profile.samples[i]).callFrame;
    const file = frame.url.replace(/^.*\/assets\//, "").replace(/^https?:\/\/[^/]+\//, "") || "";
    const name = `${frame.functionName || "(anonymous)"} ${file ? `${file}:${frame.lineNumber + 1}:${frame.columnNumber + 1}` : ""}`.trim();
    sum.byFunction.set(name, (sum.byFunction.get(name) ?? 0) + dt);
    const bucket = file || frame.functionName;
    sum.byFile.set(bucket, (sum.byFile.get(bucket) ?? 0) + dt);
  }
}

function profileReport(sum, top = 30) {
  const rows = (map) =>
    [...map.entries()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, top)
      .map(([name, t]) => `${(t / sum.loads).toFixed(1).padStart(7)} ms  ${name}`);
  return [
    `Self time per load up to app_ready, mean of ${sum.loads} warm loads (${real ? "the program's browser mode" : "fake bridge"}), load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
    "",
    "By file:",
    ...rows(sum.byFile),
    "",
    `Top ${top} functions:`,
    ...rows(sum.byFunction),
    "",
  ].join("\n");
}

const size = bundleSize(dist);
console.log(`bundle: ${size.files} files`);
console.log(
  `bundle: code (scripts + style sheet, flags apart) ${kib(size.code)} compressed (goal under 1536.0 KiB: ${verdict(size.code < CODE_GOAL)}), ${kib(size.codeRaw)} raw`,
);
console.log(`bundle: first load (entry page, entry module, preloads, style sheet) ${kib(size.firstLoad)} compressed`);
console.log(`bundle: everything with fonts and flags ${kib(size.all)} compressed`);
const lotsModule = pageModuleSize(dist, "LotsPage");
console.log(
  `bundle: lots page module ${kib(lotsModule.own)} compressed (${lotsModule.files.join(", ")}), with the chunks only it loads ${kib(lotsModule.withChunks)}`,
);

const pluginsModule = pageModuleSize(dist, "PluginsPage");
console.log(
  `bundle: plugins page module (the catalogue; each plugin's sections come with its page) ${kib(pluginsModule.own)} compressed, with the chunks only it loads ${kib(pluginsModule.withChunks)}`,
);

// 5,000 lots in 50 sections of 10 games: some off, some with auto-delivery and low stock.
function manyLots() {
  const sections = Array.from({ length: 50 }, (_, s) => ({
    nodeId: 1000 + s,
    gameId: 1 + (s % 10),
    game: `Игра ${1 + (s % 10)}`,
    region: null,
    name: `Раздел ${s + 1}`,
    scanned: true,
    error: null,
  }));
  const lots = Array.from({ length: 5000 }, (_, i) => ({
    id: 100000 + i,
    nodeId: 1000 + Math.floor(i / 100),
    title: `Товар ${i + 1} · ${i % 7 === 0 ? "ёлочный" : "обычный"} набор`,
    server: i % 3 === 0 ? "Европа" : null,
    side: null,
    price: 10 + (i % 900) + (i % 4) / 4,
    currency: "₽",
    amount: i % 5 === 0 ? 2 : 40,
    auto: i % 2 === 0,
    active: i % 9 !== 0,
  }));
  return { sections, lots, fetchedAt: Math.floor(Date.now() / 1000), fullAt: Math.floor(Date.now() / 1000) };
}

// In the page: the moment the `lots_list` answer is read, then the first frame painted
// after the list's rows are in the document (a task after the next animation frame).
const WATCH_LOTS = `(() => {
  const original = window.fetch;
  window.fetch = async function (input, init) {
    const answer = await original.call(this, input, init);
    if (String(input?.url ?? input).endsWith("/ipc/lots_list")) {
      await answer.clone().arrayBuffer();
      const at = performance.now();
      const painted = () => requestAnimationFrame(() => setTimeout(() => console.debug("bench:lots_painted:" + (performance.now() - at))));
      const rows = () => document.querySelector(".lots-table tbody tr .lot-title");
      if (rows()) painted();
      else {
        const watch = new MutationObserver(() => {
          if (!rows()) return;
          watch.disconnect();
          painted();
        });
        watch.observe(document.body, { childList: true, subtree: true });
      }
    }
    return answer;
  };
})();`;

// The durations of the frames while the page area scrolls through the list, 600 px a frame.
const SCROLL_FRAMES = `new Promise((resolve) => {
  const box = document.querySelector(".content");
  const frames = [];
  let last = performance.now();
  const tick = (now) => {
    frames.push(now - last);
    last = now;
    box.scrollTop += 600;
    if (frames.length < 240 && box.scrollTop + box.clientHeight < box.scrollHeight) requestAnimationFrame(tick);
    else resolve({ frames: frames.slice(1), rows: document.querySelectorAll(".lots-table tbody tr .lot-title").length });
  };
  requestAnimationFrame(tick);
})`;

async function benchLots(browser) {
  const RUNS = 5;
  const state = createState();
  state.proxy = "185.10.20.30:8000:user:secret";
  state.signedIn = true;
  const view = manyLots();
  const bridge = await startFakeBridge({
    root: dist,
    state,
    extra: () => ({
      lots_cached: () => null,
      lots_list: () => view,
      lots_held: () => [],
      lots_visibility: () => ({ hidden: false }),
    }),
  });
  try {
    const paints = [];
    let scroll = null;
    for (let run = 0; run < RUNS; run++) {
      const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, locale: "ru-RU" });
      await context.addInitScript(WATCH_LOTS);
      const tab = await context.newPage();
      try {
        const painted = new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error("the lots list was not painted within 20 s")), 20000);
          tab.on("console", (message) => {
            const found = /^bench:lots_painted:(.+)$/.exec(message.text());
            if (!found) return;
            clearTimeout(timer);
            resolve(Number(found[1]));
          });
        });
        await tab.goto(bridge.url);
        await tab.getByRole("navigation", { name: "Разделы" }).getByRole("button", { name: "Лоты" }).click();
        paints.push(await painted);
        if (run === RUNS - 1) scroll = await tab.evaluate(SCROLL_FRAMES);
      } finally {
        await context.close();
      }
    }
    const sorted = [...paints].sort((a, b) => a - b);
    const paint = percentile(sorted, 0.5);
    console.log(
      `lots page, 5000 lots in 50 sections: lots_list answer to the painted list median ${ms(paint)} (goal under ${LOTS_PAINT_GOAL_MS} ms: ${verdict(paint < LOTS_PAINT_GOAL_MS)}), max ${ms(sorted.at(-1))} over ${RUNS} loads`,
    );
    const frames = [...scroll.frames].sort((a, b) => a - b);
    const long = frames.filter((f) => f > LONG_FRAME_MS).length;
    console.log(
      `lots page scrolling: ${frames.length} frames, ${long} longer than ${LONG_FRAME_MS} ms, median ${ms(percentile(frames, 0.5))}, p95 ${ms(percentile(frames, 0.95))}, max ${ms(frames.at(-1))}; ${scroll.rows} rows drawn at the end`,
    );
  } finally {
    await bridge.close();
  }
}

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
  const cold = { ready: median(colds, "ready"), cpu: median(colds, "cpu"), reportedCpu: median(colds, "reportedCpu") };
  const blankCold = { ready: median(blankColds, "ready"), cpu: median(blankColds, "cpu") };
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
  const warmCpu = median(warm, "cpu");
  const blankCpu = median(blank, "cpu");
  const place = `load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`;
  console.log(
    `app_ready (${real ? "the program's browser mode" : "fake bridge"}): cold (median of ${COLD_RUNS} fresh browsers) ${ms(cold.ready)}; warm over ${loads} loads: median ${ms(readyMedian)}, p90 ${ms(percentile(times, 0.9))}, max ${ms(times[times.length - 1])}`,
  );
  console.log(`app_ready of an empty page in the same browser (the machine's own cost): cold ${ms(blankCold.ready)}, warm median ${ms(blankMedian)}; ${place}`);
  console.log(
    `app_ready after the empty page's: warm ${ms(warmOver)} (goal at most ${WARM_GOAL_MS} ms: ${verdict(warmOver <= WARM_GOAL_MS)}), cold ${ms(coldOver)} (goal at most ${COLD_GOAL_MS} ms: ${verdict(coldOver <= COLD_GOAL_MS)}); ratio warm ${(readyMedian / blankMedian).toFixed(2)}x, cold ${(cold.ready / blankCold.ready).toFixed(2)}x the empty page`,
  );
  console.log(
    `app_ready, renderer main thread CPU until the mark: warm median ${ms(warmCpu)} (goal at most ${CPU_GOAL_MS} ms: ${verdict(warmCpu <= CPU_GOAL_MS)}), cold ${ms(cold.cpu)}; the empty page's warm ${ms(blankCpu)}, cold ${ms(blankCold.cpu)}; the interface's own warm ${ms(warmCpu - blankCpu)}, cold ${ms(cold.cpu - blankCold.cpu)}`,
  );
  console.log(
    `app_ready, the same CPU when the report arrives (with the work left until after the first frame): warm median ${ms(median(warm, "reportedCpu"))}, cold ${ms(cold.reportedCpu)}`,
  );
  if (profileFile) {
    const sum = { loads: 0, byFunction: new Map(), byFile: new Map() };
    for (let i = 0; i < loads; i++) await timeLoad(context, target.url, sum);
    writeFileSync(profileFile, profileReport(sum));
    console.log(`profile of ${loads} warm loads up to app_ready written to ${profileFile}`);
  }
  if (!real && !startOnly) await benchLots(browser);
} finally {
  await browser.close();
  await target?.close();
}
