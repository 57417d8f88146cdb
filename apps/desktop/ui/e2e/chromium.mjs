// Debian's Chromium for the browser runs, headless and with its own network chatter off:
// the machine's closed network refuses it, and tests never leave 127.0.0.1.
import { existsSync } from "node:fs";
import { chromium } from "playwright-core";

export const browserPath = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-default-apps",
  "--disable-extensions",
];

export function launchChromium() {
  if (!existsSync(browserPath)) throw new Error(`no Chromium at ${browserPath}`);
  return chromium.launch({ executablePath: browserPath, headless: true, args: CHROMIUM_ARGS });
}
