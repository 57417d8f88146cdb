import { beforeEach, describe, expect, it, vi, afterEach } from "vitest";
import { invite, inviteStore, memberNameFor } from "../src/gate/invite";
import { decideGate, shouldRestore, type GateInput } from "../src/gate/decide";
import { resetSessionStore, session, sessionStore } from "../src/stores/session";
import { resetUpdatesStore, updates, updatesStore } from "../src/stores/updates";
import { notices, noticesStore } from "../src/stores/notices";
import { proxy, proxyStore, proxyProblem, resetProxyStore } from "../src/stores/proxy";
import { deferred, flush, profile, reject, installBridge } from "./helpers";

beforeEach(() => {
  resetSessionStore();
  invite.close();
});

describe("invitation flow", () => {
  const preview = { owner: "boss", name: "Петя", expiresAt: 1_900_000_000 };

  it("a code from a link is previewed and, signed out, joined by itself", async () => {
    const bridge = installBridge({
      invite_take: () => "ABCD-EFGH-IJKL-MNOP",
      join_peek: () => preview,
      auth_join: () => profile(9, "boss"),
    });
    expect(await invite.takePending()).toBe(true);
    expect(bridge.calls.map((c) => c.command)).toEqual(["invite_take", "join_peek", "auth_join"]);
    expect(bridge.calls[2].args).toEqual({ code: "ABCD-EFGH-IJKL-MNOP" });
    expect(sessionStore.get().state).toEqual({ status: "signed-in", profile: profile(9, "boss") });
    expect(inviteStore.get().phase).toBe("closed");
  });

  it("signed in, the preview waits for the user's confirmation", async () => {
    const bridge = installBridge({
      auth_restore: () => profile(),
      invite_take: () => "ABCD-EFGH-IJKL-MNOP",
      join_peek: () => preview,
      auth_join: () => profile(9, "boss"),
    });
    await session.restore();
    await invite.takePending();
    expect(inviteStore.get()).toMatchObject({ phase: "preview", preview });
    expect(bridge.calls.some((c) => c.command === "auth_join")).toBe(false);
    expect(await invite.join()).toBe(true);
    expect(sessionStore.get().state).toMatchObject({ status: "signed-in", profile: { id: 9 } });
  });

  it("the member name of the joined invitation is kept for that account only", async () => {
    const kept = new Map<string, string>();
    vi.stubGlobal("localStorage", {
      getItem: (k: string) => kept.get(k) ?? null,
      setItem: (k: string, v: string) => void kept.set(k, v),
      clear: () => kept.clear(),
    });
    installBridge({ join_peek: () => preview, auth_join: () => profile(9, "boss") });
    await invite.check("ABCD-EFGH-IJKL-MNOP");
    expect(memberNameFor(9)).toBe("Петя");
    expect(memberNameFor(10)).toBeNull();
    installBridge({ join_peek: () => preview, auth_join: () => reject("invalid", "Код уже использован") });
    localStorage.clear();
    await invite.check("ABCD-EFGH-IJKL-MNOP");
    expect(memberNameFor(9)).toBeNull();
    vi.unstubAllGlobals();
  });

  it("no pending code leaves the dialog closed", async () => {
    installBridge({ invite_take: () => null });
    expect(await invite.takePending()).toBe(false);
    expect(inviteStore.get().phase).toBe("closed");
  });

  it("opened by hand, a clipboard code fills the empty field but never overwrites typing", async () => {
    installBridge({ invite_from_clipboard: () => "AAAA-BBBB-CCCC-DDDD" });
    await invite.openManual();
    expect(inviteStore.get()).toMatchObject({ phase: "input", code: "AAAA-BBBB-CCCC-DDDD" });
    const slow = deferred<unknown>();
    installBridge({ invite_from_clipboard: () => slow.promise });
    const opening = invite.openManual();
    invite.setCode("MY-OWN");
    slow.resolve("AAAA-BBBB-CCCC-DDDD");
    await opening;
    expect(inviteStore.get().code).toBe("MY-OWN");
  });

  it("a refused code shows the server's message; a late preview of an old code is dropped", async () => {
    const slow = deferred<unknown>();
    let n = 0;
    installBridge({ join_peek: () => (n++ === 0 ? slow.promise : Promise.reject({ kind: "invalid", message: "Неверная ссылка" })) });
    const first = invite.check("OLD");
    await invite.check("NEW");
    slow.resolve(preview);
    await first;
    expect(inviteStore.get()).toMatchObject({ phase: "failed", error: "Неверная ссылка", code: "NEW" });
  });
});

