// The layout check every screenshot step runs, at both window sizes the pages are made
// for: each visible button, input and select is at least 28 px tall, no two interactive
// elements overlap, no button or tab cuts its own text, a field and the buttons on its
// line are as tall as each other, no field cuts its placeholder, no label wraps more
// than one control, no control of a dialog lies outside the dialog, and no toast covers a
// control of an open dialog. A broken rule fails the step with the element's label.
import { join, parse } from "node:path";

export const SIZES = [
  { width: 1200, height: 800 },
  { width: 1024, height: 700 },
];
export const MIN_HEIGHT = 28;

// Runs in the page: the problems of what is on screen now.
function findProblems(minHeight) {
  const CONTROLS = "button, input, select, textarea, a[href], [role=switch], [role=tab], [role=radio]";
  // Text links, toggles and the dock's grip have their own sizes.
  const FREE = ".link, .dock-handle, [role=switch], input[type=checkbox], input[type=radio], input[type=range], input[type=file], input[type=color]";
  const name = (el) =>
    el.getAttribute("aria-label") ||
    el.textContent?.trim().replace(/\s+/g, " ").slice(0, 60) ||
    el.getAttribute("placeholder") ||
    el.getAttribute("title") ||
    el.id ||
    `${el.tagName.toLowerCase()}.${[...el.classList].join(".")}`;
  // Visible means some part of it is on screen and not covered by something else.
  const seen = (el) => {
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return false;
    const style = getComputedStyle(el);
    if (style.visibility === "hidden" || Number(style.opacity) === 0) return false;
    const points = [
      [r.left + r.width / 2, r.top + r.height / 2],
      [r.left + 2, r.top + 2],
      [r.right - 2, r.top + 2],
      [r.left + 2, r.bottom - 2],
      [r.right - 2, r.bottom - 2],
    ];
    return points.some(([x, y]) => {
      if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return false;
      const hit = document.elementFromPoint(x, y);
      return hit !== null && (hit === el || el.contains(hit) || hit.contains(el) || hit.closest("label")?.contains(el));
    });
  };
  // Fixed bars, popovers and dialogs float over the page by design: controls are compared
  // with those of their own layer only.
  const layer = (el) => {
    for (let node = el; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.position === "fixed" || (style.position === "absolute" && style.zIndex !== "auto")) return node;
    }
    return document.body;
  };
  // The part of an element its scrolling ancestors let through: a control scrolled half
  // under the page's edge overlaps nothing beyond that edge.
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    let { left, top, right, bottom } = r;
    for (let node = el.parentElement; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.overflowX === "visible" && style.overflowY === "visible") continue;
      const c = node.getBoundingClientRect();
      left = Math.max(left, c.left);
      top = Math.max(top, c.top);
      right = Math.min(right, c.right);
      bottom = Math.min(bottom, c.bottom);
    }
    return { left, top, right, bottom };
  };
  const all = [...document.querySelectorAll(CONTROLS)].filter(seen);
  const layers = new Map(all.map((el) => [el, layer(el)]));
  // Once per control, not once per pair: a page of many rows has thousands of pairs.
  const visible = new Map(all.map((el) => [el, shown(el)]));
  const problems = [];
  for (const el of all) {
    if (el.matches(FREE)) continue;
    const r = el.getBoundingClientRect();
    if (r.height < minHeight - 0.5) problems.push(`«${name(el)}» is ${Math.round(r.height)} px tall`);
    const style = getComputedStyle(el);
    const textual = el.matches("button, [role=tab], [role=radio], a[href]") && style.textOverflow !== "ellipsis";
    if (textual && el.scrollWidth > el.clientWidth + 1) problems.push(`«${name(el)}» cuts its text (${el.scrollWidth} > ${el.clientWidth} px)`);
    if (
      el.matches("input:not([type]), input[type=text], input[type=search], input[type=number], textarea, select") &&
      el.scrollHeight > el.clientHeight + 1 &&
      el.tagName !== "TEXTAREA"
    ) {
      problems.push(`«${name(el)}» cuts its text (${el.scrollHeight} > ${el.clientHeight} px tall)`);
    }
  }
  // A field and the buttons beside it on one line share the field's height.
  const FIELDS =
    "input:not([type]), input[type=text], input[type=search], input[type=number], input[type=password], input[type=email], input[type=tel], input[type=url], select";
  const rowOf = (el) => {
    for (let node = el.parentElement; node && node !== document.body; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.display.includes("flex")) return style.flexDirection.startsWith("row") ? node : null;
      if (style.display !== "contents" && style.display !== "inline" && node.children.length > 1) return null;
    }
    return null;
  };
  const rows = new Map();
  for (const el of all) {
    if (el.matches(FREE) || el.matches(".chip, textarea")) continue;
    const row = rowOf(el);
    if (row) rows.set(row, [...(rows.get(row) ?? []), el]);
  }
  for (const members of rows.values()) {
    const fields = members.filter((el) => el.matches(FIELDS));
    const presses = members.filter((el) => el.matches("button"));
    for (const f of fields) {
      const fr = f.getBoundingClientRect();
      for (const b of presses) {
        const br = b.getBoundingClientRect();
        const sameLine = Math.abs(fr.top + fr.height / 2 - (br.top + br.height / 2)) < Math.max(fr.height, br.height) / 2;
        if (sameLine && Math.abs(fr.height - br.height) > 2)
          problems.push(`«${name(f)}» (${Math.round(fr.height)} px) and «${name(b)}» (${Math.round(br.height)} px) share a row at different heights`);
      }
    }
  }
  // A placeholder the field cannot show whole says less than nothing.
  const ruler = document.createElement("canvas").getContext("2d");
  for (const el of all) {
    if (!el.matches(FIELDS) || el.tagName === "SELECT" || !el.placeholder || el.value) continue;
    const style = getComputedStyle(el);
    ruler.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    // A number field's spin buttons take their part of the width too.
    const spin = el.type === "number" ? 16 : 0;
    const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - spin;
    const need = ruler.measureText(el.placeholder).width;
    if (need > room + 1) problems.push(`«${name(el)}» cuts its placeholder (${Math.round(need)} > ${Math.round(room)} px)`);
  }
  // A label passes its clicks to its first control: around a group it would act on it.
  for (const label of document.querySelectorAll("label")) {
    const inside = [...label.querySelectorAll("input:not([type=hidden]), select, textarea, button")];
    // A switch's own label toggles it, as intended; any other button under a label is a group.
    const group = inside.length > 1 || inside.some((el) => el.tagName === "BUTTON" && el.getAttribute("role") !== "switch");
    if (group && inside.some(seen))
      problems.push(
        `the label «${label.textContent.trim().replace(/\s+/g, " ").slice(0, 40)}» holds ${inside.length > 1 ? `${inside.length} controls` : "a button"}`,
      );
  }
  // A dialog holds its controls: one whose box lies past the dialog's edge is out of reach
  // (a dialog never scrolls sideways). Scrolling boxes inside the dialog clip what they
  // hold, and the dialog's own scrolling takes care of what lies below its edge; controls
  // of a popover of their own float over it by design.
  const scrolls = (style, axis) => /auto|scroll/.test(axis === "x" ? style.overflowX : style.overflowY);
  for (const el of document.querySelectorAll(CONTROLS)) {
    const dialog = el.closest("[role=dialog]");
    if (!dialog) continue;
    const r = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    if (r.width < 1 || r.height < 1 || style.visibility === "hidden" || el.closest("[hidden]")) continue;
    if (!layer(el).contains(dialog)) continue;
    let { left, top, right, bottom } = r;
    for (let node = el.parentElement; node; node = node.parentElement) {
      const s = getComputedStyle(node);
      const c = node.getBoundingClientRect();
      if (node !== dialog && scrolls(s, "x")) {
        left = Math.max(left, c.left);
        right = Math.min(right, c.right);
      }
      if (scrolls(s, "y")) {
        top = Math.max(top, c.top);
        bottom = Math.min(bottom, c.bottom);
      }
      if (node === dialog) break;
    }
    // Wholly scrolled out of a box inside the dialog: that box shows it when scrolled.
    if (right <= left || bottom <= top) continue;
    const d = dialog.getBoundingClientRect();
    if (left < d.left - 1 || right > d.right + 1 || top < d.top - 1 || bottom > d.bottom + 1)
      problems.push(
        `«${name(el)}» lies outside its dialog (x ${Math.round(left)}–${Math.round(right)}, the dialog ${Math.round(d.left)}–${Math.round(d.right)})`,
      );
  }
  for (let i = 0; i < all.length; i++) {
    const a = visible.get(all[i]);
    for (let j = i + 1; j < all.length; j++) {
      if (all[i].contains(all[j]) || all[j].contains(all[i]) || layers.get(all[i]) !== layers.get(all[j])) continue;
      const b = visible.get(all[j]);
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 1 && h > 1) problems.push(`«${name(all[i])}» and «${name(all[j])}» overlap`);
    }
  }
  // A toast over an open dialog keeps off the dialog's controls.
  const toasts = [...document.querySelectorAll(".toast")].map((el) => el.getBoundingClientRect()).filter((r) => r.width >= 1 && r.height >= 1);
  for (const el of toasts.length ? document.querySelectorAll("[role=dialog]") : []) {
    for (const control of el.querySelectorAll(CONTROLS)) {
      const c = shown(control);
      for (const t of toasts) {
        const w = Math.min(c.right, t.right) - Math.max(c.left, t.left);
        const h = Math.min(c.bottom, t.bottom) - Math.max(c.top, t.top);
        if (w > 1 && h > 1) problems.push(`a toast covers «${name(control)}» of the dialog`);
      }
    }
  }
  return [...new Set(problems)];
}

