// @vitest-environment jsdom
// The pages' own menus and choices answer the keyboard the way the shared ones do.
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import CheckerPage from "../src/pages/CheckerPage";
import { ProfileMenu } from "../src/layout/Profile";
import { newRule } from "../src/checker/rules";
import { checker } from "../src/checker/store";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { domHost, flush, installBridge, profile } from "./helpers";

beforeEach(() => {
  checker.reset();
  resetSettingsStore();
});
const dom = domHost();

const press = (key: string, init: KeyboardEventInit = {}) =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });
const name = (el: Element | null) => (el?.getAttribute("aria-label") ?? el?.textContent ?? "").trim();
const focused = () => name(document.activeElement);
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => name(b) === label) as HTMLButtonElement;
const open = async (el: HTMLElement) => {
  await act(async () => {
    el.focus();
    el.click();
    await flush(30);
  });
};
const render = async (page: React.ReactElement) => {
  await act(async () => {
    dom.root.render(page);
    await flush(30);
  });
};
// Each key and where the focus is after it.
const walk = (steps: [string, string | RegExp][]) => {
  for (const [key, want] of steps) {
    press(key);
    expect(focused(), key).toMatch(want);
  }
};

describe("the profile menu", () => {
  it("starts on its first item, walks the items and the currency with the arrows, and Escape hands the focus back", async () => {
    installBridge({ "plugin:app|version": () => "1.2.3" });
    await render(<ProfileMenu profile={profile()} />);
    const opener = document.querySelector<HTMLButtonElement>(".profile-button")!;
    await open(opener);
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
    expect(focused()).toMatch(/seller.*ID 7$/);
    walk([
      ["ArrowDown", "Профиль на Zuvelo"],
      ["ArrowDown", "Баланс и операции"],
      // The currency is one stop; up and down leave it without changing it.
      ["ArrowDown", "₽"],
      ["ArrowDown", /^Что нового/],
      ["ArrowUp", "₽"],
      ["End", "Выйти"],
      ["ArrowDown", /seller.*ID 7$/],
    ]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    press("Escape");
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe("the checker's rule menu", () => {
  const RULE = { ...newRule(7, { nodeId: 12, game: "CS2", name: "Аккаунты" }), name: "Прайм" };
  beforeEach(() => {
    settingsStore.set({ settings: { checker: { enabled: true, rules: [RULE], dailyBudget: 0, dailyLimit: 5, sellerOnce: true, currency: "₽" } } });
    installBridge({});
  });

  it("moves with the arrows, Home and End, and Escape closes it onto its button", async () => {
    await render(<CheckerPage />);
    const opener = button("Меню правила Прайм");
    await open(opener);
    expect(focused()).toBe("Изменить");
    walk([
      ["ArrowDown", "Сделать копию"],
      ["ArrowDown", "Удалить"],
      ["ArrowDown", "Изменить"],
      ["ArrowUp", "Удалить"],
      ["Home", "Изменить"],
      ["End", "Удалить"],
    ]);
    press("Escape");
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("closes on a press outside it, and the mouse leaving it does not close it", async () => {
    await render(<CheckerPage />);
    await open(button("Меню правила Прайм"));
    const menu = document.querySelector('[role="menu"]')!;
    act(() => {
      menu.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body }));
    });
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
    act(() => {
      document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(document.querySelector('[role="menu"]')).toBeNull();
  });
});
