// Reads the interface's command types (CommandArgs, CommandResults) as JSON shapes, and with
// --check holds them against the shapes the program declares for its commands, so either side
// drifting shows up in a build instead of as a broken call at run time.
//
//   node scripts/command-types.mjs [--source <file.ts>]                      prints {"args", "results"}
//   node scripts/command-types.mjs [--source <file.ts>] --check <decl.json>   prints mismatches, exits 1 on any
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

// Loaded as CommonJS: importing it as ESM makes Node scan the 9 MB file for export names first.
const ts = createRequire(import.meta.url)("typescript");

// Everything the script reads by itself lies beside it, whatever folder it is run from.
const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const MAX_DEPTH = 12;

function fail(message) {
  process.stderr.write(`command-types: ${message}\n`);
  process.exit(2);
}

function parseOptions(argv) {
  const options = { source: resolve(uiDir, "src/ipc/commands.ts"), check: null };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    if ((argv[i] === "--source" || argv[i] === "--check") && value === undefined) fail(`${argv[i]} wants a file`);
    if (argv[i] === "--source") options.source = resolve(argv[++i]);
    else if (argv[i] === "--check") options.check = resolve(argv[++i]);
    else fail(`unknown option ${argv[i]}`);
  }
  return options;
}

// The ui's own compiler options, so path resolution and strictness (optional keys carrying
// undefined) are what the interface is built with.
function compilerOptions() {
  const configFile = resolve(uiDir, "tsconfig.json");
  const read = ts.readConfigFile(configFile, ts.sys.readFile);
  if (read.error) fail(ts.flattenDiagnosticMessageText(read.error.messageText, "\n"));
  return ts.parseJsonConfigFileContent(read.config, ts.sys, uiDir, undefined, configFile).options;
}

// ---- TypeScript type -> shape

const sortByJson = (shapes) => {
  const unique = new Map(shapes.map((s) => [JSON.stringify(s), s]));
  return [...unique.keys()].sort().map((k) => unique.get(k));
};

// Optional of optional is still optional, and null itself stays "null".
const optional = (shape) => (shape === "null" || shape.optional !== undefined ? shape : { optional: shape });

class ShapeReader {
  constructor(checker, location) {
    this.checker = checker;
    this.location = location;
    this.expanding = []; // types being expanded higher up, to cut recursion
  }

  shape(type, depth = 0) {
    if (depth > MAX_DEPTH) return "unknown";
    const f = type.flags;
    const F = ts.TypeFlags;
    if (f & (F.Any | F.Unknown | F.Never | F.TypeParameter | F.NonPrimitive)) return "unknown";
    if (f & (F.Null | F.Undefined | F.Void)) return "null";
    if (f & F.BooleanLike) return "boolean";
    if (f & (F.NumberLike | F.BigIntLike)) return "number";
    if (f & F.StringLiteral) return { enum: [type.value] };
    if (f & F.StringLike) return "string";
    if (this.expanding.includes(type)) return { ref: this.nameOf(type) };
    this.expanding.push(type);
    try {
      if (f & F.Union) return this.union(type.types, depth);
      // A branded primitive (string & {...}) reads as the primitive.
      if (f & F.Intersection) {
        const primitive = type.types.find((t) => !(t.flags & F.Object));
        if (primitive) return this.shape(primitive, depth);
      }
      if (f & (F.Object | F.Intersection)) return this.object(type, depth);
      return "unknown";
    } finally {
      this.expanding.pop();
    }
  }

  nameOf(type) {
    const symbol = type.aliasSymbol ?? type.symbol;
    if (symbol && !symbol.name.startsWith("__")) return symbol.name;
    return this.checker.typeToString(type);
  }

