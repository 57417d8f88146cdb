import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const src = join(__dirname, "../src");

function cssFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? cssFiles(path) : name.endsWith(".css") ? [path] : [];
  });
}

// The leading class of every selector of a style sheet: `.chip.on`, `.chip:hover` and
// `.chip span` all style `.chip`.
export function leadingClasses(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "").replace(/@keyframes[^{]*\{(?:[^{}]*\{[^{}]*\})*[^{}]*\}/g, "");
  const out: string[] = [];
  for (const m of text.matchAll(/([^{}@]+)\{[^{}]*\}/g)) {
    for (const selector of m[1].split(",")) {
      const lead = /^\s*(?:[a-z]+)?\.([\w-]+)/.exec(selector);
      if (lead) out.push(lead[1]);
    }
  }
  return out;
}

describe("one style system", () => {
  it("finds the leading class of a selector", () => {
    expect(leadingClasses(".a, .b:hover { x: 1 } button.c .d { y: 2 } @media (x) { .e { z: 3 } } .f > .g {}")).toEqual(["a", "b", "c", "e", "f"]);
  });

  it("no class is styled from two style sheets", () => {
    const owners = new Map<string, Set<string>>();
    for (const file of cssFiles(src)) {
      for (const cls of leadingClasses(readFileSync(file, "utf8"))) {
        const set = owners.get(cls) ?? new Set<string>();
        set.add(file.slice(src.length + 1));
        owners.set(cls, set);
      }
    }
    const clashes = [...owners].filter(([, files]) => files.size > 1).map(([cls, files]) => `.${cls}: ${[...files].join(", ")}`);
    expect(clashes).toEqual([]);
  });
});

// Static imports of a module that lead to other modules or style sheets of the tree.
function importsOf(file: string): string[] {
  const text = readFileSync(file, "utf8");
  const out: string[] = [];
  for (const m of text.matchAll(/^import\s+(?:[^"';]+\s+from\s+)?["'](\.[^"']+)["']/gm)) {
    const base = join(file, "..", m[1]);
    const found = [base, `${base}.tsx`, `${base}.ts`, join(base, "index.ts")].find((p) => {
      try {
        return statSync(p).isFile();
      } catch {
        return false;
      }
    });
    if (found) out.push(found);
  }
  return out;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? sourceFiles(path) : name.endsWith(".tsx") ? [path] : [];
  });
}

describe("styles come with their components", () => {
  it("a plugin page's component reaches, through its own imports, the sheet of every class it names", () => {
    const owner = new Map<string, string>();
    for (const file of cssFiles(src)) for (const cls of leadingClasses(readFileSync(file, "utf8"))) owner.set(cls, file);
    // The sheet the entry module loads before anything renders styles every window.
    const global = new Set(importsOf(join(src, "main.tsx")).filter((f) => f.endsWith(".css")));
    const reach = new Map<string, Set<string>>();
    const reached = (file: string): Set<string> => {
      const known = reach.get(file);
      if (known) return known;
      const set = new Set<string>();
      reach.set(file, set);
      for (const dep of importsOf(file)) {
        set.add(dep);
        if (!dep.endsWith(".css")) for (const d of reached(dep)) set.add(d);
      }
      return set;
    };
    const files = sourceFiles(src);
    // The plugin pages and the shared components they show; what the plugins page itself
    // imports is there whenever they are.
    const page = reached(join(src, "pages/PluginsPage.tsx"));
    const plugins = join(src, "plugins");
    // A plugin's parts are shown only inside its page, which brings the folder's sheet.
    const own = (file: string, sheet: string) => file.startsWith(plugins) && join(file, "..") === join(sheet, "..");
    const scope = new Set(files.filter((f) => f.startsWith(plugins)));
    for (const f of [...scope]) for (const dep of reached(f)) if (dep.endsWith(".tsx")) scope.add(dep);
    const missing: string[] = [];
    for (const file of scope) {
      const text = readFileSync(file, "utf8");
      const names = new Set<string>();
      for (const m of text.matchAll(/className=(?:"([^"]+)"|\{`([^`]+)`\})/g)) {
        for (const word of (m[1] ?? m[2]).replace(/\$\{[^}]*\}/g, " ").split(/\s+/)) if (/^[a-z][\w-]*$/.test(word)) names.add(word);
      }
      const sheets = reached(file);
      for (const cls of names) {
        const sheet = owner.get(cls);
        if (sheet && !global.has(sheet) && !sheets.has(sheet) && !page.has(sheet) && !own(file, sheet))
          missing.push(`${file.slice(src.length + 1)}: .${cls} from ${sheet.slice(src.length + 1)}`);
      }
    }
    expect(missing).toEqual([]);
  });
});
