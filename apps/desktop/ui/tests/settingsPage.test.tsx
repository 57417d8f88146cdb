// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import SettingsPage from "../src/pages/SettingsPage";
import { navStore } from "../src/stores/nav";
import { proxyStore } from "../src/stores/proxy";
import { resetSettingsStore } from "../src/stores/settings";
import { BuyerTextField } from "../src/ui/BuyerTextField";
import { CONFIRM_WARNING, CONTACT_WARNING } from "../src/lib/textChecks";
import { domHost, flush, installBridge } from "./helpers";
import { vi } from "vitest";
import { BotSection, LINK_POLL_MS, lifetime } from "../src/settings/BotSection";
import { filterJournal, friendlyText } from "../src/settings/journal";
import { groupCode } from "../src/settings/TeamSection";

beforeEach(() => {
  resetSettingsStore();
  navStore.set({ section: "general" });
});
afterEach(() => {
  act(() => proxyStore.replace({ view: null, checking: false }));
});
// Unmounts before the hooks above run (after hooks run last-registered first).
const dom = domHost();

const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush();
  });
};
const text = () => dom.host.textContent ?? "";
const sw = (label: string) => dom.host.querySelector(`[role="switch"][aria-label="${label}"]`) as HTMLButtonElement;
const sectionLinks = () => [...dom.host.querySelectorAll(".settings-nav button")].map((b) => b.textContent?.trim());

function bridgeFor(settings: Record<string, unknown>) {
  return installBridge({
    settings_get: () => settings,
    settings_save: ({ settings: next }) => next,
    translator_status: () => ({ used: 10, limit: 100, exhausted: false }),
    automation_status: () => ({ online: { active: true, lastAt: 1700000000, note: null } }),
    automation_journal: () => [],
  });
}

function asMember(member: boolean) {
  proxyStore.replace({
    view: { mode: "proxy", required: false, member, label: "1.2.3.4:80", latency: 100, state: "ok", note: null, checkedAt: 1, signedIn: true, owner: null },
    checking: false,
  });
}

describe("settings frame", () => {
  it("start minimised follows autostart", async () => {
    bridgeFor({ general: { autostart: false, startMinimized: false } });
    await render(<SettingsPage />);
    expect(sw("Запускать свёрнутым в трей").disabled).toBe(true);
    expect(text()).toContain("Работает вместе с автозапуском");

    await act(async () => {
      sw("Запускать вместе с системой").click();
      await flush();
    });
    expect(sw("Запускать свёрнутым в трей").disabled).toBe(false);
    expect(text()).toContain("Окно не откроется при автозапуске");
  });

  it("a member sees no withdrawals, an owner does; a hidden section falls back to general", async () => {
    bridgeFor({ general: {} });
    asMember(false);
    await render(<SettingsPage />);
    expect(sectionLinks()).toContain("Автовывод");
    expect(sectionLinks()).toHaveLength(11);

    act(() => {
      asMember(true);
      navStore.set({ section: "withdraw" });
    });
    await render(<SettingsPage />);
    expect(sectionLinks()).not.toContain("Автовывод");
    expect(dom.host.querySelector(".settings-main")?.getAttribute("data-section")).toBe("general");
  });

  it("opens the section another page asked for", async () => {
    bridgeFor({ general: {} });
    navStore.set({ section: "journal" });
    await render(<SettingsPage />);
    expect(dom.host.querySelector(".settings-main")?.getAttribute("data-section")).toBe("journal");
    expect(dom.host.querySelector('[aria-current="page"]')?.textContent).toBe("Журнал действий");
  });

  const buttons = () => [...dom.host.querySelectorAll("button")].map((b) => b.textContent?.trim());
  it.each([
    ["team", false, ["Пригласить", "Обновить"], ["Выйти"]],
    ["team", true, ["Выйти"], ["Пригласить", "Обновить"]],
    ["proxy", false, ["Сменить", "Проверить"], []],
    ["proxy", true, [], ["Сменить", "Проверить"]],
  ] as const)("%s section, member %s: shows %j, hides %j", async (id, member, shown, hidden) => {
    installBridge({
      settings_get: () => ({ general: {} }),
      team_list: () => ({ members: [], invites: [], max: 3 }),
      egress_status: () => proxyStore.get().view,
    });
    asMember(member);
    navStore.set({ section: id });
    await render(<SettingsPage />);
    for (const name of shown) expect(buttons()).toContain(name);
    for (const name of hidden) expect(buttons()).not.toContain(name);
    if (id === "team" && member) expect(text()).toContain("Вы вошли как «помощник»Владелец может закрыть доступ в любой момент");
    if (id === "proxy" && member) expect(text()).toContain("Вы помощник: все запросы к Zuvelo идут через сервер и прокси владельца.");
  });
});

describe("periodic reads", () => {
  afterEach(() => {
    vi.useRealTimers();
    navStore.set({ page: "home" });
  });

  it("reads the translation quota every minute, only while the page is shown", async () => {
    vi.useFakeTimers();
    const bridge = bridgeFor({ general: { keepOnline: true } });
    const reads = () => bridge.calls.filter((c) => c.command === "translator_status").length;
    navStore.set({ page: "settings" });
    await render(<SettingsPage />);
    expect(reads()).toBe(1);
    expect(text()).toContain("Лимит перевода: осталось 90 из 100 символов на сегодня.");
    expect(text()).toContain("Вы в сети на Zuvelo, последняя отметка в ");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(reads()).toBe(2);
    await act(async () => {
      navStore.set({ page: "home" });
      await vi.advanceTimersByTimeAsync(180_000);
    });
    expect(reads()).toBe(2);
  });
});

