import { useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { useStore } from "../lib/store";
import { settingsStore } from "../stores/settings";
import { dismissToast, pinnedSlot, toastStore, type Tone } from "./toast";
import { AnimatedIcon } from "./AnimatedIcon";
import { Button } from "./Button";
import { topDialog } from "./Dialog";

const setPinned = (element: HTMLDivElement | null) => pinnedSlot.set({ element });

const ICONS: Record<Tone, string> = { success: "success", info: "info", warning: "warning", error: "error" };

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}
export interface ToastSpot {
  side: "right" | "left";
  bottom: number;
}

const SIDE_GAP = 20;
const MIN_WIDTH = 240;
const EDGE = 8;
const GAP = 8;

// Where the toast stack of `size` goes while a dialog is open: at its usual place (`bottom`
// px up the right edge) unless that covers what it must not, else just above or below one
// of those on the right, then on the left, the nearest to the usual place. `avoid` lists
// what not to cover, most wanted first (the whole dialog, then only its controls); when no
// place keeps clear of any of them, the usual one.
export function toastSpot(view: { width: number; height: number }, size: { width: number; height: number }, bottom: number, avoid: Box[][]): ToastSpot {
  for (const boxes of avoid) {
    for (const side of ["right", "left"] as const) {
      const left = side === "right" ? view.width - SIDE_GAP - size.width : SIDE_GAP;
      const column = boxes.filter((b) => b.right > left && b.left < left + size.width);
      const free = (b: number) => {
        const top = view.height - b - size.height;
        return b >= EDGE && top >= EDGE && column.every((o) => o.bottom <= top || o.top >= top + size.height);
      };
      const tries = [bottom, ...column.flatMap((o) => [view.height - o.top + GAP, view.height - o.bottom - GAP - size.height])];
      const found = tries.filter(free).sort((a, b) => Math.abs(a - bottom) - Math.abs(b - bottom))[0];
      if (found !== undefined) return { side, bottom: Math.round(found) };
    }
  }
  return { side: "right", bottom };
}

const CONTROLS = 'button, input, select, textarea, a[href], summary, [role="switch"], [tabindex]:not([tabindex="-1"])';

function boxOf(el: Element, clip?: DOMRect): Box | null {
  const r = el.getBoundingClientRect();
  const box = clip
    ? { left: Math.max(r.left, clip.left), top: Math.max(r.top, clip.top), right: Math.min(r.right, clip.right), bottom: Math.min(r.bottom, clip.bottom) }
    : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  return box.right - box.left >= 1 && box.bottom - box.top >= 1 ? box : null;
}

// The toasts live in a layer of their own above the dialogs, so that a dialog's inert page
// does not take them with it: a toast raised from inside a dialog is heard (the host is a
// polite live region; errors are alerts) and its buttons work.
export function ToastHost() {
  const items = useStore(toastStore, (s) => s.items);
  const autoHide = useStore(settingsStore, (s) => s.settings?.general?.dockAutoHide === true);
  const layer = useStore(topDialog, (s) => s.layer);
  const host = useRef<HTMLDivElement>(null);
  const bottom = autoHide ? 24 : 104;
  // Over an open dialog only the newest toast shows, so that it finds a place clear of the
  // dialog's controls; the others come back when the dialog closes.
  const shown = layer ? items.slice(-1) : items;
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    const place = () => {
      const dialog = layer?.querySelector('[role="dialog"]');
      let spot: ToastSpot = { side: "right", bottom };
      el.style.width = "";
      if (dialog) {
        // Narrower beside a dialog where that makes room for it, but never too narrow to read.
        const frame = dialog.getBoundingClientRect();
        const room = Math.max(innerWidth - frame.right, frame.left) - SIDE_GAP - GAP;
        if (room >= MIN_WIDTH && room < el.offsetWidth) el.style.width = `${Math.floor(room)}px`;
      }
      if (dialog && el.offsetHeight > 0) {
        const frame = dialog.getBoundingClientRect();
        const controls = [...dialog.querySelectorAll(CONTROLS)].map((c) => boxOf(c, frame)).filter((b): b is Box => b !== null);
        const whole = boxOf(dialog);
        spot = toastSpot(
          { width: innerWidth, height: innerHeight },
          { width: el.offsetWidth, height: el.offsetHeight },
          bottom,
          whole ? [[whole], controls] : [controls],
        );
      }
      el.style.bottom = `${spot.bottom}px`;
      el.style.right = spot.side === "right" ? `${SIDE_GAP}px` : "";
      el.style.left = spot.side === "left" ? `${SIDE_GAP}px` : "";
    };
    place();
    if (!layer) return;
    // The dialog's content and the stack change size, the window too; the dialog scrolls;
    // what the dialog shows changes inside a box that keeps its size.
    const watch = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(place);
    watch?.observe(el);
    const dialog = layer.querySelector('[role="dialog"]');
    if (dialog) watch?.observe(dialog);
    let frame = 0;
    const soon = () => {
      if (frame === 0) frame = requestAnimationFrame(() => ((frame = 0), place()));
    };
    const changes = typeof MutationObserver === "undefined" ? null : new MutationObserver(soon);
    if (dialog) changes?.observe(dialog, { childList: true, subtree: true });
    window.addEventListener("resize", place);
    layer.addEventListener("scroll", place, true);
    return () => {
      watch?.disconnect();
      changes?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
      window.removeEventListener("resize", place);
      layer.removeEventListener("scroll", place, true);
    };
  }, [layer, bottom, items]);
  return createPortal(
    <div className="toast-host" ref={host} aria-live="polite" data-above-dialogs="">
      <div className="toast-pinned" ref={setPinned} />
      {shown.map((t) => (
        <div key={t.id} className={`toast ${t.tone}`} role={t.tone === "error" ? "alert" : "status"}>
          <AnimatedIcon name={ICONS[t.tone]} mode="once" size={22} />
          <div className="toast-text">
            <strong>{t.title}</strong>
            {t.description ? <p className="clamp3">{t.description}</p> : null}
          </div>
          {t.action ? (
            <Button
              small
              onClick={() => {
                t.action!.run();
                dismissToast(t.id);
              }}
            >
              {t.action.label}
            </Button>
          ) : null}
          <button type="button" className="icon-button" aria-label="Скрыть" onClick={() => dismissToast(t.id)}>
            ×
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}
