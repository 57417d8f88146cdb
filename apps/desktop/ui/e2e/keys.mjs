// Keyboard checks the flows share: where the focus is, keys walked one by one, and the focus
// coming back after Escape closes a dialog.

// The focused control's label, else its text; null on the page body.
export const focusedName = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el && el !== document.body ? el.getAttribute("aria-label") || el.textContent.trim().replace(/\s+/g, " ") : null;
  });

// Each key, and the name (or a pattern of it) the focus must be on after it; a null key
// checks where the focus is before any.
export async function walkKeys(page, steps, what) {
  for (const [key, want] of steps) {
    if (key) await page.keyboard.press(key);
    const at = await focusedName(page);
    if (typeof want === "string" ? at !== want : !want.test(at ?? ""))
      throw new Error(`in ${what}, after ${key ?? "opening"} the focus is on "${at}", expected "${want}"`);
  }
}

// Escape closes the open dialog and the focus goes back to `opener`.
export async function escapeBack(page, opener, what) {
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  if (!(await opener.evaluate((el) => el === document.activeElement))) {
    throw new Error(`after Escape in ${what} the focus is on ${(await focusedName(page)) ?? "the page body"}`);
  }
}
