import { afterEach, describe, expect, it, vi } from "vitest";
import { Armer } from "../src/lib/armer";
import { createPoller } from "../src/lib/poller";
import { isBlockedKey } from "../src/lib/inputGuards";
import { checkGoldenKey, formatRate, noteLines, noticeTime, progressAmounts, progressPercent, sameVersion, trimNote } from "../src/lib/format";

afterEach(() => vi.useRealTimers());

describe("confirm button", () => {
  it("arms on the first press, acts on the second within 4 s, disarms after", () => {
    vi.useFakeTimers();
    const states: boolean[] = [];
    const armer = new Armer((armed) => states.push(armed));
    expect(armer.press()).toBe(false);
    vi.advanceTimersByTime(3999);
    expect(armer.press()).toBe(true);
    expect(armer.press()).toBe(false);
    vi.advanceTimersByTime(4000);
    expect(armer.armed).toBe(false);
    expect(states).toEqual([true, false, true, false]);
  });
});

describe("poller", () => {
  const visible = (hidden: { value: boolean }) => {
    const listeners = new Set<() => void>();
    return {
      hidden: () => hidden.value,
      onChange: (l: () => void) => (listeners.add(l), () => listeners.delete(l)),
      fire: () => listeners.forEach((l) => l()),
    };
  };

  it("runs at the smallest interval, skips while hidden, runs on showing, stops with the last", async () => {
    vi.useFakeTimers();
    const hidden = { value: false };
    const vis = visible(hidden);
    let runs = 0;
    const poller = createPoller(() => void runs++, vis);
    const a = poller.subscribe(30000);
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(0);
    const b = poller.subscribe(5000);
    expect(runs).toBe(2);
    await vi.advanceTimersByTimeAsync(5000);
    expect(runs).toBe(3);
    hidden.value = true;
    await vi.advanceTimersByTimeAsync(10000);
    expect(runs).toBe(3);
    hidden.value = false;
    vis.fire();
    expect(runs).toBe(4);
    await vi.advanceTimersByTimeAsync(0);
    b();
    expect(poller.interval).toBe(30000);
    a();
    await vi.advanceTimersByTimeAsync(60000);
    expect(runs).toBe(4);
    expect(poller.interval).toBeNull();
  });

  it("never runs twice at once and ignores failures", async () => {
    vi.useFakeTimers();
    let running = 0;
    let most = 0;
    const poller = createPoller(
      async () => {
        running++;
        most = Math.max(most, running);
        await new Promise((r) => setTimeout(r, 12000));
        running--;
        throw new Error("x");
      },
      visible({ value: false }),
    );
    const off = poller.subscribe(5000);
    await vi.advanceTimersByTimeAsync(30000);
    off();
    expect(most).toBe(1);
  });
});

describe("input guards", () => {
  const k = (key: string, mods: string = "") => ({
    key,
    ctrlKey: mods.includes("c"),
    shiftKey: mods.includes("s"),
    altKey: mods.includes("a"),
  });
  const cases: [string, ReturnType<typeof k>, boolean][] = [
    ["F5", k("F5"), true],
    ["F12", k("F12"), true],
    ["Ctrl+R", k("r", "c"), true],
    ["Ctrl+=", k("=", "c"), true],
    ["Ctrl+0", k("0", "c"), true],
    ["Ctrl+Shift+I", k("I", "cs"), true],
    ["Ctrl+Shift+Delete", k("Delete", "cs"), true],
    ["Alt+Left", k("ArrowLeft", "a"), true],
    ["Ctrl+C copies", k("c", "c"), false],
    ["Ctrl+V pastes", k("v", "c"), false],
    ["Ctrl+A selects", k("a", "c"), false],
    ["Ctrl+Shift+P", k("P", "cs"), false],
    ["plain letter", k("r"), false],
  ];
  it.each(cases)("%s", (_n, e, blocked) => expect(isBlockedKey(e)).toBe(blocked));
});

describe("texts", () => {
  const keyCases: [string, string | null][] = [
    ["", null],
    ["a".repeat(32), "Формат верный"],
    [`  ${"b1".repeat(16)}  `, "Формат верный"],
    ["abc", "Нужно 32 символа, сейчас 3"],
    ["A" + "a".repeat(31), "Только строчные латинские буквы и цифры"],
    ["A" + "a".repeat(5), "Только строчные латинские буквы и цифры"],
    ["ключ", "Только строчные латинские буквы и цифры"],
  ];
  it.each(keyCases)("key %j", (input, text) => expect(checkGoldenKey(input)?.text ?? null).toBe(text));

  it("versions compare without their pre-release tag", () => {
    expect(sameVersion("0.1.87-beta.1", "0.1.87")).toBe(true);
    expect(sameVersion("0.1.88", "0.1.87")).toBe(false);
  });

  it("release notes lose their bullets and empty lines", () => {
    expect(noteLines("- один\n\n* два \n•   три\nчетыре\n   ")).toEqual(["один", "два", "три", "четыре"]);
  });

  it("progress", () => {
    expect(progressPercent(null)).toBe(0);
    expect(progressPercent({ downloaded: 999, total: 1000, done: false })).toBe(99);
    expect(progressPercent({ downloaded: 1000, total: 1000, done: false })).toBe(99);
    expect(progressPercent({ downloaded: 1, total: 1000, done: true })).toBe(100);
    expect(progressPercent({ downloaded: 500, total: null, done: false })).toBe(0);
    expect(progressAmounts(1_500_000, 12_340_000).replace(/\s/g, " ")).toBe("1,5 из 12,3 МБ");
    expect(progressAmounts(1_500_000, null)).toBe("1,5 МБ");
  });

  it("notice times", () => {
    const now = new Date(2026, 0, 2, 12, 0, 0);
    expect(noticeTime(new Date(now.getTime() - 59_000), now)).toBe("сейчас");
    expect(noticeTime(new Date(now.getTime() - 5 * 60_000 - 1000), now)).toBe("5 мин назад");
    expect(noticeTime(new Date(2026, 0, 2, 9, 5), now)).toBe("09:05");
  });

  it("rates put the dearer currency on the left", () => {
    expect(formatRate(98.456, "€", "₽").replace(/\s/g, " ")).toBe("1 € = 98,46 ₽");
    expect(formatRate(0.0125, "₽", "$").replace(/\s/g, " ")).toBe("1 $ = 80 ₽");
  });

  it("notes lose trailing dots", () => {
    expect(trimNote("Прокси не отвечает. . ")).toBe("Прокси не отвечает");
  });
});
