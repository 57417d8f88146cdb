// @vitest-environment jsdom
// A fault in the frame (the header, the dock) or in a gate screen shows its own panel; the
// rest of the window stays.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { domHost, flush, installBridge, profile } from "./helpers";

const { faulty, thrower } = vi.hoisted(() => {
  const faulty = { part: "" };
  const thrower = (part: string, Real: (props: never) => unknown) =>
    function Part(props: never) {
      if (faulty.part === part) throw new TypeError(`Cannot read properties of undefined (reading '${part}')`);
      return Real(props);
    };
  return { faulty, thrower };
});
vi.mock("../src/layout/Header", async (original) => {
  const real = await original<typeof import("../src/layout/Header")>();
  return { ...real, Header: thrower("header", real.Header as never) };
});
vi.mock("../src/layout/Dock", async (original) => {
  const real = await original<typeof import("../src/layout/Dock")>();
  return { ...real, Dock: thrower("dock", real.Dock as never) };
});
vi.mock("../src/gate/SignIn", async (original) => {
  const real = await original<typeof import("../src/gate/SignIn")>();
  return { ...real, SignInScreen: thrower("sign-in", real.SignInScreen as never) };
});

import App from "../src/App";
import Layout from "../src/layout/Layout";
import { markFirstPaint } from "../src/lib/firstPaint";
import { sessionStore } from "../src/stores/session";
import { proxyStore } from "../src/stores/proxy";
import { navStore } from "../src/stores/nav";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  navStore.set({ page: "settings" });
});
afterEach(() => {
  faulty.part = "";
  vi.restoreAllMocks();
  sessionStore.set({ state: { status: "restoring" } });
  proxyStore.replace({ view: null, checking: false });
});
const dom = domHost();

const quiet = () =>
  installBridge({
    "plugin:window|is_maximized": () => false,
    automation_status: () => ({}),
    automation_journal: () => [],
    notices_list: () => [],
    settings_get: () => ({}),
    updates_status: () => ({ enabled: true, current: "1", available: null, checking: false, installing: false }),
    updates_startup: () => null,
    egress_status: () => ({ mode: "direct", required: false, member: false, accounts: [] }),
    auth_restore: () => null,
    invite_take: () => null,
  });
const alerts = () => [...document.querySelectorAll('[role="alert"]')].map((el) => el.textContent ?? "");

describe("a fault in the frame", () => {
  it.each([
    ["header", "Шапка окна не показалась", ".dock"],
    ["dock", "Панель разделов не показалась", ".header"],
  ])("in the %s shows its panel and keeps the rest of the window", async (part, title, kept) => {
    quiet();
    faulty.part = part;
    sessionStore.set({ state: { status: "signed-in", profile: profile() } });
    proxyStore.replace({ view: { mode: "direct", required: false, member: false } as never, checking: false });
    await act(async () => {
      dom.root.render(<Layout />);
      await flush(30);
    });
    expect(alerts().join()).toContain(title);
    expect(alerts().join()).toContain(`reading '${part}'`);
    expect(dom.host.querySelector(kept)).not.toBeNull();
    expect(dom.host.querySelector('section.page[aria-label="Настройки"]')).not.toBeNull();

    faulty.part = "";
    await act(async () => {
      [...dom.host.querySelectorAll("button")].find((b) => b.textContent === "Повторить")!.click();
      await flush();
    });
    expect(alerts()).toEqual([]);
    expect(dom.host.querySelector(`.${part}`)).not.toBeNull();
  });
});

describe("a fault in a gate screen", () => {
  it("shows its panel in place of the screen", async () => {
    quiet();
    faulty.part = "sign-in";
    await act(async () => {
      dom.root.render(<App />);
      markFirstPaint();
      await flush(60);
    });
    expect(dom.host.querySelector("[data-screen]")?.getAttribute("data-screen")).toBe("sign-in");
    expect(alerts().join()).toContain("Экран не показался");
    expect(alerts().join()).toContain("reading 'sign-in'");
  });
});
