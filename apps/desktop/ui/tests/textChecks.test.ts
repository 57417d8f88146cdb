import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { asksToConfirm, buyerTextWarnings, charCount, detectContactOrLink, normalizeTitle, promoRefusal, promoWarnings, trimText } from "../src/lib/textChecks";

// The same cases the program's own check is tested with, so a text the field accepts
// quietly is never refused when the settings are saved.
const shared = JSON.parse(readFileSync(new URL("../../../../libs/autopilot/tests/data/text-checks.json", import.meta.url), "utf8")) as {
  contact: { text: string; contact: boolean }[];
  buyerText: { text: string; afterCompletion: boolean; refusal: "contact" | "confirm" | null; result?: string }[];
  promoText: { text?: string; part?: string; times?: number; tail?: string; refusal: string | null; result?: string }[];
};

const promoCaseText = (c: (typeof shared.promoText)[number]) => c.text ?? (c.part ?? "").repeat(c.times ?? 0) + (c.tail ?? "");

describe("contact rule", () => {
  it.each(shared.contact.map((c) => [c.text, c.contact] as const))("%j → %s", (text, contact) => {
    expect(detectContactOrLink(text)).toBe(contact);
  });
});

describe("buyer text warnings", () => {
  it.each(shared.buyerText.map((c) => [c.text, c.afterCompletion, c.refusal, c.result] as const))(
    "%j (after completion %s) → %s",
    (text, afterCompletion, refusal, result) => {
      const warnings = buyerTextWarnings(text, afterCompletion);
      expect(warnings.contact).toBe(refusal === "contact");
      // The program refuses a contact first; the field shows the confirm request as well.
      if (refusal !== "contact") expect(warnings.confirm).toBe(refusal === "confirm");
      if (result !== undefined) expect(trimText(text)).toBe(result);
    },
  );

  it("the confirm request needs both words and is allowed after completion", () => {
    const cases: [string, boolean, boolean][] = [
      ["Подтвердите заказ", false, true],
      ["Подтвердите заказ", true, false],
      ["подтвердите ПОЛУЧЕНИЕ", false, true],
      ["Подтвердите, что всё пришло", false, false],
      ["Спасибо за подтверждение заказа", false, false],
    ];
    for (const [text, after, warned] of cases) {
      expect(buyerTextWarnings(text, after).confirm, text).toBe(warned);
    }
    expect(asksToConfirm("выполнен, подтверди")).toBe(true);
  });
});

describe("buyback announcement checks", () => {
  it.each(shared.promoText.map((c) => [promoCaseText(c), c.refusal, c.result] as const))("%j → %s", (text, refusal, result) => {
    expect(promoRefusal(text)).toBe(refusal);
    // The first refusal the program gives is always among the warnings shown.
    if (refusal) expect(promoWarnings(text)).toContain(refusal);
    else expect(promoWarnings(text)).toEqual([]);
    if (result !== undefined) expect(trimText(text)).toBe(result);
  });

  it("warns on every form of «продажа», though only the program's words are refused", () => {
    for (const text of ["Скупаю, без продажи", "Скупка и продаж нет"]) {
      expect(promoRefusal(text), text).toBeNull();
      expect(promoWarnings(text), text).toEqual(["sale"]);
    }
  });

  it("shows every rule a text breaks, not only the first", () => {
    expect(promoWarnings("Продам, звоните 8 999 123 45 67")).toEqual(["contact", "sale"]);
  });
});

describe("text helpers", () => {
  it("trims Unicode white space but not U+FEFF, counts code points", () => {
    expect(trimText("\u00a0\u2003 текст \u3000\n")).toBe("текст");
    expect(trimText("\ufeffx")).toBe("\ufeffx");
    expect(charCount("😀я")).toBe(2);
  });

  it("normalises titles for duplicate checks", () => {
    expect(normalizeTitle("  Ёлка — 100 шт.! ")).toBe("елка100шт");
    expect(normalizeTitle("ЕЛКА 100шт")).toBe(normalizeTitle("ёлка, 100 ШТ"));
    expect(normalizeTitle("!!!")).toBe("");
  });
});
