// The typed argument map must name the same commands with the same argument keys as the
// program's command table; either side drifting breaks calls only at run time.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

const read = (path: string) => readFileSync(new URL(path, import.meta.url), "utf8");

// name -> sorted argument keys, from the folders' declarations:
// task<Answer>("name", {text("key"), ...}) in apps/desktop/<folder>/commands.hpp, the answer
// type nested up to three deep
function programCommands(): Map<string, string[]> {
  const desktop = new URL("../../", import.meta.url);
  const out = new Map<string, string[]>();
  for (const folder of readdirSync(desktop, { withFileTypes: true })) {
    const path = new URL(`${folder.name}/commands.hpp`, desktop);
    if (!folder.isDirectory() || !existsSync(path)) continue;
    const source = readFileSync(path, "utf8");
    for (const m of source.matchAll(/\b(?:light|task|raw_task)(?:<(?:[^<>]|<(?:[^<>]|<[^<>]*>)*>)*>)?\(\s*"([^"]+)"(?:,\s*\{((?:[^{}]|\{[^{}]*\})*)\})?/g)) {
      const keys = [...(m[2] ?? "").matchAll(/\w+\("(\w+)"/g)].map((k) => k[1]);
      if (m[2]?.includes("order_id()")) keys.push("orderId");
      out.set(m[1], keys.sort());
    }
  }
  return out;
}

// The same from `interface CommandArgs` of the interface.
function interfaceCommands(): Map<string, string[]> {
  const source = read("../src/ipc/commands.ts");
  const start = source.indexOf("export interface CommandArgs");
  const body = source.slice(start, source.indexOf("\n}\n", start));
  const out = new Map<string, string[]>();
  for (const m of body.matchAll(/^\s*"?([\w:|]+)"?:\s*(None|\{[^}]*\}|[\w<>[\]]+);/gm)) {
    const keys = m[2].startsWith("{") ? [...m[2].matchAll(/(\w+)\??:/g)].map((k) => k[1]) : [];
    out.set(m[1], keys.sort());
  }
  return out;
}

describe("command table", () => {
  it("has every program command with its argument keys, and no other", () => {
    const program = programCommands();
    const ui = interfaceCommands();
    expect(program.size).toBe(189);
    expect([...ui.keys()].sort()).toEqual([...program.keys()].sort());
    for (const [name, keys] of program) expect({ name, keys: ui.get(name) }).toEqual({ name, keys });
  });
});
