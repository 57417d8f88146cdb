// @vitest-environment jsdom
// Actions of the plugin pages that remove or act on an order: they ask before acting, reach
// the program once, and report success only when the answer says so.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { OrderList } from "../src/plugins/parts/OrderList";
import { OPEN_HOLD_MS, forgetOpens } from "../src/plugins/parts/openOnce";
import { ORDER_CONFIG } from "../src/plugins/parts/orders";
import { resetPluginStores } from "../src/plugins/stores";
import { Connection } from "../src/plugins/telegram/Connection";
import { resetTelegramPage } from "../src/plugins/telegram/store";
import { Deliveries } from "../src/plugins/trade/Deliveries";
import { domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetPluginStores();
  resetTelegramPage();
  forgetOpens();
});
const dom = domHost();

const text = () => document.body.textContent ?? "";
const button = (label: string) => {
  const b = [...document.querySelectorAll("button")].find((x) => x.textContent?.trim() === label || x.getAttribute("aria-label") === label);
  if (!b) throw new Error(`no button «${label}»`);
  return b as HTMLButtonElement;
};
const click = async (el: Element) => {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
};
const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush();
  });
};

describe("actions that need a second press", () => {
  const count = (bridge: ReturnType<typeof installBridge>, command: string) => bridge.calls.filter((c) => c.command === command).length;

  it.each([
    ["Fragment «Выйти»", "Выйти", "Выйти из Fragment?", "telegram_fragment_forget"],
    ["trade «Остановить выдачу»", "Остановить выдачу", "Остановить выдачу?", "trade_cancel"],
    ["trade «Я выдал вручную»", "Я выдал вручную", "Скин уже у покупателя?", "trade_resolve"],
  ])("%s acts on the second press only", async (_name, label, confirm, command) => {
    const bridge = installBridge({
      telegram_fragment_forget: () => ({ wallet: { address: "EQabc" }, fragment: false }),
      trade_cancel: () => ({ jobs: [] }),
      trade_resolve: () => ({ jobs: [] }),
      telegram_balance: () => ({ address: "EQabc", balance: 1 }),
    });
    if (command.startsWith("trade")) await render(<Deliveries owner jobs={[{ orderId: "A1", status: "failed", item: "AK-47", createdAt: 1 }]} />);
    else await render(<Connection member={false} view={{ wallet: { address: "EQabc" }, fragment: true }} />);
    await click(button(label));
    expect(count(bridge, command)).toBe(0);
    expect(button(confirm)).toBeTruthy();
    await click(button(confirm));
    expect(count(bridge, command)).toBe(1);
  });
});

describe("trade delivery actions", () => {
  it("each carries its short name as a title", async () => {
    installBridge({});
    await render(<Deliveries owner jobs={[{ orderId: "A1", status: "failed", item: "AK-47", createdAt: 1 }]} />);
    const titles = [...document.querySelectorAll('[data-order="A1"] button')].map((b) => [b.textContent?.trim(), b.getAttribute("title")]);
    expect(titles).toEqual([
      ["Повторить выдачу", "Повторить"],
      ["Остановить выдачу", "Остановить"],
      ["Я выдал вручную", "Отметить выданным"],
      ["Открыть заказ", null],
    ]);
  });
});

