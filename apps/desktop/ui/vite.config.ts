import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";

const version = (JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as { version: string }).version;

// The page is served from the program's memory (or the browser-mode bridge) under a
// content security policy that forbids inline scripts and outside addresses.
export default defineConfig({
  plugins: [react()],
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
      output: {
        // What every window needs before its first paint gets a stable name of its own: the
        // command module with the shared widgets (the settings store comes along with it).
        codeSplitting: {
          groups: [
            { name: "vendor", test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
            { name: "feedback", test: /src[\\/](ipc[\\/]|ui[\\/]|lib[\\/](store|clipboard|armer)\.)/ },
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
