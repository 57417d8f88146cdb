// A stand-in for the program's browser-mode bridge: serves the built interface and answers
// the commands the gate and the frame need with canned data, on 127.0.0.1 only. It speaks the
// same protocol as the program: POST /ipc/<command> with a bearer token, events over a
// WebSocket at /events?token=.
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { randomBytes } from "node:crypto";
import { WebSocketServer } from "ws";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".webp": "image/webp",
};

// The program's release policy, with the bridge's own origin for commands and events.
const CSP = [
  "base-uri 'self'",
  "connect-src 'self'",
  "default-src 'self'",
  "font-src 'self' data:",
  "form-action 'none'",
  "frame-src 'none'",
  "img-src 'self' data: blob:",
  "object-src 'none'",
  "script-src 'self'",
  "style-src 'self' 'unsafe-inline'",
].join("; ");

const PROFILE = {
  id: 4242,
  username: "demo_seller",
  avatarUrl: null,
  balance: "12 480 ₽",
  currency: "₽",
  activeSales: 3,
  activePurchases: 0,
  unreadChats: 2,
};

const VALID_KEY = "0123456789abcdef0123456789abcdef";

// Answers the back end's tests pin down as files: the fake answers with them, so the shapes
// the interface sees cannot drift from the program's.
const GOLDEN = new URL("../../../../libs/autopilot/tests/data/", import.meta.url);
export function golden(name) {
  return JSON.parse(readFileSync(new URL(name, GOLDEN), "utf8"));
}

export function createState() {
  const settings = golden("default-settings.json");
  Object.assign(settings.general, { autostart: true, startMinimized: false, keepOnline: true });
  settings.raise.enabled = true;
  return {
    proxy: null,
    signedIn: false,
    settings,
    notices: [
      {
        id: 1,
        at: Math.floor(Date.now() / 1000) - 120,
        kind: "order",
        title: "Новый заказ #A1B2C3",
        body: "Steam ключ\n499 ₽",
        link: "orders/A1B2C3/",
        read: false,
      },
      { id: 2, at: Math.floor(Date.now() / 1000) - 86400, kind: "withdraw", title: "Вывод отправлен", body: "5 000 ₽ на карту", link: null, read: true },
    ],
    appReadyAt: null,
    calls: [],
    // Every command with its arguments, oldest first.
    requests: [],
  };
}

function egressStatus(state) {
  return {
    mode: state.proxy ? "proxy" : "none",
    required: !state.proxy,
    member: false,
    label: state.proxy ? "185.10.20.30:8000" : null,
    last: null,
    latency: state.proxy ? 140 : null,
    state: state.proxy ? "ok" : null,
    note: null,
    checkedAt: state.proxy ? Math.floor(Date.now() / 1000) : null,
    signedIn: state.signedIn,
    owner: null,
    accounts: [],
  };
}

export function fail(kind, message) {
  const error = new Error(message);
  error.appError = { kind, message };
  throw error;
}

function handlers(state, emit) {
  return {
    app_ready: () => {
      state.appReadyAt ??= Date.now();
      return null;
    },
    "plugin:app|version": () => "0.1.87",
    updates_startup: () => null,
    updates_status: () => ({ enabled: true, current: "0.1.87", available: null, checking: false, installing: false, checkedAt: null, error: null }),
    settings_get: () => state.settings,
    settings_save: ({ settings }) => {
      state.settings = settings;
      emit("settings-updated", settings);
      return settings;
    },
    egress_status: () => egressStatus(state),
    egress_check: ({ proxy }) => {
      if (!/^\d+\.\d+\.\d+\.\d+:\d+/.test(proxy)) fail("invalid", "Неверный адрес прокси");
      return {
        ok: true,
        error: null,
        latency: 140,
        homeIp: "203.0.113.5",
        zuvelo: 200,
        zuveloError: null,
        inspect: {
          ip: "185.10.20.30",
          server: false,
          taken: false,
          ownerId: null,
          ownerName: null,
          reputation: { country: "RU", network: "residential", risk: 8, devices: 1, flags: { proxy: false, vpn: false, tor: false, compromised: false } },
        },
      };
    },
    egress_save: ({ proxy }) => {
      state.proxy = proxy;
      emit("egress-changed", egressStatus(state));
      return egressStatus(state);
    },
    egress_release: () => null,
    proxy_buy: () => null,
    net_ping: () => 87,
    invite_take: () => null,
    invite_from_clipboard: () => null,
    auth_restore: () => (state.signedIn ? PROFILE : null),
    auth_login_with_key: ({ key }) => {
      if (key !== VALID_KEY) fail("unauthorized", "Zuvelo не принял ключ: сессия не найдена или истекла");
      state.signedIn = true;
      emit("egress-changed", egressStatus(state));
      return PROFILE;
    },
    auth_login_with_browser: () => fail("cancelled", "Вход отменён"),
    auth_cancel_browser: () => null,
    auth_refresh: () => PROFILE,
    auth_logout: () => {
      state.signedIn = false;
      return null;
    },
    notices_list: () => state.notices,
    notices_read: () => {
      state.notices = state.notices.map((n) => ({ ...n, read: true }));
      return null;
    },
    notices_clear: () => {
      state.notices = [];
      return null;
    },
    automation_status: () => ({}),
    automation_journal: () => [],
    // The home page's reads; its flow answers them with data.
    dashboard_load: () => ({ sales: [], reviews: null, reviewsError: null, fetchedAt: Math.floor(Date.now() / 1000) }),
    cloud_overview: () => ({ connected: true, overview: { status: { state: "online" } }, error: null, checkedAt: Math.floor(Date.now() / 1000) }),
    bot_links: () => ({ links: [] }),
    tray_snapshot: () => ({ profile: state.signedIn ? PROFILE : null, waiting: 3, banned: false }),
  };
}

