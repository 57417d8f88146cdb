// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import CheckerPage from "../src/pages/CheckerPage";
import { RuleEditor, PREVIEW_DELAY_MS } from "../src/checker/RuleEditor";
import { newRule } from "../src/checker/rules";
import { checker, STATUS_GAP_MS } from "../src/checker/store";
import { navStore } from "../src/stores/nav";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { deferred, domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  checker.reset();
  resetSettingsStore();
});
const dom = domHost();

const RULE = { ...newRule(77, { nodeId: 12, game: "CS2", name: "Аккаунты" }), name: "Прайм", maxPrice: 900 };
const SECTION = {
  nodeId: 12,
  currency: "₽",
  offers: 30,
  filters: [{ name: "server", label: "Сервер", kind: "choice", options: [{ value: "eu", label: "Европа" }], when: [] }],
  buyerFields: [],
  balance: 500,
};
const preview = (matches: number) => ({ total: 30, pool: 10, matches, market: null, currency: "₽", items: [] });
const withChecker = (over: Record<string, unknown> = {}) =>
  settingsStore.set({ settings: { checker: { enabled: true, rules: [RULE], dailyBudget: 0, dailyLimit: 5, sellerOnce: true, currency: "₽", ...over } } });

const text = () => document.body.textContent ?? "";
const button = (label: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label || b.getAttribute("aria-label") === label) as HTMLButtonElement;
const click = async (el: Element) => {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
};
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe("rule editor", () => {
  it("a buying rule without a daily budget says it cannot buy and cannot be saved", async () => {
    withChecker();
    installBridge({ checker_section: () => SECTION, checker_preview: () => preview(0) });
    await act(async () => {
      dom.root.render(<RuleEditor initial={RULE} onClose={() => undefined} />);
      await flush();
    });
    const budgetNote = "Задайте дневной бюджет на странице чекера, без него автопокупка не включится.";
    expect(text()).not.toContain(budgetNote);
    await click([...document.querySelectorAll("input[name=ck-action]")][1]);
    expect(text()).toContain(budgetNote);
    expect(text()).toContain("Покупка с баланса без подтверждения");
    expect(button("Сохранить").disabled).toBe(true);
    await act(async () => withChecker({ dailyBudget: 1000 }));
    await click([...document.querySelectorAll("input[name=ck-action]")][1]);
    expect(text()).not.toContain(budgetNote);
    expect(button("Сохранить").disabled).toBe(false);
  });

  it.each([
    [500, 100, true],
    [500, 499.99, true],
    [500, 500, false],
    [500, 500.01, false],
    [500, 0, false],
  ])("price from %s to %s is refused at the fields: %s", async (from, to, refused) => {
    withChecker({ dailyBudget: 1000 });
    installBridge({ checker_section: () => SECTION, checker_preview: () => preview(0) });
    await act(async () => {
      dom.root.render(<RuleEditor initial={{ ...RULE, minPrice: from, maxPrice: to }} onClose={() => undefined} />);
      await flush();
    });
    expect(text().includes("Больше цены «до»: поменяйте их местами")).toBe(refused);
    expect(document.querySelector('input[aria-label="Цена от"]')!.getAttribute("aria-invalid")).toBe(refused ? "true" : null);
    expect(button("Сохранить").disabled).toBe(refused);
  });

  it("the preview runs 600 ms after the last change, stripped, and shows only the latest answer", async () => {
    vi.useFakeTimers();
    withChecker();
    const answers: ReturnType<typeof deferred>[] = [];
    const bridge = installBridge({
      checker_section: () => SECTION,
      checker_preview: () => {
        const d = deferred();
        answers.push(d);
        return d.promise;
      },
    });
    const previews = () => bridge.calls.filter((c) => c.command === "checker_preview").map((c) => (c.args as { rule: Record<string, unknown> }).rule);
    await act(async () => {
      dom.root.render(<RuleEditor initial={{ ...RULE, action: "buy" }} onClose={() => undefined} />);
      await flush();
    });
    await advance(PREVIEW_DELAY_MS);
    expect(previews()).toHaveLength(1);
    expect(previews()[0]).toMatchObject({ action: "notify", nodeId: 12 });
    expect(previews()[0]).not.toHaveProperty("name");
    const select = document.querySelector("select") as HTMLSelectElement;
    await act(async () => {
      select.value = "eu";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await advance(PREVIEW_DELAY_MS - 100);
    expect(previews()).toHaveLength(1);
    await advance(100);
    expect(previews()).toHaveLength(2);
    expect(previews()[1]).toMatchObject({ filters: { server: "eu" } });
    // The newer answer comes first; the older one, arriving late, is ignored.
    await act(async () => answers[1].resolve(preview(4)));
    await act(async () => answers[0].resolve(preview(9)));
    expect(document.querySelector("[data-testid=preview-matches]")?.textContent).toBe("4");
  });
});

describe("checker page", () => {
  const find = (id: number, state: string, title: string) => ({ id, state, title, price: 120, currency: "₽", offerId: id * 10 });

  it("after a burst of checker-status signals the page shows the status of the last one", async () => {
    vi.useFakeTimers();
    withChecker();
    let finds = [find(1, "found", "Первая находка")];
    const bridge = installBridge({ checker_status: () => ({ finds, rules: {} }), purchases_list: () => [] });
    navStore.set({ page: "home" });
    const release = checker.watch();
    await act(async () => {
      dom.root.render(<CheckerPage />);
      await flush();
    });
    expect(text()).toContain("Первая находка");
    bridge.emit("checker-status");
    finds = [find(2, "bought", "Вторая находка"), find(3, "bought", "Третья находка"), ...finds];
    bridge.emit("checker-status");
    bridge.emit("checker-status");
    await advance(STATUS_GAP_MS);
    expect(text()).toContain("Третья находка");
    // Another page was shown: the badge counts the two bought finds; opening the page clears it.
    expect(checker.store.get().unseen).toBe(2);
    await act(async () => navStore.set({ page: "checker" }));
    expect(checker.store.get().unseen).toBe(0);
    release();
  });

  it.each([
    ["-100", false, null],
    ["abc", false, null],
    ["-0,01", false, null],
    ["0", true, 0],
    ["1500,5", true, 1500.5],
  ])("a daily budget typed as %s is saved: %s", async (typed, ok, saved) => {
    withChecker({ dailyBudget: 200 });
    const bridge = installBridge({ checker_status: () => ({ finds: [], rules: {} }), purchases_list: () => [], settings_save: ({ settings }) => settings });
    await act(async () => {
      dom.root.render(<CheckerPage />);
      await flush();
    });
    const field = document.querySelector<HTMLInputElement>('input[aria-label="Бюджет в сутки"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, typed);
      field.dispatchEvent(new Event("input", { bubbles: true }));
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      await flush();
    });
    const saves = bridge.calls
      .filter((c) => c.command === "settings_save")
      .map((c) => (c.args as { settings: { checker: { dailyBudget: number } } }).settings.checker.dailyBudget);
    expect(saves).toEqual(ok ? [saved] : []);
    expect(field.value).toBe(ok ? (saved ? typed : "") : typed);
    expect(text().includes("Нужно число, 0 или больше")).toBe(!ok);
  });

  it("Купить asks first, then buys once and stays disabled while the purchase runs", async () => {
    withChecker();
    const answer = deferred();
    const bridge = installBridge({
      checker_status: () => ({ finds: [find(5, "found", "Дешёвый аккаунт")], rules: {} }),
      checker_buy: () => answer.promise,
      purchases_list: () => [],
    });
    await checker.refresh();
    await act(async () => {
      dom.root.render(<CheckerPage />);
      await flush();
    });
    await click(button("Купить"));
    const confirm = button("Купить за 120\u00a0₽?");
    expect(confirm).toBeTruthy();
    await click(confirm);
    expect(button("Купить").disabled).toBe(true);
    await click(button("Купить"));
    expect(bridge.calls.filter((c) => c.command === "checker_buy")).toEqual([{ command: "checker_buy", args: { findId: 5 } }]);
    await act(async () => answer.resolve({ finds: [find(5, "bought", "Дешёвый аккаунт")], rules: {} }));
    expect(button("Купить")).toBeUndefined();
  });
});