describe("gate", () => {
  const view = (over: object = {}) => ({
    mode: "none",
    required: false,
    member: false,
    label: null,
    latency: null,
    state: null,
    note: null,
    checkedAt: null,
    signedIn: false,
    owner: null,
    accounts: [],
    ...over,
  });
  const base: GateInput = { boot: "ready", proxy: view(), wantsNewAccount: false, session: { status: "restoring" } };
  const acct = [{ id: 1, username: "a" }];
  const cases: [string, Partial<GateInput>, string][] = [
    ["update check first", { boot: "checking" }, "checking-updates"],
    ["update being installed", { boot: "updating" }, "updating"],
    ["proxy status unknown", { proxy: null }, "checking-session"],
    ["proxy needed, accounts known", { proxy: view({ required: true, accounts: acct }) }, "accounts"],
    ["proxy needed, asked for a new account", { proxy: view({ required: true, accounts: acct }), wantsNewAccount: true }, "proxy"],
    ["proxy needed, account chosen", { proxy: view({ required: true, accounts: acct, owner: 1 }) }, "proxy"],
    ["proxy needed, signed in", { proxy: view({ required: true, accounts: acct, signedIn: true }) }, "proxy"],
    ["proxy needed, no accounts", { proxy: view({ required: true }) }, "proxy"],
    ["restoring", {}, "checking-session"],
    ["offline", { session: { status: "offline", error: { kind: "network", message: "" } } }, "offline"],
    ["signed out", { session: { status: "signed-out", notice: null } }, "sign-in"],
    ["banned", { session: { status: "banned", message: "", profile: null, at: 0 } }, "banned"],
    ["signed in", { session: { status: "signed-in", profile: profile() } }, "app"],
  ];
  it.each(cases)("%s", (_name, over, expected) => {
    expect(decideGate({ ...base, ...over })).toBe(expected);
  });

  it("restores only when the proxy question is settled", () => {
    expect(shouldRestore(base)).toBe(true);
    expect(shouldRestore({ ...base, proxy: view({ required: true }) })).toBe(false);
    expect(shouldRestore({ ...base, boot: "checking" })).toBe(false);
    expect(shouldRestore({ ...base, session: { status: "signed-out", notice: null } })).toBe(false);
  });

  const problems: [string, object | null, string][] = [
    ["unknown", null, "none"],
    ["member never", { member: true, required: true }, "none"],
    ["missing", { required: true, mode: "none" }, "missing"],
    ["failed", { mode: "proxy", state: "failed" }, "failed"],
    ["blocked", { mode: "proxy", state: "blocked" }, "blocked"],
    ["fine", { mode: "proxy", state: "ok" }, "none"],
  ];
  it.each(problems)("proxy problem: %s", (_n, over, expected) => {
    expect(proxyProblem(over ? (view(over) as any) : null)).toBe(expected);
  });
});

describe("updates at start", () => {
  beforeEach(() => resetUpdatesStore());
  afterEach(() => vi.useRealTimers());

  it("no update: ready", async () => {
    installBridge({ updates_startup: () => null, updates_status: () => null });
    await updates.startup();
    expect(updatesStore.get().boot).toBe("ready");
  });

  it("an update is installed at once; a failure offers retry and skipping", async () => {
    const bridge = installBridge({
      updates_startup: () => ({ version: "0.2.0", notes: "- a" }),
      updates_status: () => null,
      updates_install: reject("update", "Подпись не сошлась"),
    });
    await updates.startup();
    await flush();
    expect(updatesStore.get()).toMatchObject({ boot: "updating", target: { version: "0.2.0" }, error: "Подпись не сошлась" });
    updates.skip();
    expect(updatesStore.get().boot).toBe("ready");
    expect(bridge.calls.filter((c) => c.command === "updates_install")).toHaveLength(1);
  });

  it("a check that takes longer than 6 s counts as no update", async () => {
    vi.useFakeTimers();
    installBridge({ updates_startup: () => new Promise(() => undefined), updates_status: () => null });
    const run = updates.startup();
    await vi.advanceTimersByTimeAsync(6000);
    await run;
    expect(updatesStore.get().boot).toBe("ready");
  });

  it("follows status and progress events", async () => {
    const bridge = installBridge({ updates_startup: () => null, updates_status: () => null });
    await updates.startup();
    bridge.emit("update-progress", { downloaded: 5, total: 10, done: false });
    expect(updatesStore.get().progress).toEqual({ downloaded: 5, total: 10, done: false });
  });
});

