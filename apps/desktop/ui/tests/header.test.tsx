// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { Header } from "../src/layout/Header";
import { automationStore } from "../src/stores/automation";
import { domHost, flush, profile, installBridge } from "./helpers";

const dom = domHost();

describe("the wallet button", () => {
  it.each([
    ["numbers", 12345.67, 1200.1, "12 345,67 ₽", "Можно вывести 1 200,10 ₽. Открыть вывод средств"],
    ["number texts", "12345.67", "1200", "12 345,67 ₽", "Можно вывести 1 200 ₽. Открыть вывод средств"],
  ])("writes the withdrawal check's %s through the formatter", async (_name, total, available, shown, tooltip) => {
    installBridge({ "plugin:window|is_maximized": () => false });
    automationStore.set({ status: { withdraw: { total, available, unit: "₽", checkedAt: Date.now() + 60_000, note: null } } });
    await act(async () => {
      dom.root.render(<Header profile={profile()} member={false} />);
      await flush();
    });
    const wallet = dom.host.querySelector(".wallet-button")!;
    expect(wallet.textContent).toBe(shown.replace(/ /g, "\u00a0"));
    expect(wallet.getAttribute("title")).toBe(tooltip.replace(/(\d) (?=\d|₽)/g, "$1\u00a0"));
  });
});
