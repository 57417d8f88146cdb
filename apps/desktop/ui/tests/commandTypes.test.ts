// The script that holds the interface's command types against the program's declarations:
// the shapes it reads from TypeScript, and each kind of drift the check must name.
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, describe, expect, it } from "vitest";

const script = fileURLToPath(new URL("../scripts/command-types.mjs", import.meta.url));
const fixture = (name: string) => fileURLToPath(new URL(`fixtures/${name}`, import.meta.url));
const work = mkdtempSync(join(tmpdir(), "command-types-"));
afterAll(() => rmSync(work, { recursive: true, force: true }));

// Runs the script from another folder, so nothing it reads may hang on the cwd.
function run(args: string[]): Promise<{ code: number; out: string; err: string }> {
  return new Promise((resolve) => {
    execFile(process.execPath, [script, ...args], { cwd: tmpdir(), timeout: 60_000 }, (error, out, err) => {
      resolve({ code: error ? ((error.code as number | undefined) ?? -1) : 0, out, err });
    });
  });
}

let declared = 0;
async function check(source: string, commands: Record<string, any>) {
  const file = join(work, `declared-${declared++}.json`);
  writeFileSync(file, JSON.stringify({ commands }));
  return run(["--source", fixture(source), "--check", file]);
}

const num = { type: "number", optional: false };
const text = { type: "text", optional: false };
const itemRecord = {
  record: { id: "number", title: "string", tags: { list: "string" }, state: { enum: ["new", "sold"] }, price: { optional: "number" } },
};
const nested = (depth: number, leaf: unknown): unknown => (depth === 0 ? leaf : { record: { in: nested(depth - 1, leaf) } });

// What the program declares for commandTypes.ts, matching it everywhere; a fresh copy each
// time, as the cases plant their faults into it.
function base(): Record<string, any> {
  return structuredClone({
    ping: { args: {}, answer: "number" },
    open: { args: { path: { type: "text", optional: true } }, answer: { optional: "boolean" } },
    calc: {
      args: { nodeId: num, price: num, full: { type: "boolean", optional: true } },
      answer: {
        record: {
          lots: { list: itemRecord },
          total: "number",
          mode: { enum: ["slow", "fast"] },
          note: { optional: "string" },
          byId: { map: { record: { name: "string", price: "number" } } },
        },
      },
    },
    send: { args: { mode: text, data: { type: "json", optional: false }, note: { type: "text", optional: true } }, answer: { optional: "number" } },
    tree: { args: {}, answer: { record: { label: "string", children: { list: { record: { label: "string", children: { list: "number" } } } } } } },
    lots: { args: {}, answer: { list: { list: { enum: ["one"] } } } },
    pick: { args: {}, answer: { record: { kind: { enum: ["b"] }, b: { list: "unknown" } } } },
    // Past the depth limit the interface reads unknown, which only a pass-through value matches.
    deep: { args: {}, answer: nested(13, "unknown") },
  });
}