export async function layoutProblems(page) {
  // Settled layout: fonts loaded and two frames drawn after the last change.
  await page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
  return page.evaluate(findProblems, MIN_HEIGHT);
}

// Pictures are for a person to look at: ZUVELO_UI_SHOTS=0 (the program's runs in
// scripts/test-ui, whose pages the fake bridge's run shows too) keeps the checks at both
// sizes and saves only the pictures of a failed check.
const SAVE_SHOTS = process.env.ZUVELO_UI_SHOTS !== "0";

// A screenshot at each size (the second named <name>-1024.png), checked before it is taken;
// the page is left at the first size.
export async function checkedShot(page, path) {
  const failures = [];
  const { dir, name, ext } = parse(path);
  for (const [i, size] of SIZES.entries()) {
    if (i > 0 || !sameSize(page.viewportSize(), size)) await page.setViewportSize(size);
    const problems = await layoutProblems(page);
    if (SAVE_SHOTS || problems.length) await page.screenshot({ path: i === 0 ? path : join(dir, `${name}-${size.width}${ext}`) });
    if (problems.length) failures.push(`at ${size.width}×${size.height}: ${problems.join("; ")}`);
  }
  await page.setViewportSize(SIZES[0]);
  if (!failures.length) return;
  const text = `layout of ${name}: ${failures.join(" | ")}`;
  // ZUVELO_LAYOUT=report lists the problems of every page in one run instead of failing.
  if (process.env.ZUVELO_LAYOUT === "report") console.error(text);
  else throw new Error(text);
}

const sameSize = (a, b) => a?.width === b.width && a?.height === b.height;