  union(members, depth) {
    const F = ts.TypeFlags;
    const nullish = members.some((t) => t.flags & (F.Null | F.Undefined | F.Void));
    const rest = members.filter((t) => !(t.flags & (F.Null | F.Undefined | F.Void)));
    if (rest.length === 0) return "null";
    // String literals gather into one set of names; true | false becomes "boolean" by dedup.
    const names = rest.filter((t) => t.flags & F.StringLiteral).map((t) => t.value);
    const shapes = rest.filter((t) => !(t.flags & F.StringLiteral)).map((t) => this.shape(t, depth));
    if (names.length) shapes.push({ enum: [...new Set(names)].sort() });
    // Members the interface reads as unknown swallow the rest.
    const flat = sortByJson(shapes.flatMap((s) => (s.union ? s.union : [s])));
    const shape = flat.includes("unknown") ? "unknown" : flat.length === 1 ? flat[0] : { union: flat };
    return nullish && shape !== "unknown" ? optional(shape) : shape;
  }

  object(type, depth) {
    const checker = this.checker;
    if (checker.isTupleType(type)) {
      const elements = checker.getTypeArguments(type);
      return { list: elements.length ? this.union(elements, depth + 1) : "unknown" };
    }
    if (checker.isArrayType(type)) return { list: this.shape(checker.getTypeArguments(type)[0], depth + 1) };
    if (checker.getSignaturesOfType(type, ts.SignatureKind.Call).length) return "unknown";
    // Symbol-keyed members never reach JSON.
    const properties = checker.getPropertiesOfType(type).filter((p) => !p.name.startsWith("__@"));
    if (properties.length) return { record: this.properties(properties, depth + 1) };
    const index = checker.getIndexInfoOfType(type, ts.IndexKind.String) ?? checker.getIndexInfoOfType(type, ts.IndexKind.Number);
    if (index) return { map: this.shape(index.type, depth + 1) };
    // {} takes any value but null.
    return "unknown";
  }

  properties(properties, depth) {
    const out = {};
    for (const p of [...properties].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))) {
      const shape = this.shape(this.checker.getTypeOfSymbolAtLocation(p, p.valueDeclaration ?? this.location), depth);
      out[p.name] = p.flags & ts.SymbolFlags.Optional ? optional(shape) : shape;
    }
    return out;
  }

  // A command's argument object: its keys' shapes; None (Record<string, never>) has none.
  args(type) {
    const properties = this.checker.getPropertiesOfType(type);
    return this.properties(properties, 1);
  }
}

function readInterface(source) {
  const program = ts.createProgram({ rootNames: [source], options: compilerOptions() });
  const file = program.getSourceFile(source);
  if (!file) fail(`cannot read ${source}`);
  const checker = program.getTypeChecker();
  const members = (name) => {
    const declaration = file.statements.find((s) => ts.isInterfaceDeclaration(s) && s.name.text === name);
    if (!declaration) return null;
    const type = checker.getDeclaredTypeOfSymbol(checker.getSymbolAtLocation(declaration.name));
    return checker.getPropertiesOfType(type).map((p) => [p.name, checker.getTypeOfSymbolAtLocation(p, declaration)]);
  };
  const argTypes = members("CommandArgs");
  if (!argTypes) fail(`no interface CommandArgs in ${source}`);
  const reader = new ShapeReader(checker, file);
  const args = {};
  for (const [name, type] of argTypes) args[name] = reader.args(type);
  const results = {};
  for (const [name, type] of members("CommandResults") ?? []) results[name] = reader.shape(type);
  return { args, results };
}

// ---- the check

// Short words for a shape in a mismatch line.
function describe(shape) {
  if (shape === undefined) return "missing";
  if (typeof shape === "string") return shape;
  if (shape.enum) return `enum(${shape.enum.join("|")})`;
  if (shape.list !== undefined) return `list of ${describe(shape.list)}`;
  if (shape.map !== undefined) return `map of ${describe(shape.map)}`;
  if (shape.optional !== undefined) return `optional ${describe(shape.optional)}`;
  if (shape.record) return `record{${Object.keys(shape.record).sort().join(",")}}`;
  if (shape.union) return `union(${shape.union.map(describe).join(" | ")})`;
  if (shape.ref) return `ref ${shape.ref}`;
  return JSON.stringify(shape);
}

const sameSet = (a, b) => a.length === b.length && [...a].sort().every((v, i) => v === [...b].sort()[i]);
const sortedKeys = (...objects) => [...new Set(objects.flatMap((o) => Object.keys(o)))].sort();

