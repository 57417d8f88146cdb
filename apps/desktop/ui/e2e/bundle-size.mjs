// The built interface's size as it is embedded (each file Brotli-compressed): the code
// (scripts and the style sheet, flag modules apart), the first load and everything.
//   node e2e/bundle-size.mjs
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

export function bundleSize(dist = new URL("../dist", import.meta.url).pathname) {
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.push(path);
    }
  };
  walk(dist);

  // The first load is the entry page and whatever it names: the entry module, its preloads
  // and the style sheet.
  const firstLoad = new Set(["index.html"]);
  for (const m of readFileSync(join(dist, "index.html"), "utf8").matchAll(/(?:src|href)="\/(assets\/[^"]+)"/g)) {
    firstLoad.add(m[1]);
  }

  const size = { files: files.length, code: 0, codeRaw: 0, firstLoad: 0, all: 0 };
  for (const path of files) {
    const raw = readFileSync(path);
    const packed = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    size.all += packed;
    const name = relative(dist, path);
    // A flag module is named by its two- to six-letter code.
    const isFlag = /^assets\/[a-z]{2}(-[a-z]+)?-[\w-]{8}\.(js|svg)$/.test(name);
    if (/\.(js|css|html)$/.test(name) && !isFlag) {
      size.code += packed;
      size.codeRaw += raw.length;
    }
    if (firstLoad.has(name)) size.firstLoad += packed;
  }
  return size;
}

// A lazy page's own files (its module and style sheet, "<Name>-<hash>") compressed, and with
// the chunks it imports that the first load does not bring.
export function pageModuleSize(dist, name) {
  const assets = join(dist, "assets");
  const packed = (file) => brotliCompressSync(readFileSync(join(assets, file)), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  const files = readdirSync(assets).filter((f) => new RegExp(`^${name}-[\\w-]{8}\\.(js|css)$`).test(f));
  if (!files.some((f) => f.endsWith(".js"))) throw new Error(`no ${name} module in ${assets}`);
  const own = files.reduce((sum, f) => sum + packed(f), 0);
  const first = readFileSync(join(dist, "index.html"), "utf8");
  const entry = [...first.matchAll(/assets\/([^"]+\.js)/g)].map((m) => m[1]);
  const loaded = new Set(entry);
  for (const file of entry) for (const m of readFileSync(join(assets, file), "utf8").matchAll(/from"\.\/([^"]+\.js)"/g)) loaded.add(m[1]);
  const chunks = new Set();
  for (const file of files.filter((f) => f.endsWith(".js"))) {
    for (const m of readFileSync(join(assets, file), "utf8").matchAll(/from"\.\/([^"]+\.js)"/g)) if (!loaded.has(m[1])) chunks.add(m[1]);
  }
  return { files, own, withChunks: own + [...chunks].reduce((sum, f) => sum + packed(f), 0) };
}

export const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

if (import.meta.url === `file://${process.argv[1]}`) {
  const size = bundleSize();
  console.log(`files: ${size.files}`);
  console.log(`code (scripts + style sheet, flags apart): ${kib(size.code)} compressed, ${kib(size.codeRaw)} raw`);
  console.log(`first load (entry page, entry module, preloads, style sheet): ${kib(size.firstLoad)} compressed`);
  console.log(`everything: ${kib(size.all)} compressed`);
}