// `extra(state, {emit, fail})` gives commands the page flows add (or replace).
export async function startFakeBridge({ root, port = 0, state = createState(), extra } = {}) {
  const token = randomBytes(16).toString("hex");
  const sockets = new Set();
  const emit = (event, payload = null) => {
    const text = JSON.stringify({ event, payload });
    for (const ws of sockets) ws.send(text);
  };
  const table = { ...handlers(state, emit), ...(extra?.(state, { emit, fail }) ?? {}) };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname.startsWith("/ipc/")) {
      if (req.headers.authorization !== `Bearer ${token}` || req.method !== "POST") {
        res.writeHead(403).end("Forbidden");
        return;
      }
      const name = decodeURIComponent(url.pathname.slice(5));
      const chunks = [];
      for await (const chunk of req) chunks.push(chunk);
      const body = Buffer.concat(chunks).toString("utf8");
      state.calls.push(name);
      const handler = table[name];
      res.setHeader("Content-Type", "application/json");
      if (!handler) {
        res.writeHead(400).end(JSON.stringify(`Command ${name} not found`));
        return;
      }
      try {
        // A raw-body command gets the size and media type of what was sent.
        const fileType = req.headers["x-file-type"];
        const args = fileType !== undefined ? { bytes: Buffer.concat(chunks).length, type: fileType } : body ? JSON.parse(body) : {};
        state.requests.push({ name, args });
        // The answer first: a failing handler must still get its 400.
        const answer = JSON.stringify((await handler(args)) ?? null);
        res.writeHead(200).end(answer);
      } catch (error) {
        res.writeHead(400).end(JSON.stringify(error.appError ?? String(error.message)));
      }
      return;
    }
    let path = normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
    if (path === "/" || !extname(path)) path = "/index.html";
    try {
      const data = await readFile(join(root, path));
      const headers = { "Content-Type": TYPES[extname(path)] ?? "application/octet-stream" };
      if (path.endsWith(".html")) headers["Content-Security-Policy"] = CSP;
      res.writeHead(200, headers).end(data);
    } catch {
      const data = await readFile(join(root, "index.html"));
      res.writeHead(200, { "Content-Type": TYPES[".html"], "Content-Security-Policy": CSP }).end(data);
    }
  });

  const wss = new WebSocketServer({ noServer: true });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname !== "/events" || url.searchParams.get("token") !== token) {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      sockets.add(ws);
      ws.on("close", () => sockets.delete(ws));
    });
  });

  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  const { port: bound } = server.address();
  const origin = `http://127.0.0.1:${bound}`;
  return {
    url: `${origin}/#token=${token}`,
    origin,
    token,
    state,
    emit,
    validKey: VALID_KEY,
    close: () =>
      new Promise((resolve) => {
        for (const ws of sockets) ws.terminate();
        wss.close();
        server.close(() => resolve());
      }),
  };
}

// Run by hand: node e2e/fake-bridge.mjs [port] serves dist/ until stopped.
if (import.meta.url === `file://${process.argv[1]}`) {
  const root = new URL("../dist", import.meta.url).pathname;
  const bridge = await startFakeBridge({ root, port: Number(process.argv[2] ?? 0) });
  console.log(`fake bridge: ${bridge.url} (key ${bridge.validKey})`);
}
