// The program's own back end for the browser run: the fake marketplace, the fake program
// server, a SOCKS5 proxy (Debian's microsocks) and the program in browser mode pointed at
// them, every one on 127.0.0.1 and with folders of this run only. Nothing leaves the machine.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createConnection, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { randomBytes } from "node:crypto";

const START_MS = 20000;

export function backendPaths(repoRoot, launcher) {
  const build = join(repoRoot, "build");
  return {
    launcher: resolve(repoRoot, launcher ?? process.env.ZUVELO_LAUNCHER ?? join(build, "zuvelo-launcher")),
    market: process.env.ZUVELO_FAKE_MARKET ?? join(build, "tools/fakes/market/fake-market"),
    server: process.env.ZUVELO_FAKE_SERVER ?? join(build, "tools/fakes/server/fake-server"),
    socks: process.env.ZUVELO_SOCKS_SERVER ?? "/usr/bin/microsocks",
  };
}

// What is missing to run against the back end; empty when everything is there.
export function missingPieces(paths) {
  return Object.entries(paths)
    .filter(([, path]) => !existsSync(path))
    .map(([name, path]) => `${name} (${path})`);
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolvePort(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolveAccepts) => {
    const socket = createConnection({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolveAccepts(true);
    });
    socket.once("error", () => resolveAccepts(false));
  });
}

// Starts a program and waits until its output matches `pattern`; the match is the answer.
// Everything it prints goes to `logFile` too, for the report of a failed run.
function startProgram(name, path, args, { env, pattern, logFile }) {
  const child = spawn(path, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  const log = [];
  const flush = () => writeFile(logFile, log.join("")).catch(() => undefined);
  const started = new Promise((resolveStart, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`${name} printed nothing usable within ${START_MS / 1000} s: ${text.slice(-400)}`)), START_MS);
    const onData = (chunk) => {
      const piece = chunk.toString();
      log.push(piece);
      text += piece;
      const match = pattern ? text.match(pattern) : null;
      if (match) {
        clearTimeout(timer);
        resolveStart(match);
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      flush();
      reject(new Error(`${name} exited (${signal ?? code}): ${text.slice(-400)}`));
    });
  });
  // A rejection after the start is reported by the run, not as an unhandled one.
  started.catch(() => undefined);
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const gone = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await gone;
      clearTimeout(timer);
    }
    await flush();
  };
  return { child, started, stop };
}

async function startSocks(path, logFile) {
  const port = await freePort();
  const user = "zl" + randomBytes(3).toString("hex");
  const password = randomBytes(6).toString("hex");
  const program = startProgram("microsocks", path, ["-i", "127.0.0.1", "-p", String(port), "-u", user, "-P", password], { logFile });
  const until = Date.now() + START_MS;
  while (!(await accepts(port))) {
    if (program.child.exitCode !== null) throw new Error(`microsocks exited with ${program.child.exitCode}`);
    if (Date.now() > until) throw new Error("microsocks does not accept connections");
    await new Promise((r) => setTimeout(r, 50));
  }
  // A bare "host:port:login:password" means HTTP to the program; this one speaks SOCKS5.
  return { proxy: `socks5://${user}:${password}@127.0.0.1:${port}`, stop: program.stop };
}

// Starts everything; `close` stops it all and removes the run's folders unless `keep`.
export async function startRealBackend({ paths, artifacts, keep = false }) {
  const logs = join(artifacts, "backend");
  await mkdir(logs, { recursive: true });
  const home = await mkdtemp(join(tmpdir(), "zuvelo-ui-e2e-"));
  const stops = [];
  const close = async () => {
    for (const stop of stops.reverse()) await stop().catch(() => undefined);
    if (!keep) await rm(home, { recursive: true, force: true });
  };
  try {
    const market = startProgram("fake-market", paths.market, [], {
      pattern: /base (\S+)\s+ca (\S+)\s+key (\S+)/,
      logFile: join(logs, "fake-market.log"),
    });
    stops.push(market.stop);
    const server = startProgram("fake-server", paths.server, [], {
      pattern: /base (\S+)\s+ca (\S+)\s+token (\S+)/,
      logFile: join(logs, "fake-server.log"),
    });
    stops.push(server.stop);
    const [, marketUrl, marketCa, key] = await market.started;
    const [, serverUrl, serverCa] = await server.started;

    // Each fake signs with a CA of its own; the program trusts one bundle of both.
    const caFile = join(home, "ca.pem");
    await writeFile(caFile, (await readFile(marketCa, "utf8")) + "\n" + (await readFile(serverCa, "utf8")));

    const socks = await startSocks(paths.socks, join(logs, "microsocks.log"));
    stops.push(socks.stop);

    const port = await freePort();
    const launcher = startProgram("zuvelo-launcher", paths.launcher, ["--browser", "--port", String(port)], {
      env: {
        ZUVELO_DATA_DIR: join(home, "data"),
        ZUVELO_LOCAL_DIR: join(home, "local"),
        ZUVELO_MARKET_URL: marketUrl,
        ZUVELO_SERVER_URL: serverUrl,
        ZUVELO_CA_FILE: caFile,
        // The run's entries never reach the user's keyring.
        ZUVELO_SECRET_STORE: "memory",
      },
      pattern: /Zuvelo Launcher: (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/,
      logFile: join(logs, "zuvelo-launcher.log"),
    });
    stops.push(launcher.stop);
    const [, url] = await launcher.started;
    return { url, validKey: key, proxy: socks.proxy, marketUrl, serverUrl, home, close };
  } catch (error) {
    await close();
    throw error;
  }
}
