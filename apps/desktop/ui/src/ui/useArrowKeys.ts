import { useRef, type KeyboardEvent } from "react";

// Which arrows move along a row of items: a menu runs down, a segmented choice across.
export type ArrowAxis = "vertical" | "horizontal" | "both";

const FORWARD: Record<ArrowAxis, string[]> = { vertical: ["ArrowDown"], horizontal: ["ArrowRight"], both: ["ArrowRight", "ArrowDown"] };
const BACK: Record<ArrowAxis, string[]> = { vertical: ["ArrowUp"], horizontal: ["ArrowLeft"], both: ["ArrowLeft", "ArrowUp"] };

// Where a key takes the focus among `count` items from `at` (-1: none of them yet): the
// arrows go round from the last to the first and back, Home and End to the ends; null for
// any other key.
export function arrowStep(key: string, at: number, count: number, axis: ArrowAxis): number | null {
  if (count <= 0) return null;
  const last = count - 1;
  if (FORWARD[axis].includes(key)) return at < 0 || at >= last ? 0 : at + 1;
  if (BACK[axis].includes(key)) return at <= 0 ? last : at - 1;
  if (key === "Home") return 0;
  if (key === "End") return last;
  return null;
}

// The key handler of a row of items moved along with the arrows, Home and End: it focuses
// the next item and tells `onMove`. `items` lists them from the element the handler is on;
// `current` is where to start when the focus is on none of them.
export function useArrowKeys<E extends HTMLElement>(options: {
  axis: ArrowAxis;
  items: (box: E) => HTMLElement[];
  current?: () => number;
  onMove?: (index: number, item: HTMLElement) => void;
  off?: boolean;
}): (e: KeyboardEvent<E>) => void {
  const latest = useRef(options);
  latest.current = options;
  const handler = useRef((e: KeyboardEvent<E>) => {
    const { axis, items, current, onMove, off } = latest.current;
    if (off) return;
    const list = items(e.currentTarget);
    const focused = list.indexOf(document.activeElement as HTMLElement);
    const next = arrowStep(e.key, focused >= 0 ? focused : (current?.() ?? -1), list.length, axis);
    if (next === null) return;
    e.preventDefault();
    list[next].focus();
    onMove?.(next, list[next]);
  });
  return handler.current;
}
