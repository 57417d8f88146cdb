import { useEffect, useRef, useState } from "react";
import { useStore } from "../lib/store";
import { badgeText } from "../lib/format";
import { checker } from "../checker/store";
import { dashboardStore } from "../home/store";
import { PAGES, nav, type PageId } from "../stores/nav";
import { settingsStore } from "../stores/settings";
import { AnimatedIcon } from "../ui/AnimatedIcon";

const NEAR_PX = 90;
const FAR_PX = 170;
const AFTER_OPEN_MS = 2500;
const AFTER_BADGE_MS = 4000;

// The page dock at the bottom centre; with auto-hide it tucks away until the pointer nears.
export function Dock({ current }: { current: PageId }) {
  const autoHide = useStore(settingsStore, (s) => s.settings?.general?.dockAutoHide === true);
  const homeBadge = useStore(dashboardStore, (s) => s.unseen.length);
  const checkerBadge = useStore(checker.store, (s) => s.unseen);
  const [near, setNear] = useState(true);
  const [hold, setHold] = useState(true);
  const [focused, setFocused] = useState(false);
  const lastBadges = useRef(homeBadge + checkerBadge);

  useEffect(() => {
    const t = setTimeout(() => setHold(false), AFTER_OPEN_MS);
    return () => clearTimeout(t);
  }, []);

  useEffect(() => {
    const sum = homeBadge + checkerBadge;
    if (sum > lastBadges.current) {
      setHold(true);
      const t = setTimeout(() => setHold(false), AFTER_BADGE_MS);
      lastBadges.current = sum;
      return () => clearTimeout(t);
    }
    lastBadges.current = sum;
    return undefined;
  }, [homeBadge, checkerBadge]);

  useEffect(() => {
    if (!autoHide) return;
    const onMove = (e: PointerEvent) => {
      const fromBottom = window.innerHeight - e.clientY;
      if (fromBottom < NEAR_PX) setNear(true);
      else if (fromBottom > FAR_PX) setNear(false);
    };
    window.addEventListener("pointermove", onMove);
    return () => window.removeEventListener("pointermove", onMove);
  }, [autoHide]);

  const shown = !autoHide || near || hold || focused;
  const pending = homeBadge + checkerBadge > 0;
  const badges: Partial<Record<PageId, number>> = { home: homeBadge, checker: checkerBadge };

  return (
    <>
      {autoHide ? (
        <button type="button" className={pending ? "dock-handle pending" : "dock-handle"} aria-label="Показать панель разделов" onClick={() => setNear(true)} />
      ) : null}
      <nav
        className={shown ? "dock" : "dock tucked"}
        aria-label="Разделы"
        onFocus={() => setFocused(true)}
        onBlur={() => setFocused(false)}
        onPointerDown={() => setNear(true)}
      >
        {PAGES.map((p) => {
          const badge = p.id !== current ? (badges[p.id] ?? 0) : 0;
          return (
            <button
              key={p.id}
              type="button"
              data-tour={`dock-${p.id}`}
              data-icon-hover=""
              className={p.id === current ? "dock-item active" : "dock-item"}
              aria-current={p.id === current ? "page" : undefined}
              onClick={() => nav.go(p.id)}
            >
              <AnimatedIcon name={p.icon} />
              <span>{p.label}</span>
              {badge > 0 ? <span className="count-badge">{badgeText(badge)}</span> : null}
            </button>
          );
        })}
      </nav>
    </>
  );
}
