// The program's own back end for the browser run: the fake marketplace, the fake program
// server, a SOCKS5 proxy (Debian's microsocks) and the program in browser mode pointed at
// them, every one on 127.0.0.1 and with folders of this run only. Nothing leaves the machine.
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { request as httpsRequest } from "node:https";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { createConnection, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { randomBytes } from "node:crypto";

const START_MS = 20000;

// The fake programs a run can start: where each is built, how its address reaches the
// program, and what else it prints. Each prints "base URL", "ca FILE" and "fake-key KEY"
// (the key of its /_fake/ routes); the marketplace also prints the account's "key".
// `args(run)` gives its command line; `run.key` is the account's golden key of this run,
// which the program also hands to its server as the bearer token. The marketplace is its
// own static host too, where the pictures of other sellers' lots come from.
export const FAKE_PROGRAMS = {
  market: {
    build: "tools/fakes/market/fake-market",
    env: "ZUVELO_FAKE_MARKET",
    urlEnv: ["ZUVELO_MARKET_URL", "ZUVELO_STATIC_URL"],
    args: (run) => ["--key", run.key],
  },
  server: { build: "tools/fakes/server/fake-server", env: "ZUVELO_FAKE_SERVER", urlEnv: ["ZUVELO_SERVER_URL"], args: (run) => ["--token", run.key] },
  translate: { build: "tools/fakes/translate/fake-translate", env: "ZUVELO_FAKE_TRANSLATE", urlEnv: ["ZUVELO_TRANSLATE_URL"] },
  steam: {
    build: "tools/fakes/steam/fake-steam",
    env: "ZUVELO_FAKE_STEAM",
    urlEnv: [],
    hostEnv: {
      ZUVELO_CONNECT_TO: ["steamcommunity.com", "community.cloudflare.steamstatic.com", "community.akamai.steamstatic.com", "steamcommunity-a.akamaihd.net"],
    },
  },
  socks5: { build: "tools/fakes/socks5/fake-socks5", env: "ZUVELO_FAKE_SOCKS5", urlEnv: [] },
  fragment: { build: "tools/fakes/fragment/fake-fragment", env: "ZUVELO_FAKE_FRAGMENT", urlEnv: [] },
  topup: { build: "tools/fakes/topup/fake-topup", env: "ZUVELO_FAKE_TOPUP", urlEnv: ["ZUVELO_TOPUP_URL"] },
  goods: { build: "tools/fakes/goods/fake-goods", env: "ZUVELO_FAKE_GOODS", urlEnv: ["ZUVELO_GOODS_URL"], apiPath: "/api/v1" },
  rental: { build: "tools/fakes/rental/fake-rental", env: "ZUVELO_FAKE_RENTAL", urlEnv: ["ZUVELO_RENT_URL"] },
  smm: { build: "tools/fakes/smm/fake-smm", env: "ZUVELO_FAKE_SMM", urlEnv: ["ZUVELO_SMM_URL"], apiPath: "/api/v2" },
  // Reached only through a SOCKS5 proxy that maps "toncenter.com":443 to it.
  toncenter: { build: "tools/fakes/toncenter/fake-toncenter", env: "ZUVELO_FAKE_TONCENTER", urlEnv: [] },
};

// A fake that stands in for outside hosts under their own names: libcurl connect-to entries
// sending each host's port 443 to the fake.
const connectTo = (hosts, base) => hosts.map((host) => `${host}:443:127.0.0.1:${new URL(base).port}`).join(",");

// Sign-in needs these two whatever the flows name.
const ALWAYS = ["market", "server"];

export function backendPaths(repoRoot, launcher, fakes = []) {
  const build = join(repoRoot, "build");
  const paths = {
    launcher: resolve(repoRoot, launcher ?? process.env.ZUVELO_LAUNCHER ?? join(build, "zuvelo-launcher")),
    socks: process.env.ZUVELO_SOCKS_SERVER ?? "/usr/bin/microsocks",
  };
  for (const name of new Set([...ALWAYS, ...fakes])) {
    const fake = FAKE_PROGRAMS[name];
    if (!fake) throw new Error(`no fake program "${name}" (known: ${Object.keys(FAKE_PROGRAMS).join(", ")})`);
    paths[name] = process.env[fake.env] ?? join(build, fake.build);
  }
  return paths;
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
  let text = "";
  const flush = () => writeFile(logFile, log.join("")).catch(() => undefined);
  const started = new Promise((resolveStart, reject) => {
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
  return { child, started, stop, output: () => text };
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
    const fakes = {};
    const run = { key: randomBytes(16).toString("hex") };
    const started = Object.keys(FAKE_PROGRAMS)
      .filter((name) => paths[name])
      .map((name) => {
        const program = startProgram(`fake-${name}`, paths[name], FAKE_PROGRAMS[name].args?.(run) ?? [], {
          pattern: /^fake-key (\S+)$/m,
          logFile: join(logs, `fake-${name}.log`),
        });
        stops.push(program.stop);
        return program.started.then(() => {
          const text = program.output();
          const field = (label) => text.match(new RegExp(`^${label} (\\S+)$`, "m"))?.[1];
          fakes[name] = fakeControl(name, { base: field("base"), ca: field("ca"), key: field("fake-key"), account: field("key"), proxy: field("proxy") });
        });
      });
    await Promise.all(started);

    // Each fake signs with a CA of its own; the program trusts one bundle of all.
    const caFile = join(home, "ca.pem");
    const cas = await Promise.all(Object.values(fakes).map((f) => readFile(f.ca, "utf8")));
    await writeFile(caFile, cas.join("\n"));
    // A fake whose API sits under a path (apiPath) is given to the program with that path.
    const fakeEnv = Object.fromEntries(
      Object.entries(fakes).flatMap(([name, f]) => [
        ...FAKE_PROGRAMS[name].urlEnv.map((env) => [env, f.base + (FAKE_PROGRAMS[name].apiPath ?? "")]),
        ...Object.entries(FAKE_PROGRAMS[name].hostEnv ?? {}).map(([env, hosts]) => [env, connectTo(hosts, f.base)]),
      ]),
    );

    const socks = await startSocks(paths.socks, join(logs, "microsocks.log"));
    stops.push(socks.stop);

    // A home of the run's own with its "Downloads", where the sales export saves its file.
    const downloads = join(home, "home", "Downloads");
    await mkdir(downloads, { recursive: true });

    // The program on this run's folders; started again on the same ones by `restart`.
    let launcher = null;
    const startLauncher = async () => {
      const port = await freePort();
      launcher = startProgram("zuvelo-launcher", paths.launcher, ["--browser", "--port", String(port)], {
        env: {
          ZUVELO_DATA_DIR: join(home, "data"),
          ZUVELO_LOCAL_DIR: join(home, "local"),
          HOME: join(home, "home"),
          XDG_CONFIG_HOME: join(home, "home", ".config"),
          ...fakeEnv,
          ZUVELO_CA_FILE: caFile,
          // The run's entries never reach the user's keyring.
          ZUVELO_SECRET_STORE: "memory",
        },
        pattern: /Zuvelo Launcher: (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+)/,
        logFile: join(logs, "zuvelo-launcher.log"),
      });
      const [, url] = await launcher.started;
      return url;
    };
    stops.push(() => launcher?.stop());
    const url = await startLauncher();
    const restartLauncher = async () => {
      await launcher.stop();
      return startLauncher();
    };
    const target = {
      url,
      validKey: fakes.market.account,
      proxy: socks.proxy,
      marketUrl: fakes.market.base,
      serverUrl: fakes.server.base,
      fakes,
      home,
      downloads,
      close,
      // Stops the program and starts it again on the same folders; the new address is `url`.
      restart: async () => {
        target.url = await restartLauncher();
        return target.url;
      },
    };
    return target;
  } catch (error) {
    await close();
    throw error;
  }
}

// Steering one fake program from the run: its /_fake/ routes over HTTPS with its own CA.
function fakeControl(name, { base, ca, key, account, proxy }) {
  const call = (method, path, body) =>
    new Promise((resolveCall, reject) => {
      const url = new URL(path, base);
      const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
      const options = {
        method,
        headers: { "x-fake-key": key, ...(data ? { "content-type": "application/json", "content-length": data.length } : {}) },
      };
      if (url.protocol === "https:") options.ca = readFileSync(ca, "utf8");
      const request = (url.protocol === "https:" ? httpsRequest : httpRequest)(url, options, (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => {
          const text = Buffer.concat(chunks).toString("utf8");
          if (res.statusCode >= 300) reject(new Error(`fake-${name} ${path}: ${res.statusCode} ${text}`));
          else resolveCall(text ? JSON.parse(text) : null);
        });
      });
      request.on("error", reject);
      request.end(data ?? undefined);
    });
  return {
    name,
    base,
    ca,
    account,
    // A proxy fake's own address (fake-socks5: "socks5h://127.0.0.1:PORT").
    proxy,
    // Loads a flow's data through the fake's own setters.
    scenario: (data) => call("POST", "/_fake/scenario", data),
    // Every request the fake served so far, oldest first: [{method, path, query, body}].
    requests: () => call("GET", "/_fake/requests"),
  };
}
