// The typed argument map must name the same commands with the same argument keys as the
// program's command table; either side drifting breaks calls only at run time.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

const read = (path: string) => readFileSync(new URL(path, import.meta.url), "utf8");

// name -> sorted argument keys, from the C++ table: light("name", {text("key"), ...}, ...)
function programCommands(): Map<string, string[]> {
  const source = read("../../bridge/command_table.cpp");
  const table = source.slice(source.indexOf("kCommands = {{"));
  const out = new Map<string, string[]>();
  for (const m of table.matchAll(/^\s*(?:light|task|raw_task)\("([^"]+)"(?:,\s*\{([^}]*)\})?/gm)) {
    const keys = [...(m[2] ?? "").matchAll(/\w+\("(\w+)"/g)].map((k) => k[1]);
    out.set(m[1], keys.sort());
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
