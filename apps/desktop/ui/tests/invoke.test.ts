import { afterAll, afterEach, describe, expect, it } from "vitest";
import { BANNED_SIGNAL, SESSION_LOST_SIGNAL, invoke, listen, normalizeError, onSignal } from "../src/ipc/invoke";
import { installBridge } from "./helpers";

describe("normalizeError", () => {
  const cases: [string, unknown, { kind: string; message: string }][] = [
    ["error value kept", { kind: "network", message: "нет связи" }, { kind: "network", message: "нет связи" }],
    ["extra fields dropped", { kind: "invalid", message: "x", more: 1 }, { kind: "invalid", message: "x" }],
    ["bare string", "Command foo not found", { kind: "internal", message: "Command foo not found" }],
    ["kind without message", { kind: "network" }, { kind: "internal", message: '{"kind":"network"}' }],
    ["message without kind", { message: "m" }, { kind: "internal", message: '{"message":"m"}' }],
    ["Error object", new Error("boom"), { kind: "internal", message: "boom" }],
    ["null", null, { kind: "internal", message: "" }],
    ["non-string kind", { kind: 5, message: "m" }, { kind: "internal", message: '{"kind":5,"message":"m"}' }],
  ];
  it.each(cases)("%s", (_name, input, expected) => {
    expect(normalizeError(input)).toEqual(expected);
  });
});

describe("invoke", () => {
  const seen: string[] = [];
  const offs = [onSignal(BANNED_SIGNAL, (m) => seen.push(`banned:${m}`)), onSignal(SESSION_LOST_SIGNAL, (m) => seen.push(`lost:${m}`))];
  afterEach(() => {
    seen.length = 0;
  });
  afterAll(() => offs.forEach((off) => off()));

  it("passes the argument object and resolves with the result", async () => {
    const bridge = installBridge({ egress_check: (args) => ({ echoed: args }) });
    await expect(invoke("egress_check", { proxy: "1.2.3.4:80" })).resolves.toEqual({
      echoed: { proxy: "1.2.3.4:80" },
    });
    expect(bridge.calls).toEqual([{ command: "egress_check", args: { proxy: "1.2.3.4:80" } }]);
  });

  it("sends {} for a command without arguments", async () => {
    const bridge = installBridge({ app_ready: () => null });
    await invoke("app_ready");
    expect(bridge.calls[0].args).toEqual({});
  });

  it("rejects with the normalised error", async () => {
    installBridge({});
    await expect(invoke("lots_mine")).rejects.toEqual({ kind: "internal", message: "Command lots_mine not found" });
  });

  const signalCases: [string, string, string, string[]][] = [
    ["banned anywhere", "lots_mine", "banned", ["banned:b"]],
    ["banned on sign-in", "auth_restore", "banned", ["banned:b"]],
    ["unauthorized on a page command", "lots_mine", "unauthorized", ["lost:b"]],
    ["unauthorized on auth_restore", "auth_restore", "unauthorized", []],
    ["unauthorized on auth_login_with_key", "auth_login_with_key", "unauthorized", []],
    ["unauthorized on auth_login_with_browser", "auth_login_with_browser", "unauthorized", []],
    ["unauthorized on auth_join", "auth_join", "unauthorized", []],
    ["unauthorized on join_peek", "join_peek", "unauthorized", []],
    ["unauthorized on a server-link command", "cloud_overview", "unauthorized", []],
    ["unauthorized on auth_refresh", "auth_refresh", "unauthorized", ["lost:b"]],
    ["other kinds raise nothing", "lots_mine", "network", []],
  ];
  it.each(signalCases)("%s", async (_name, command, kind, expected) => {
    installBridge({ [command]: () => Promise.reject({ kind, message: "b" }) });
    await expect((invoke as any)(command, {})).rejects.toEqual({ kind, message: "b" });
    expect(seen).toEqual(expected);
  });
});

describe("listen", () => {
  it("delivers until released, and a second release is harmless", () => {
    const bridge = installBridge();
    const got: unknown[] = [];
    const off = listen("navigate", (p) => got.push(p));
    bridge.emit("navigate", "lots");
    off();
    off();
    bridge.emit("navigate", "home");
    expect(got).toEqual(["lots"]);
    expect(bridge.listenerCount("navigate")).toBe(0);
  });
});