describe("notices", () => {
  it("marks read once and only with unread items; new notices go first without duplicates", async () => {
    const bridge = installBridge({
      notices_list: () => [{ id: 1, at: 0, kind: "order", title: "a", read: false }],
      notices_read: () => null,
    });
    await notices.load();
    const off = notices.watch();
    bridge.emit("notice-added", { id: 2, at: 1, kind: "order", title: "b", read: false });
    bridge.emit("notice-added", { id: 2, at: 1, kind: "order", title: "b2", read: false });
    expect(noticesStore.get().items.map((n) => n.title)).toEqual(["b2", "a"]);
    notices.markRead();
    notices.markRead();
    off();
    expect(bridge.calls.filter((c) => c.command === "notices_read")).toHaveLength(1);
  });

  it("a failed list leaves it empty", async () => {
    installBridge({ notices_list: reject("internal", "x") });
    noticesStore.set({ items: [{ id: 1, at: 0, kind: "x", title: "old", body: "", link: null, read: true }] });
    await notices.load();
    expect(noticesStore.get().items).toEqual([]);
  });
});

describe("proxy store", () => {
  beforeEach(() => resetProxyStore());

  it("watching is reference counted and keeps the known accounts across events", async () => {
    const accounts = [{ id: 1, username: "a" }];
    const bridge = installBridge({ egress_status: () => ({ mode: "none", required: true, accounts }) });
    await proxy.load();
    const a = proxy.watch();
    const b = proxy.watch();
    expect(bridge.listenerCount("egress-changed")).toBe(1);
    bridge.emit("egress-changed", { mode: "proxy", required: false });
    expect(proxyStore.get().view).toMatchObject({ mode: "proxy", accounts });
    a();
    expect(bridge.listenerCount("egress-changed")).toBe(1);
    b();
    expect(bridge.listenerCount("egress-changed")).toBe(0);
  });

  it("recheck asks the status afterwards", async () => {
    const bridge = installBridge({ egress_recheck: () => null, egress_status: () => ({ mode: "proxy", state: "ok" }) });
    await proxy.recheck();
    expect(bridge.calls.map((c) => c.command)).toEqual(["egress_recheck", "egress_status"]);
    expect(proxyStore.get().checking).toBe(false);
  });
});

describe("automation journal", () => {
  it("a new entry goes first, replaces its old copy and the list stays at 300", async () => {
    const { automation, automationStore } = await import("../src/stores/automation");
    const journal = Array.from({ length: 300 }, (_, i) => ({ id: i, at: i, area: "raise", level: "info", message: `m${i}` }));
    const bridge = installBridge({ automation_status: () => ({ raise: {} }), automation_journal: () => journal });
    const off = automation.watch();
    await flush();
    bridge.emit("automation-entry", { id: 5, at: 999, area: "raise", level: "info", message: "again" });
    bridge.emit("automation-entry", { id: 1000, at: 1000, area: "dump", level: "warn", message: "new" });
    const ids = automationStore.get().journal.map((e) => e.id);
    expect(ids.slice(0, 3)).toEqual([1000, 5, 0]);
    expect(ids).toHaveLength(300);
    expect(ids.filter((id) => id === 5)).toHaveLength(1);
    bridge.emit("automation-status");
    await flush();
    expect(bridge.calls.filter((c) => c.command === "automation_status")).toHaveLength(2);
    off();
    expect(bridge.listenerCount("automation-entry")).toBe(0);
  });
});