// Each run compiles the interface afresh: a second or two, more on a busy machine.
describe("command types script", { timeout: 120_000 }, () => {
  it("reads each member's shape through aliases, imports, generics, intersections and recursion", async () => {
    const { code, out, err } = await run(["--source", fixture("commandTypes.ts")]);
    expect(err).toBe("");
    expect(code).toBe(0);
    const fastSlow = { enum: ["fast", "slow"] };
    expect(JSON.parse(out)).toEqual({
      args: {
        ping: {},
        open: { path: { optional: "string" } },
        calc: { full: { optional: "boolean" }, nodeId: "number", price: "number" },
        send: { data: "unknown", mode: fastSlow, note: { optional: "string" } },
        tree: {},
        lots: {},
        pick: {},
        deep: {},
      },
      results: {
        ping: "number",
        open: { optional: "boolean" },
        calc: {
          record: {
            byId: { map: { record: { name: "string", price: "number" } } },
            lots: { list: itemRecord },
            mode: fastSlow,
            note: { optional: "string" },
            total: "number",
          },
        },
        send: { optional: { union: ["boolean", "number", "string"] } },
        tree: { record: { children: { list: { ref: "Tree" } }, label: "string" } },
        lots: { list: { list: { enum: ["one"] } } },
        pick: {
          union: [{ record: { a: "number", kind: { enum: ["a"] } } }, { record: { b: { list: { union: ["number", "string"] } }, kind: { enum: ["b"] } } }],
        },
        // The thirteenth level down is past the limit.
        deep: nested(13, "unknown"),
      },
    });
  });

  it("passes the declarations that match", async () => {
    const { code, out } = await check("commandTypes.ts", base());
    expect(out.trim()).toBe("command types match: 8 commands");
    expect(code).toBe(0);
  });

  // Each case plants one fault into the matching declarations; an empty list is a change the check must let through.
  const cases: [string, (d: Record<string, any>) => void, string[]][] = [
    ["a command only the program has", (d) => (d.extra_cmd = { args: {}, answer: "null" }), ["extra_cmd: command: program declared, interface missing"]],
    ["a command only the interface has", (d) => delete d.ping, ["ping: command: program missing, interface declared"]],
    ["an extra argument", (d) => (d.ping.args.limit = num), ["ping: args.limit: program number, interface missing"]],
    ["a missing argument", (d) => delete d.calc.args.price, ["calc: args.price: program missing, interface number"]],
    ["an argument optional only in the interface", (d) => (d.open.args.path.optional = false), ["open: args.path: program text, interface optional string"]],
    [
      "an argument optional only in the program",
      (d) => (d.calc.args.nodeId = { type: "number", optional: true }),
      ["calc: args.nodeId: program optional number, interface number"],
    ],
    ["an argument of another type", (d) => (d.calc.args.price = text), ["calc: args.price: program text, interface number"]],
    ["json against an argument of any type", (d) => (d.send.args.mode = { type: "json", optional: false }), []],
    ["an extra answer key", (d) => (d.calc.answer.record.extra = "string"), ["calc: answer.extra: program string, interface missing"]],
    ["a missing answer key", (d) => delete d.calc.answer.record.total, ["calc: answer.total: program missing, interface number"]],
    [
      "an answer optional only in the program",
      (d) => (d.calc.answer.record.mode = { optional: { enum: ["fast", "slow"] } }),
      ["calc: answer.mode: program optional enum(fast|slow), interface enum(fast|slow)"],
    ],
    [
      "an answer optional only in the interface",
      (d) => (d.calc.answer.record.note = "string"),
      ["calc: answer.note: program string, interface optional string"],
    ],
    ["another set of names", (d) => (d.lots.answer.list.list.enum = ["one", "two"]), ["lots: answer[][]: program enum(one|two), interface enum(one)"]],
    ["text read as a set of names", (d) => (d.calc.answer.record.mode = "string"), ["calc: answer.mode: program string, interface enum(fast|slow)"]],
    ["names read as text", (d) => (d.calc.answer.record.lots.list.record.title = { enum: ["x"] }), []],
    [
      "a nested list element",
      (d) => (d.calc.answer.record.lots.list.record.price = { optional: "string" }),
      ["calc: answer.lots[].price: program string, interface number"],
    ],
    ["a map element", (d) => (d.calc.answer.record.byId.map.record.price = "boolean"), ["calc: answer.byId{}.price: program boolean, interface number"]],
    ["a pass-through value anywhere", (d) => (d.calc.answer.record.byId = "unknown"), []],
    [
      "no member of a union",
      (d) => (d.send.answer = { optional: { list: "string" } }),
      ["send: answer: program list of string, interface union(boolean | number | string)"],
    ],
    ["another member of a union", (d) => (d.send.answer = "boolean"), ["send: answer: program boolean, interface optional union(boolean | number | string)"]],
    ["another record of a union", (d) => (d.pick.answer = { record: { kind: { enum: ["a"] }, a: "number" } }), []],
    [
      "no record of a union",
      (d) => (d.pick.answer.record.kind = { enum: ["c"] }),
      ["pick: answer: program record{b,kind}, interface union(record{a,kind} | record{b,kind})"],
    ],
    ["a key above a recursion", (d) => (d.tree.answer.record.label = "number"), ["tree: answer.label: program number, interface string"]],
    ["anything below a recursion", (d) => (d.tree.answer.record.children.list = "string"), []],
  ];
  it.concurrent.each(cases)("names %s", async (_name, plant, expected) => {
    const declarations = base();
    plant(declarations);
    const { code, out } = await check("commandTypes.ts", declarations);
    if (expected.length === 0) expect({ out: out.trim(), code }).toEqual({ out: `command types match: ${Object.keys(declarations).length} commands`, code: 0 });
    else expect({ lines: out.trim().split("\n"), code }).toEqual({ lines: expected, code: 1 });
  });

  it("names an answer the interface leaves unknown, even one the program passes through", async () => {
    const { code, out } = await check("commandTypesLoose.ts", {
      raw: { args: {}, answer: "unknown" },
      missing: { args: {}, answer: "number" },
      inner: { args: {}, answer: { record: { data: "string", n: "number" } } },
    });
    expect(out.trim().split("\n")).toEqual([
      "inner: answer.data: program string, interface unknown",
      "missing: answer: program number, interface untyped",
      "raw: answer: program unknown, interface unknown",
    ]);
    expect(code).toBe(1);
  });

  it("lets an unknown deeper inside the interface hold what the program passes through", async () => {
    const { code, out } = await check("commandTypesLoose.ts", {
      raw: { args: {}, answer: { record: { n: "number" } } },
      missing: { args: {}, answer: "number" },
      // A pass-through value that may be null is still any value.
      inner: { args: {}, answer: { record: { data: { optional: "unknown" }, n: "number" } } },
    });
    expect(out.trim().split("\n")).toEqual(["missing: answer: program number, interface untyped", "raw: answer: program record{n}, interface unknown"]);
    expect(code).toBe(1);
  });

  it("names every command of the interface's own map", async () => {
    const { code, out } = await run([]);
    expect(code).toBe(0);
    const shapes = JSON.parse(out);
    const source = readFileSync(new URL("../src/ipc/commands.ts", import.meta.url), "utf8");
    const block = source.slice(source.indexOf("export interface CommandArgs"));
    const named = [...block.slice(0, block.indexOf("\n}\n")).matchAll(/^ {2}(\w+):/gm)].map((m) => m[1]);
    expect(named.length).toBeGreaterThan(100);
    expect(Object.keys(shapes.args).sort()).toEqual(named.sort());
    expect(shapes.args.lots_calc).toEqual({ nodeId: "number", price: "number" });
    expect(shapes.args.gifts_call.args).toEqual({ optional: "unknown" });
    expect(shapes.results.net_ping).toBe("number");
  });
});
