// How the page reaches the program. Two carriers share one shape: the desktop window's
// ipc:// scheme (events pushed in by the native side) and the browser-mode bridge on
// loopback (HTTP for commands, a WebSocket for events).

export type EventHandler = (payload: unknown) => void;

export interface RawBody {
  bytes: ArrayBuffer | Uint8Array | Blob;
  type: string;
}

export interface Transport {
  // The label of the window this page lives in ("main" or "tray").
  readonly label: string;
  readonly kind: "webkit" | "browser" | "fake";
  // Resolves with the command's JSON result; rejects with the parsed rejection value
  // (an error object, a bare string, or an Error for a transport failure).
  call(command: string, args: unknown, raw?: RawBody): Promise<unknown>;
  // Registers a handler for one event name; returns the function that removes it.
  subscribe(event: string, handler: EventHandler): () => void;
}

declare global {
  interface Window {
    // Set by the desktop shell before the page's scripts run.
    __ZUVELO_WINDOW_LABEL__?: string;
    // Called by the desktop shell to deliver one event.
    __ZUVELO_EVENT__?: (name: string, payload: unknown) => void;
  }
}

class HandlerTable {
  private readonly byName = new Map<string, Set<EventHandler>>();

  add(event: string, handler: EventHandler): () => void {
    let set = this.byName.get(event);
    if (!set) {
      set = new Set();
      this.byName.set(event, set);
    }
    set.add(handler);
    return () => {
      const current = this.byName.get(event);
      if (!current) return;
      current.delete(handler);
      if (current.size === 0) this.byName.delete(event);
    };
  }

  deliver(event: string, payload: unknown): void {
    const set = this.byName.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch {
        // A failing listener must not stop the others.
      }
    }
  }
}

async function readReply(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function bodyOf(args: unknown, raw?: RawBody): { body: BodyInit; type: string; fileType?: string } {
  if (raw) {
    return { body: raw.bytes as BodyInit, type: "application/octet-stream", fileType: raw.type };
  }
  return { body: JSON.stringify(args ?? {}), type: "application/json" };
}

export function webkitTransport(label: string): Transport {
  const handlers = new HandlerTable();
  window.__ZUVELO_EVENT__ = (name, payload) => handlers.deliver(name, payload);
  return {
    label,
    kind: "webkit",
    async call(command, args, raw) {
      const { body, type, fileType } = bodyOf(args, raw);
      const headers: Record<string, string> = { "Content-Type": type, "x-window-label": label };
      if (fileType !== undefined) headers["x-file-type"] = fileType;
      const response = await fetch(`ipc://localhost/${command}`, { method: "POST", body, headers });
      const value = await readReply(response);
      if (response.ok) return value;
      throw value;
    },
    subscribe: (event, handler) => handlers.add(event, handler),
  };
}

export function browserTransport(origin: string, token: string, label: string): Transport {
  const handlers = new HandlerTable();
  let socket: WebSocket | null = null;
  let retry = 0;

  const connect = () => {
    const url = `${origin.replace(/^http/, "ws")}/events?token=${encodeURIComponent(token)}`;
    const ws = new WebSocket(url);
    socket = ws;
    ws.onopen = () => {
      retry = 0;
    };
    ws.onmessage = (message) => {
      if (typeof message.data !== "string") return;
      try {
        const parsed = JSON.parse(message.data) as { event?: unknown; payload?: unknown };
        if (typeof parsed.event === "string") handlers.deliver(parsed.event, parsed.payload ?? null);
      } catch {
        // Not an event message.
      }
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      socket = null;
      // The bridge may restart its socket; come back with a growing pause.
      retry = Math.min(retry + 1, 10);
      setTimeout(connect, 250 * retry);
    };
  };
  // The socket opens with the first subscription: a page that listens to nothing yet
  // (the first frame) pays nothing for it.
  let started = false;
  const subscribe = (event: string, handler: EventHandler) => {
    if (!started) {
      started = true;
      connect();
    }
    return handlers.add(event, handler);
  };

  return {
    label,
    kind: "browser",
    async call(command, args, raw) {
      const { body, type, fileType } = bodyOf(args, raw);
      const headers: Record<string, string> = {
        "Content-Type": type,
        Authorization: `Bearer ${token}`,
      };
      if (fileType !== undefined) headers["x-file-type"] = fileType;
      const response = await fetch(`${origin}/ipc/${command}`, { method: "POST", body, headers });
      const value = await readReply(response);
      if (response.status === 200) return value;
      if (response.status === 400) throw value;
      throw typeof value === "string" && value !== "" ? value : `HTTP ${response.status}`;
    },
    subscribe,
  };
}

// Picks the carrier from where the page was loaded: a "#token=" in the address means the
// browser-mode bridge; anything else is the desktop window.
export function detectTransport(): Transport {
  const hash = new URLSearchParams(window.location.hash.replace(/^#/, ""));
  const query = new URLSearchParams(window.location.search);
  const token = hash.get("token");
  const label = window.__ZUVELO_WINDOW_LABEL__ ?? hash.get("label") ?? query.get("label") ?? "main";
  if (token) return browserTransport(window.location.origin, token, label);
  return webkitTransport(label);
}

// A transport for tests: commands answered by a table of handlers, events pushed by hand.
// A handler takes the arguments of whichever command it stands in for, as the test names them.
export interface FakeBridge extends Transport {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  handlers: Record<string, (args: any, raw?: RawBody) => unknown>;
  calls: { command: string; args: unknown }[];
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
}

export function fakeBridge(
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  handlers: Record<string, (args: any, raw?: RawBody) => unknown> = {},
  label = "main",
): FakeBridge {
  const table = new HandlerTable();
  const counts = new Map<string, number>();
  const bridge: FakeBridge = {
    label,
    kind: "fake",
    handlers,
    calls: [],
    async call(command, args, raw) {
      bridge.calls.push({ command, args });
      const handler = bridge.handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return await handler(args, raw);
    },
    subscribe(event, handler) {
      counts.set(event, (counts.get(event) ?? 0) + 1);
      const remove = table.add(event, handler);
      let removed = false;
      return () => {
        if (removed) return;
        removed = true;
        counts.set(event, (counts.get(event) ?? 1) - 1);
        remove();
      };
    },
    emit(event, payload = null) {
      table.deliver(event, payload);
    },
    listenerCount(event) {
      return counts.get(event) ?? 0;
    },
  };
  return bridge;
}
