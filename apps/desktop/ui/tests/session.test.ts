import { beforeEach, describe, expect, it } from "vitest";
import { invoke } from "../src/ipc/invoke";
import { SESSION_EXPIRED, followSessionSignals, onAccountReset, resetSessionStore, session, sessionStore } from "../src/stores/session";
import { deferred, flush, profile, reject, installBridge } from "./helpers";

const state = () => sessionStore.get().state;

beforeEach(() => resetSessionStore());

describe("restore", () => {
  const cases: [string, () => unknown, object][] = [
    ["a stored session", () => profile(), { status: "signed-in", profile: profile() }],
    ["no session", () => null, { status: "signed-out", notice: null }],
    ["banned", reject("banned", "Бан"), { status: "banned", message: "Бан", profile: null }],
    ["network", reject("network", "нет связи"), { status: "offline", error: { kind: "network", message: "нет связи" } }],
    ["unauthorized", reject("unauthorized", "x"), { status: "signed-out", notice: SESSION_EXPIRED }],
    ["other", reject("storage", "Хранилище недоступно"), { status: "signed-out", notice: "Хранилище недоступно" }],
  ];
  it.each(cases)("%s", async (_name, answer, expected) => {
    installBridge({ auth_restore: answer });
    await session.restore();
    expect(state()).toMatchObject(expected);
  });
});

describe("sign-in transitions", () => {
  it("key sign-in trims the key and signs in", async () => {
    const bridge = installBridge({ auth_login_with_key: () => profile() });
    await session.loginWithKey("  abc  ");
    expect(bridge.calls[0].args).toEqual({ key: "abc" });
    expect(state()).toEqual({ status: "signed-in", profile: profile() });
  });

  it("a refused key leaves the state and rejects", async () => {
    installBridge({ auth_restore: () => null, auth_login_with_key: reject("unauthorized", "no") });
    await session.restore();
    await expect(session.loginWithKey("k")).rejects.toMatchObject({ kind: "unauthorized" });
    expect(state()).toEqual({ status: "signed-out", notice: null });
  });

  it("logout resets the account's stores", async () => {
    installBridge({ auth_restore: () => profile(), auth_logout: () => null });
    let resets = 0;
    const off = onAccountReset(() => resets++);
    await session.restore();
    await session.logout();
    off();
    expect(state()).toEqual({ status: "signed-out", notice: null });
    expect(resets).toBe(1);
  });

  it("markBanned keeps the profile, reports once and is not repeated", async () => {
    const bridge = installBridge({ auth_restore: () => profile(), ban_report: () => null });
    await session.restore();
    session.markBanned("Заблокирован");
    session.markBanned("again");
    await flush();
    expect(state()).toMatchObject({ status: "banned", message: "Заблокирован", profile: profile() });
    expect(bridge.calls.filter((c) => c.command === "ban_report")).toEqual([{ command: "ban_report", args: { note: "Заблокирован" } }]);
  });

  it("recheck without a ban returns to the kept profile and refreshes it", async () => {
    const bridge = installBridge({
      auth_restore: () => profile(),
      ban_report: () => null,
      ban_recheck: () => ({ banned: false }),
      auth_refresh: () => profile(7, "renamed"),
    });
    await session.restore();
    session.markBanned("b");
    expect(await session.recheckBan()).toBe(false);
    await flush();
    expect(state()).toEqual({ status: "signed-in", profile: profile(7, "renamed") });
    expect(bridge.calls.map((c) => c.command)).toContain("auth_refresh");
  });

  it("recheck without a kept profile restores anew; a lasting ban stays", async () => {
    let banned = true;
    installBridge({
      auth_restore: () => (banned ? Promise.reject({ kind: "banned", message: "b" }) : profile()),
      ban_recheck: () => ({ banned }),
    });
    await session.restore();
    expect(await session.recheckBan()).toBe(true);
    expect(state().status).toBe("banned");
    banned = false;
    expect(await session.recheckBan()).toBe(false);
    expect(state()).toEqual({ status: "signed-in", profile: profile() });
  });
});

describe("refresh", () => {
  const cases: [string, () => unknown, object][] = [
    ["same account", () => profile(7, "new"), { status: "signed-in", profile: profile(7, "new") }],
    ["another account's answer is void", () => profile(8, "other"), { status: "signed-in", profile: profile() }],
    ["revoked", reject("revoked", "Доступ закрыт"), { status: "signed-out", notice: "Доступ закрыт" }],
    ["unauthorized", reject("unauthorized", "x"), { status: "signed-out", notice: SESSION_EXPIRED }],
    ["banned", reject("banned", "Бан"), { status: "banned", message: "Бан" }],
  ];
  it.each(cases)("%s", async (_name, answer, expected) => {
    installBridge({ auth_restore: () => profile(), auth_refresh: answer, ban_report: () => null });
    await session.restore();
    await session.refresh().catch(() => undefined);
    expect(state()).toMatchObject(expected);
  });

  it("other errors are passed on and the state stays", async () => {
    installBridge({ auth_restore: () => profile(), auth_refresh: reject("network", "n") });
    await session.restore();
    await expect(session.refresh()).rejects.toEqual({ kind: "network", message: "n" });
    expect(state().status).toBe("signed-in");
  });
});

describe("window signals", () => {
  it("several unauthorized failures at once refresh the profile once", async () => {
    const pending = deferred<unknown>();
    const bridge = installBridge({
      auth_restore: () => profile(),
      lots_mine: reject("unauthorized", "Сессия не найдена"),
      finance_cached: reject("unauthorized", "Сессия не найдена"),
      auth_refresh: () => pending.promise,
    });
    const off = followSessionSignals();
    await session.restore();
    await Promise.allSettled([invoke("lots_mine"), invoke("finance_cached"), invoke("lots_mine")]);
    pending.resolve(profile(7, "fresh"));
    await flush();
    await Promise.allSettled([invoke("lots_mine")]);
    off();
    // The fourth failure came after the first refresh had ended: one more is allowed.
    expect(bridge.calls.filter((c) => c.command === "auth_refresh")).toHaveLength(2);
  });

  it("no refresh while signed out", async () => {
    const bridge = installBridge({ auth_restore: () => null, lots_mine: reject("unauthorized", "x") });
    const off = followSessionSignals();
    await session.restore();
    await invoke("lots_mine").catch(() => undefined);
    off();
    expect(bridge.calls.some((c) => c.command === "auth_refresh")).toBe(false);
  });

  it("a banned answer anywhere marks the account banned, with the default text when empty", async () => {
    installBridge({ auth_restore: () => profile(), lots_mine: reject("banned", ""), ban_report: () => null });
    const off = followSessionSignals();
    await session.restore();
    await invoke("lots_mine").catch(() => undefined);
    off();
    expect(state()).toMatchObject({ status: "banned", message: "Zuvelo заблокировал аккаунт", profile: profile() });
  });
});
