// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import HomePage from "../src/pages/HomePage";
import { dashboard } from "../src/home/store";
import { cloudStore } from "../src/stores/cloud";
import { navStore } from "../src/stores/nav";
import { proxyStore } from "../src/stores/proxy";
import { resetSessionStore, sessionStore } from "../src/stores/session";
import { settingsStore } from "../src/stores/settings";
import type { ProxyView } from "../src/lib/types";
import { domHost, flush, profile, installBridge } from "./helpers";

const NOW = Math.floor(Date.now() / 1000);
const H = 3600;

beforeEach(() => {
  localStorage.clear();
  dashboard.reset();
  navStore.set({ page: "home" });
  sessionStore.set({ state: { status: "signed-in", profile: profile() } });
  settingsStore.set({ settings: {} });
});
afterEach(() => {
  resetSessionStore();
  act(() => proxyStore.replace({ view: null, checking: false }));
  cloudStore.replace({ view: null, loading: false });
});
// Unmounts before the hooks above run (after hooks run last-registered first).
const dom = domHost();

const render = async () => {
  await act(async () => {
    dom.root.render(<HomePage />);
    await flush(20);
  });
};
const text = () => dom.host.textContent ?? "";
const section = (label: string) => dom.host.querySelector(`section[aria-label="${label}"]`)?.textContent ?? "";

function bridge() {
  return installBridge({
    dashboard_load: () => ({
      sales: [
        { id: "P30", status: "paid", title: "Тридцать", amount: 10, currency: "₽", date: NOW - 30 * H },
        { id: "P50", status: "paid", title: "Пятьдесят", amount: 10, currency: "₽", date: NOW - 50 * H },
        { id: "P20", status: "paid", title: "Двадцать", amount: 10, currency: "₽", date: NOW - 20 * H },
      ],
      reviews: {
        rating: { stars: 4.5, count: 2 },
        reviews: [
          { orderId: "P30", stars: 3, text: "Медленно", reply: null, author: "a", date: NOW - 100 },
          { orderId: "P50", stars: 4, text: "Нормально", reply: null, author: "b", date: NOW - 200 },
        ],
      },
      reviewsError: null,
    }),
    cloud_overview: () => ({ connected: true, overview: { status: { state: "online" } }, error: null, checkedAt: NOW }),
    bot_links: () => ({ links: [] }),
  });
}

describe("home page", () => {
  it("shows the profile, the server chip and what needs attention", async () => {
    bridge();
    await render();
    expect(text()).toContain("4,5 · 2 отзыва");
    expect(dom.host.querySelector('[data-testid="server-chip"]')?.textContent).toBe("Бот работает 24/7");
    const attention = section("Требуют внимания");
    expect(attention).toContain("ждёт 30 ч");
    expect(attention).toContain("ждёт 2 дн");
    expect(attention).not.toContain("Двадцать");
    expect(attention).toContain("3 ★ без ответа");
    expect(attention).not.toContain("4 ★");
    expect(dom.host.querySelector('[data-testid="waiting"]')?.textContent).toContain("3");
    expect(dom.host.querySelector('[data-tour="home-stats"]')).not.toBeNull();
    expect(dom.host.querySelector('[data-tour="automation-card"]')).not.toBeNull();
  });

  it.each([
    ["rated, none recent", { stars: 4.8, count: 15 }, "Свежих отзывов нет", "★ 4,8 · 15 отзывов. Новые появятся здесь"],
    ["one review, none recent", { stars: 5, count: 1 }, "Свежих отзывов нет", "★ 5,0 · 1 отзыв."],
    ["never rated", { stars: null, count: 0 }, "Отзывов пока нет", "Они появятся здесь, когда покупатели оценят заказы"],
  ])("reviews: %s", async (_name, rating, title, line) => {
    const b = bridge();
    const answer = b.handlers.dashboard_load({}) as { reviews: object };
    b.handlers.dashboard_load = () => ({ ...answer, reviews: { rating, reviews: [] } });
    await render();
    const reviews = section("Отзывы");
    expect(reviews).toContain(title);
    expect(reviews).toContain(line);
  });

  it("an automation line's whole text is its hover title", async () => {
    bridge();
    settingsStore.set({ settings: { general: { keepOnline: true } } });
    await render();
    const online = dom.host.querySelector('[data-automation="online"] .clamp2') as HTMLElement;
    expect(online.getAttribute("title")).toBe(online.textContent);
    expect(online.textContent).not.toBe("");
  });

  it("hides the checklist for this user, keeps it hidden after a reload and can show it again", async () => {
    bridge();
    await render();
    expect(dom.host.querySelector('[data-tour="home-next"]')?.textContent).toContain("Включите автоподнятие");
    const hide = [...dom.host.querySelectorAll("button")].find((b) => b.textContent === "Скрыть")!;
    await act(async () => hide.click());
    expect(section("С чего начать")).toBe("");
    expect(localStorage.getItem("start-hidden:7")).toBe("1");
    dom.remount();
    await render();
    expect(section("С чего начать")).toBe("");
    const show = [...dom.host.querySelectorAll("button")].find((b) => b.textContent === "Показать «С чего начать»")!;
    await act(async () => show.click());
    expect(section("С чего начать")).toContain("Готово 1 из 5");
  });

  it("never shows the checklist to a team member", async () => {
    bridge();
    act(() => proxyStore.replace({ view: { member: true, required: false } as ProxyView, checking: false }));
    await render();
    expect(section("С чего начать")).toBe("");
    expect(dom.host.querySelector('[data-tour="home-next"]')).toBeNull();
  });

  it("marks orders that appeared since the last answer as new once the page is shown", async () => {
    const b = bridge();
    await render();
    const first = b.handlers.dashboard_load({}) as { sales: unknown[] };
    b.handlers.dashboard_load = () => ({
      ...first,
      sales: [{ id: "NEW1", status: "paid", title: "Свежий", amount: 5, currency: "₽", date: NOW }, ...first.sales],
    });
    await act(async () => {
      navStore.set({ page: "lots" });
      b.emit("orders-updated");
      await flush(20);
    });
    expect(dom.host.querySelector('[data-order="NEW1"]')?.textContent).not.toContain("новый");
    await act(async () => {
      navStore.set({ page: "home" });
      await flush(20);
    });
    expect(dom.host.querySelector('[data-order="NEW1"]')?.textContent).toContain("новый");
    expect(dom.host.querySelector('[data-order="P30"]')?.textContent).not.toContain("новый");
  });
});

describe("quiet profile refresh", () => {
  afterEach(() => {
    vi.useRealTimers();
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
  });

  it("refreshes the profile every 300 s, but not while the window is hidden", async () => {
    vi.useFakeTimers();
    const b = bridge();
    b.handlers.auth_refresh = () => profile();
    await render();
    const refreshes = () => b.calls.filter((c) => c.command === "auth_refresh").length;
    expect(refreshes()).toBe(0);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(300_000);
    });
    expect(refreshes()).toBe(1);
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(600_000);
    });
    expect(refreshes()).toBe(1);
    expect(text()).toMatch(/Обновить всё · данные на \d\d:\d\d/);
  });
});
