import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";

// The main window needs App at once: its module (and what it imports) is fetched and parsed
// alongside the entry instead of after it. The tray popup fetches it too, from memory.
function preloadMainWindow(): Plugin {
  return {
    name: "zuvelo-preload-main-window",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const bundle = ctx.bundle;
        if (!bundle) return html;
        const app = Object.values(bundle).find((c) => c.type === "chunk" && c.isDynamicEntry && /[\\/]src[\\/]App\.tsx$/.test(c.facadeModuleId ?? ""));
        if (!app || app.type !== "chunk") return html;
        const files = [app.fileName, ...app.imports].filter((f) => !html.includes(`/${f}"`));
        return {
          html,
          tags: files.map((f) => ({
            tag: "link",
            attrs: { rel: "modulepreload", crossorigin: true, href: `/${f}` },
            injectTo: "head" as const,
          })),
        };
      },
    },
  };
}

const version = (JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as { version: string }).version;

// The page is served from the program's memory (or the browser-mode bridge) under a
// content security policy that forbids inline scripts and outside addresses.
export default defineConfig({
  plugins: [react(), preloadMainWindow()],
  base: "/",
  define: { __APP_VERSION__: JSON.stringify(version) },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 4096,
    modulePreload: { polyfill: false },
    sourcemap: false,
    reportCompressedSize: false,
    rolldownOptions: {
      // A slow machine is not a fault of the build.
      checks: { bundlerTimings: false },
      output: {
        // What every window needs before its first paint gets a stable name of its own: the
        // command module with the shared widgets (the settings store comes along with it).
        // The table of flag loaders stays out: it comes with the first flag shown.
        codeSplitting: {
          groups: [
            { name: "vendor", test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
            { name: "feedback", test: /src[\\/](ipc[\\/]|ui[\\/](?!flagTable\.|BuyerTextField\.)|lib[\\/](store|clipboard|armer)\.)/ },
          ],
        },
      },
    },
  },
  test: {
    environment: "node",
    include: ["tests/**/*.test.{ts,tsx}"],
  },
});