describe("telegram bot", () => {
  afterEach(() => vi.useRealTimers());

  it("shows the link's life and reads the list again until the new Telegram appears", async () => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    let links: unknown[] = [{ tgId: 1, name: "Старый" }];
    const bridge = installBridge({
      bot_links: () => ({ links, bot: "zbot" }),
      bot_link: () => ({ url: "https://t.me/zbot?start=x", expiresAt: 1_700_000_000 + 125 }),
    });
    await render(<BotSection />);
    await act(async () => {
      [...dom.host.querySelectorAll("button")].find((b) => b.textContent === "Подключить ещё один Telegram")!.click();
      await flush();
    });
    expect(dom.host.querySelector('[aria-label="QR-код для подключения бота"]')).not.toBeNull();
    expect(text()).toContain("ссылка действует ещё 2:05");

    await act(async () => {
      await vi.advanceTimersByTimeAsync(LINK_POLL_MS);
    });
    expect(dom.host.querySelector(".qr")).not.toBeNull();
    links = [...links, { tgId: 2, username: "new_tg" }];
    await act(async () => {
      await vi.advanceTimersByTimeAsync(LINK_POLL_MS);
    });
    expect(dom.host.querySelector(".qr")).toBeNull();
    expect(text()).toContain("@new_tg");
    const reads = bridge.calls.filter((c) => c.command === "bot_links").length;
    expect(reads).toBe(3);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(LINK_POLL_MS * 3);
    });
    expect(bridge.calls.filter((c) => c.command === "bot_links").length).toBe(reads);
  });

  it("formats lifetimes and codes", () => {
    expect([lifetime(0), lifetime(59.9), lifetime(3725), lifetime(-5)]).toEqual(["0:00", "0:59", "1:02:05", "0:00"]);
    expect([groupCode("ABCDEFGHIJKLMNOP"), groupCode("abcd-efgh-ij")]).toEqual(["ABCD-EFGH-IJKL-MNOP", "abcd-efgh-ij"]);
  });
});

describe("journal view", () => {
  const entries = [
    { id: 1, at: 1, area: "orders", level: "success", message: "Заказ #A1 выдан" },
    { id: 2, at: 2, area: "dump", level: "warn", message: "Цена ниже минимума" },
    { id: 3, at: 3, area: "withdraw", level: "error", message: "Вывод не прошёл" },
    { id: 4, at: 4, area: "online", level: "info", message: "Settings updated by the launcher" },
  ];
  it.each([
    [{ query: "", problems: false, area: "" }, [1, 2, 3, 4]],
    [{ query: "", problems: true, area: "" }, [2, 3]],
    [{ query: "", problems: true, area: "dump" }, [2]],
    [{ query: "ВЫВОД", problems: false, area: "" }, [3]],
    [{ query: "автодемпинг", problems: false, area: "" }, [2]],
    [{ query: "настройки обновлены", problems: false, area: "" }, [4]],
    [{ query: "заказ выдан", problems: false, area: "" }, [1]],
  ])("%j", (filter, ids) => {
    expect(filterJournal(entries, filter).map((e) => e.id)).toEqual(ids);
  });

  it("gives some server lines their friendlier text", () => {
    expect(friendlyText("Automation started")).toBe("Сервер запустил автоматизацию");
    expect(friendlyText("Заказ выдан")).toBe("Заказ выдан");
  });
});

describe("buyer text field", () => {
  const setValue = (area: HTMLTextAreaElement, value: string) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    setter.call(area, value);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  };

  it("inserts chips at the cursor, saves the trimmed text on blur, caps the length", async () => {
    const saved: string[] = [];
    await render(<BuyerTextField label="Приветствие" value="Привет, !" onSave={(t) => saved.push(t)} placeholders={[{ token: "{покупатель}" }]} />);
    const area = dom.host.querySelector("textarea")!;
    area.focus();
    area.setSelectionRange(8, 8);
    await act(async () => {
      (dom.host.querySelector(".placeholder-chip") as HTMLButtonElement).click();
      await flush();
    });
    expect(area.value).toBe("Привет, {покупатель}!");
    expect(saved).toEqual([]);

    await act(async () => {
      setValue(area, "  Привет, {покупатель}!  ");
      area.blur();
      await flush();
    });
    expect(saved).toEqual(["Привет, {покупатель}!"]);
    expect(area.value).toBe("Привет, {покупатель}!");

    await act(async () => {
      setValue(area, "я".repeat(2100));
      await flush();
    });
    expect(area.value).toHaveLength(2000);
    expect(text()).toContain("2000 / 2000");
  });

  it.each([
    ["Пишите @seller_01", false, [CONTACT_WARNING]],
    ["Подтвердите заказ", false, [CONFIRM_WARNING]],
    ["Подтвердите заказ", true, []],
    ["Спасибо!", false, []],
  ] as const)("%j after completion %s warns %j", async (value, afterCompletion, warnings) => {
    await render(<BuyerTextField label="Поле" value={value} onSave={() => undefined} afterCompletion={afterCompletion} />);
    expect([...dom.host.querySelectorAll('[role="alert"]')].map((a) => a.textContent)).toEqual(warnings);
  });
});
