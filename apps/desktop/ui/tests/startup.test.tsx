// @vitest-environment jsdom
// What the window does before its first frame is on screen: only render.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import App from "../src/App";
import { browserTransport } from "../src/ipc/transport";
import { markFirstPaint } from "../src/lib/firstPaint";
import { flush, installBridge } from "./helpers";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("start of the main window", () => {
  it("starts the gate's stores once the first frame is on screen", async () => {
    const bridge = installBridge({
      updates_status: () => ({ enabled: true, current: "1", available: null, checking: false, installing: false }),
      updates_startup: () => null,
      settings_get: () => ({}),
      egress_status: () => ({ mode: "none", required: true, member: false, accounts: [] }),
      invite_take: () => null,
    });
    const host = document.createElement("div");
    document.body.appendChild(host);
    const root = createRoot(host);
    await act(async () => {
      root.render(<App />);
      await flush();
    });
    expect(host.querySelector("[data-screen]")?.getAttribute("data-screen")).toBe("checking-updates");
    expect(bridge.calls.map((c) => c.command)).toEqual([]);
    expect(bridge.listenerCount("settings-updated")).toBe(0);

    await act(async () => {
      markFirstPaint();
      await flush(30);
    });
    const called = bridge.calls.map((c) => c.command);
    expect(called).toEqual(expect.arrayContaining(["updates_startup", "settings_get", "egress_status"]));
    expect(bridge.listenerCount("settings-updated")).toBe(1);
    expect(host.querySelector("[data-screen]")?.getAttribute("data-screen")).toBe("proxy");

    act(() => root.unmount());
    expect(bridge.listenerCount("settings-updated")).toBe(0);
    host.remove();
  });
});

describe("browser-mode transport", () => {
  const sockets: string[] = [];
  class FakeSocket {
    onopen: (() => void) | null = null;
    onmessage: ((m: { data: unknown }) => void) | null = null;
    onclose: (() => void) | null = null;
    constructor(url: string) {
      sockets.push(url);
    }
  }
  afterEach(() => {
    vi.unstubAllGlobals();
    sockets.length = 0;
  });

  it("opens its event socket with the first subscription, once", () => {
    vi.stubGlobal("WebSocket", FakeSocket);
    const transport = browserTransport("http://127.0.0.1:9", "t0k", "main");
    expect(sockets).toEqual([]);
    const off = transport.subscribe("navigate", () => undefined);
    transport.subscribe("notice-added", () => undefined);
    off();
    transport.subscribe("navigate", () => undefined);
    expect(sockets).toEqual(["ws://127.0.0.1:9/events?token=t0k"]);
  });
});