describe("«Заказ на Zuvelo»", () => {
  it("pressed twice opens one page; pressed again after a while opens it again", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const bridge = installBridge({ open_zuvelo: () => null });
    await render(<OrderList plugin="topup" owner config={ORDER_CONFIG.topup!} jobs={[{ orderId: "B7", status: "delivered", createdAt: 1 }]} />);
    const opens = () => bridge.calls.filter((c) => c.command === "open_zuvelo");
    await click(button("Заказ на Zuvelo"));
    await click(button("Заказ на Zuvelo"));
    expect(opens()).toEqual([{ command: "open_zuvelo", args: { path: "orders/B7/" } }]);
    vi.setSystemTime(Date.now() + OPEN_HOLD_MS - 1);
    await click(button("Заказ на Zuvelo"));
    expect(opens()).toHaveLength(1);
    vi.setSystemTime(Date.now() + 1);
    await click(button("Заказ на Zuvelo"));
    expect(opens()).toHaveLength(2);
  });

  it("a failed open can be pressed again at once", async () => {
    let fail = true;
    const bridge = installBridge({
      open_zuvelo: () => {
        if (fail) throw { kind: "proxy", message: "Сначала укажите прокси" };
        return null;
      },
    });
    await render(<OrderList plugin="topup" owner config={ORDER_CONFIG.topup!} jobs={[{ orderId: "B7", status: "delivered", createdAt: 1 }]} />);
    await click(button("Заказ на Zuvelo"));
    fail = false;
    await click(button("Заказ на Zuvelo"));
    expect(bridge.calls.filter((c) => c.command === "open_zuvelo")).toHaveLength(2);
  });
});

describe("Fragment sign-in dialog", () => {
  it.each([
    ["the status says signed in", true, true],
    ["the status says not signed in", false, false],
  ])("%s: success shown %s", async (_name, fragment, success) => {
    installBridge({
      telegram_fragment_login: () => ({ wallet: { address: "EQabc" }, fragment, jobs: [] }),
      telegram_balance: () => ({ address: "EQabc", balance: 1 }),
    });
    await render(<Connection member={false} view={{ wallet: { address: "EQabc" }, fragment: false }} />);
    await click(button("Войти"));
    await act(async () => flush(20));
    expect(text().includes("Fragment подключён")).toBe(success);
    expect(text().includes("Вход выполнен, сессия зашифрована на сервере")).toBe(success);
    if (!success) expect(document.querySelector('[role="alert"]')?.textContent).toContain("Fragment не подтвердил вход");
  });
});

describe("Fragment sign-in dialog: the waiting sentence", () => {
  const WAITING = "Ждём, пока вы выполните оба шага в окне Fragment";
  it.each([
    ["still running", true, () => new Promise(() => undefined)],
    ["not confirmed by the status", false, () => ({ wallet: { address: "EQabc" }, fragment: false, jobs: [] })],
    ["refused", false, () => Promise.reject({ kind: "network", message: "Окно Fragment закрыли" })],
  ] as const)("%s: says it waits %s", async (_name, waiting, login) => {
    installBridge({ telegram_fragment_login: login, telegram_balance: () => ({ address: "EQabc", balance: 1 }) });
    await render(<Connection member={false} view={{ wallet: { address: "EQabc" }, fragment: false }} />);
    await click(button("Войти"));
    await act(async () => flush(20));
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent?.includes(WAITING)).toBe(waiting);
    expect(!!dialog.querySelector('[role="alert"]')).toBe(!waiting);
    expect(dialog.querySelector('[data-testid="fragment-steps"]')).not.toBeNull();
  });
});

describe("test purchase above the balance", () => {
  it.each([
    [123.44, true],
    [123.45, true],
    [123.46, false],
    [400, false],
  ])("an item at %s with 123,45 on the balance can be bought: %s", async (price, ok) => {
    const { TestPurchase } = await import("../src/plugins/parts/TestPurchase");
    const buy = vi.fn(async () => ({ code: "X" }));
    await render(
      <TestPurchase loadCatalog={async () => [{ id: 1, name: "Карта", price }]} balance={123.45} currency="₽" buy={buy} noCode="" onClose={() => undefined} />,
    );
    await act(async () => flush(20));
    const press = [...document.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Купить за")) as HTMLButtonElement;
    expect(press.disabled).toBe(!ok);
    expect(!!document.querySelector('[role="alert"]')?.textContent?.includes("На балансе поставщика не хватает")).toBe(!ok);
    await click(press);
    expect(buy).toHaveBeenCalledTimes(ok ? 1 : 0);
  });
});
