import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useArrowKeys } from "./useArrowKeys";

// A menu's stops for the arrows: its items, and the chosen option of a choice inside it (the
// choice's own arrows go across it).
const ITEMS = '[role="menuitem"]:not([disabled]), [role="radiogroup"] [role="radio"][tabindex="0"]:not([disabled])';

// A menu opened from a button: its first item takes the focus, the arrows, Home and End move
// between items, Escape closes it and gives the focus back to the button, and a press
// outside or Tab away closes it. Closed while the focus was in it (an item chosen), it hands
// the focus back to the button, where a dialog the item opens finds its way back.
export function Menu({ onClose, className, label, children }: { onClose: () => void; className?: string; label?: string; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  // Read as the menu is first drawn, before its first item takes the focus.
  const [opener] = useState(() => {
    const active = document.activeElement;
    return active instanceof HTMLElement && active !== document.body ? active : null;
  });
  useLayoutEffect(() => {
    const menu = box.current;
    return () => {
      if (opener?.isConnected && menu?.contains(document.activeElement)) opener.focus();
    };
  }, [opener]);
  useEffect(() => {
    box.current?.querySelector<HTMLElement>(ITEMS)?.focus();
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node) && !opener?.contains(e.target as Node)) close.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      close.current();
      opener?.focus();
    };
    document.addEventListener("mousedown", onDown);
    window.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      window.removeEventListener("keydown", onKey);
    };
  }, [opener]);
  const arrows = useArrowKeys<HTMLDivElement>({ axis: "vertical", items: (menu) => [...menu.querySelectorAll<HTMLElement>(ITEMS)] });
  return (
    <div
      className={className}
      role="menu"
      aria-label={label}
      ref={box}
      onKeyDown={(e) => {
        if (e.key === "Tab") close.current();
        else arrows(e);
      }}
    >
      {children}
    </div>
  );
}