// Mismatches of a program answer shape against the interface's, as [path, program, interface].
function compare(program, ui, path, out) {
  const mismatch = () => out.push([path, describe(program), describe(ui)]);
  // Any value, null among them: a pass-through value that may be null is still unknown.
  if (program === "unknown" || program?.optional === "unknown" || ui?.ref !== undefined) return;
  if (program?.optional !== undefined || ui?.optional !== undefined) {
    // Null the program writes must be allowed, and what it always writes must not be read as maybe null.
    if (program === "null" && ui.optional !== undefined) return;
    if (program?.optional === undefined || ui?.optional === undefined) return mismatch();
    return compare(program.optional, ui.optional, path, out);
  }
  if (ui?.union) {
    if (!ui.union.some((member) => matches(program, member, path))) mismatch();
    return;
  }
  if (typeof program === "string" || typeof ui === "string") {
    if (program !== ui && !(program?.enum && ui === "string")) mismatch();
    return;
  }
  if (program.enum && ui.enum) return sameSet(program.enum, ui.enum) ? undefined : mismatch();
  if (program.list !== undefined && ui.list !== undefined) return compare(program.list, ui.list, `${path}[]`, out);
  if (program.map !== undefined && ui.map !== undefined) return compare(program.map, ui.map, `${path}{}`, out);
  if (program.record && ui.record) {
    for (const key of sortedKeys(program.record, ui.record)) {
      const [p, u] = [program.record[key], ui.record[key]];
      if (p === undefined || u === undefined) out.push([`${path}.${key}`, describe(p), describe(u)]);
      else compare(p, u, `${path}.${key}`, out);
    }
    return;
  }
  mismatch();
}

function matches(program, ui, path) {
  const out = [];
  compare(program, ui, path, out);
  return out.length === 0;
}

const ARG_SHAPES = { text: ["string"], number: ["number"], boolean: ["boolean"] };

function compareArgs(program, ui, out) {
  for (const key of sortedKeys(program, ui)) {
    const [p, u] = [program[key], ui[key]];
    const path = `args.${key}`;
    const programText = p && `${p.optional ? "optional " : ""}${p.type}`;
    if (!p || u === undefined) {
      out.push([path, programText ?? "missing", describe(u)]);
      continue;
    }
    const uiOptional = u.optional !== undefined;
    const inner = uiOptional ? u.optional : u;
    // The program reads text; a set of names in the interface only narrows what it sends.
    const typeOk = p.type === "json" || ARG_SHAPES[p.type]?.includes(inner) || (p.type === "text" && inner.enum !== undefined);
    if (Boolean(p.optional) !== uiOptional || !typeOk) out.push([path, programText, describe(u)]);
  }
}

function check(shapes, declarationsFile) {
  let declared;
  try {
    declared = JSON.parse(readFileSync(declarationsFile, "utf8")).commands;
  } catch (error) {
    fail(`cannot read ${declarationsFile}: ${error.message}`);
  }
  if (!declared || typeof declared !== "object") fail(`${declarationsFile} has no "commands"`);
  const lines = [];
  for (const name of sortedKeys(declared, shapes.args)) {
    const program = declared[name];
    const say = (path, p, u) => lines.push(`${name}: ${path}: program ${p}, interface ${u}`);
    if (!program || !shapes.args[name]) {
      say("command", program ? "declared" : "missing", program ? "missing" : "declared");
      continue;
    }
    const out = [];
    compareArgs(program.args ?? {}, shapes.args[name], out);
    const answer = shapes.results[name];
    // An answer the interface has not typed is drift even where the program passes JSON through.
    if (answer === undefined || answer === "unknown") out.push(["answer", describe(program.answer), answer === undefined ? "untyped" : "unknown"]);
    else compare(program.answer, answer, "answer", out);
    for (const [path, p, u] of out) say(path, p, u);
  }
  if (lines.length) {
    process.stdout.write(lines.join("\n") + "\n");
    process.exit(1);
  }
  process.stdout.write(`command types match: ${Object.keys(declared).length} commands\n`);
}

const options = parseOptions(process.argv.slice(2));
const shapes = readInterface(options.source);
if (options.check) check(shapes, options.check);
else process.stdout.write(JSON.stringify(shapes, null, 2) + "\n");
