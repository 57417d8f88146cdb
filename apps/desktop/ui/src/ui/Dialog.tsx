import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { createStore } from "../lib/store";
import { Icon } from "./Icon";

// Open dialogs, the newest last: only the top one answers keys, and everything else in the
// page is inert and hidden from assistive technology while any is open, but for a layer
// marked `data-above-dialogs` (the toasts, which must stay usable and heard).
const stack: HTMLElement[] = [];
const shut = new Set<Element>();
export const dialogsOpen = () => stack.length > 0;
// The top dialog's layer, for what places itself around it.
export const topDialog = createStore<{ layer: HTMLElement | null }>({ layer: null });

function isolate() {
  const top = stack.at(-1);
  for (const el of [...shut]) {
    if (el === top || !top) {
      el.removeAttribute("inert");
      el.removeAttribute("aria-hidden");
      shut.delete(el);
    }
  }
  topDialog.set({ layer: top ?? null });
  if (!top) return;
  for (const el of document.body.children) {
    if (el === top || shut.has(el) || el.hasAttribute("inert") || el.hasAttribute("data-above-dialogs")) continue;
    el.setAttribute("inert", "");
    el.setAttribute("aria-hidden", "true");
    shut.add(el);
  }
}

const CANDIDATES = 'a[href], button, input:not([type="hidden"]), select, textarea, summary, [tabindex], [contenteditable]:not([contenteditable="false"])';

// What Tab really stops on, in the page's order: a control that can take the focus, with no
// tabindex of -1, not disabled, hidden or inert, not inside a closed <details> (only that
// one's summary shows), and of a group of native radios only the checked one.
export function tabStops(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(CANDIDATES)].filter((el) => {
    if (el.tabIndex < 0 || el.matches(":disabled") || el.closest("[hidden], [inert]")) return false;
    // The browser knows what is not drawn (display: none, a closed details' content).
    if (el.checkVisibility && !el.checkVisibility()) return false;
    if (el.localName === "summary" && !(el.parentElement?.localName === "details" && el.parentElement.querySelector(":scope > summary") === el)) return false;
    for (let details = el.closest("details:not([open])"); details; details = details.parentElement?.closest("details:not([open])") ?? null) {
      const summary = details.querySelector(":scope > summary");
      if (!summary?.contains(el)) return false;
    }
    if (el instanceof HTMLInputElement && el.type === "radio" && el.name) {
      const group = [...box.querySelectorAll<HTMLInputElement>('input[type="radio"]')].filter((r) => r.name === el.name && r.form === el.form);
      const checked = group.find((r) => r.checked);
      return checked ? checked === el : group[0] === el;
    }
    return true;
  });
}

const focusedElement = () => {
  const active = document.activeElement;
  return active instanceof HTMLElement && active !== document.body ? active : null;
};

// The field a dialog is about: one marked `data-autofocus`, else its first one-line field
// (a text area is for pasting or long notes, not where a dialog starts).
function keyField(box: HTMLElement): HTMLElement | null {
  const body = box.querySelector(".dialog-body");
  return (
    box.querySelector<HTMLElement>("[data-autofocus]") ??
    (body
      ? [...body.querySelectorAll<HTMLElement>("input:not([disabled]):not([type=hidden]):not([type=file]), select:not([disabled])")].find(
          (el) => !el.closest("[hidden]"),
        )
      : null) ??
    null
  );
}

export function Dialog({
  title,
  subtitle,
  onClose,
  children,
  footer,
  wide,
  large,
  pinnedFoot,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  // For forms with a side column (the lot editor, the checker's rule).
  large?: boolean;
  // Only the body scrolls, so the footer's buttons stay in sight (wizards with long steps).
  pinnedFoot?: boolean;
}) {
  const id = useId();
  const overlay = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  // What had the focus as the dialog was first drawn: read before a field inside takes the
  // focus on its own.
  const [drawnFrom] = useState(() => focusedElement());
  useEffect(() => {
    const layer = overlay.current!;
    // A menu item that opened the dialog went away with its menu, which handed the focus to
    // its button by now.
    const now = focusedElement();
    const opener = drawnFrom?.isConnected ? drawnFrom : now && !layer.contains(now) ? now : null;
    stack.push(layer);
    isolate();
    const onKey = (e: KeyboardEvent) => {
      if (stack.at(-1) !== layer) return;
      if (e.key === "Escape") {
        e.stopPropagation();
        close.current();
      } else if (e.key === "Tab" && box.current) {
        // Tab goes round the dialog's own controls and never reaches the page behind.
        const list = tabStops(box.current);
        if (!list.length) {
          e.preventDefault();
          box.current.focus();
          return;
        }
        const at = list.indexOf(document.activeElement as HTMLElement);
        const next = e.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : at === list.length - 1 || at < 0 ? 0 : at + 1;
        e.preventDefault();
        list[next].focus();
      }
    };
    window.addEventListener("keydown", onKey);
    const first = box.current ? keyField(box.current) : null;
    if (first) first.focus();
    else box.current?.focus();
    return () => {
      window.removeEventListener("keydown", onKey);
      stack.splice(stack.indexOf(layer), 1);
      isolate();
      // Back to the control that opened it, when that is still on the page.
      if (opener?.isConnected) opener.focus();
    };
  }, [drawnFrom]);
  // Rendered at the end of the page, so no container's stacking can cover it.
  return createPortal(
    <div className="overlay" ref={overlay} onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className={(large ? "dialog large" : wide ? "dialog wide" : "dialog") + (pinnedFoot ? " pinned" : "")}
        role="dialog"
        aria-modal="true"
        aria-labelledby={id}
        tabIndex={-1}
        ref={box}
      >
        <div className="dialog-head">
          <div>
            <h2 id={id}>{title}</h2>
            {subtitle ? <p className="muted">{subtitle}</p> : null}
          </div>
          <button type="button" className="icon-button" aria-label="Закрыть" onClick={onClose}>
            <Icon name="close" size={18} />
          </button>
        </div>
        <div className="dialog-body">{children}</div>
        {footer ? <div className="dialog-foot">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
