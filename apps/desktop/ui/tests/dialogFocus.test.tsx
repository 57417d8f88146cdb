// @vitest-environment jsdom
// After Escape a dialog hands the focus back to what opened it, or to the menu's button when
// the menu item that opened it went away with the menu.
import { act, type ReactElement } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import CheckerPage from "../src/pages/CheckerPage";
import LotsPage from "../src/pages/LotsPage";
import { ProfileMenu } from "../src/layout/Profile";
import { newRule } from "../src/checker/rules";
import { checker } from "../src/checker/store";
import { lots } from "../src/lots/store";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { domHost, flush, installBridge, profile } from "./helpers";

beforeEach(() => {
  checker.reset();
  lots.reset();
  resetSettingsStore();
});
const dom = domHost();

const button = (label: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label) as HTMLButtonElement;
const profileButton = () => document.querySelector<HTMLButtonElement>(".profile-button")!;
// A press the way a person makes it: the control takes the focus, then the click.
const press = async (el: HTMLElement) => {
  await act(async () => {
    el.focus();
    el.click();
    await flush(30);
  });
};
const escape = () =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
  });
const fromMenu = (item: string) => async () => {
  await press(profileButton());
  // An item's text may carry more after its name («Что нового» its version).
  await press([...document.querySelectorAll<HTMLElement>(".profile-menu button")].find((b) => b.textContent?.trim().startsWith(item))!);
};

const RULE = newRule(7, { nodeId: 12, game: "CS2", name: "Аккаунты" });
const LIST = { lots: [], sections: [], fetchedAt: 1_700_000_000, fullAt: 1_700_000_000 };

const CASES: [string, () => ReactElement, () => Promise<void>, string, () => HTMLElement][] = [
  ["Что нового", () => <ProfileMenu profile={profile()} />, fromMenu("Что нового"), "Что нового", profileButton],
  ["Выйти", () => <ProfileMenu profile={profile()} />, fromMenu("Выйти"), "Выйти из аккаунта?", profileButton],
  ["the currency", () => <ProfileMenu profile={profile()} />, fromMenu("$"), "Сменить валюту на доллары?", profileButton],
  ["Найти в другом разделе", () => <LotsPage />, () => press(button("Найти в другом разделе")), "Найти лоты в разделе", () => button("Найти в другом разделе")],
  ["the checker's Новое правило", () => <CheckerPage />, () => press(button("Новое правило")), "Новое правило", () => button("Новое правило")],
];

describe("Escape in a dialog", () => {
  it.each(CASES)("%s: the focus goes back to its opener", async (_name, page, open, title, opener) => {
    settingsStore.set({ settings: { checker: { enabled: true, rules: [RULE], dailyBudget: 0, dailyLimit: 5, sellerOnce: true, currency: "₽" } } });
    installBridge({
      "plugin:app|version": () => "1.2.3",
      updates_status: () => null,
      zuvelo_catalog: () => [],
      lots_cached: () => null,
      lots_list: () => LIST,
      lots_held: () => [],
      lots_visibility: () => ({ hidden: false }),
      lots_remember: () => null,
    });
    await act(async () => {
      dom.root.render(page());
      await flush(30);
    });
    await open();
    expect(document.querySelector('[role="dialog"] h2')?.textContent).toBe(title);
    escape();
    await act(() => flush());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(opener());
  });
});
