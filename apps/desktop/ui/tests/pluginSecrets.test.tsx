// @vitest-environment jsdom
// Secrets the seller types into the plugin pages are hidden like every other secret field,
// with «Показать» where they have to be read back.
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { resetPluginStores } from "../src/plugins/stores";
import { SignIn } from "../src/plugins/telegram/GiftsSignIn";
import { ProxyDialog } from "../src/plugins/telegram/ProxyCard";
import { resetTelegramPage } from "../src/plugins/telegram/store";
import { tgProxyStore } from "../src/plugins/telegram/ProxyCard";
import { ConnectDialog } from "../src/plugins/trade/Connect";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetPluginStores();
  resetTelegramPage();
});
const dom = domHost();

const click = async (el: Element) => {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
};
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label) as HTMLButtonElement;
const field = (label: string) => document.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | HTMLTextAreaElement;
const type = async (el: HTMLInputElement | HTMLTextAreaElement, value: string) => {
  await act(async () => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    await flush();
  });
};

// Not yet whole: the field stays while the seller pastes.
const MAFILE = '{"shared_secret": "AQIDBAUGBwgJCgsMDQ4PEBESExQ=", "identity_secret": "ZWZnaGlq';

describe("secret fields", () => {
  it.each([
    ["the gifts api_hash", "api_hash", "0123456789abcdef0123456789abcdef", async () => {}, () => <SignIn onClose={() => undefined} />],
    ["the Telegram proxy with its password", "Прокси", "socks5://user:hunter2@1.2.3.4:1080", async () => {}, () => <ProxyDialog onClose={() => undefined} />],
    [
      "the pasted maFile",
      "Содержимое maFile",
      MAFILE,
      async () => click(button("Вставить содержимое файла текстом")),
      () => <ConnectDialog onClose={() => undefined} />,
    ],
  ])("%s is hidden until «Показать»", async (_name, label, secret, open, node) => {
    installBridge({ tgproxy_status: () => ({}), egress_status: () => ({ mode: "none" }), gifts_call: () => ({ signedIn: false }) });
    tgProxyStore.set({ view: { label: "1.2.3.4:1080", ip: "1.2.3.4", country: "NL", checkedAt: 1 } as never });
    await act(async () => {
      dom.root.render(node());
      await flush(20);
    });
    await open();
    await type(field(label), secret);
    expect(field(label).tagName).toBe("INPUT");
    expect((field(label) as HTMLInputElement).type).toBe("password");
    const show = [...(field(label).parentElement?.querySelectorAll("button") ?? [])].find((b) => b.textContent === "Показать")!;
    await click(show);
    expect(field(label).value).toBe(secret);
    expect(field(label).tagName === "TEXTAREA" || (field(label) as HTMLInputElement).type === "text").toBe(true);
    await click([...(field(label).parentElement?.querySelectorAll("button") ?? [])].find((b) => b.textContent === "Скрыть")!);
    expect((field(label) as HTMLInputElement).type).toBe("password");
  });
});
