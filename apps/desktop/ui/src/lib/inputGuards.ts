// Keys and gestures that would turn the program's window into a browser tab (reload, find,
// print, zoom, developer tools) are swallowed.

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey?: boolean;
}

const PLAIN = new Set(["F3", "F5", "F7", "F12", "BrowserBack", "BrowserForward", "BrowserRefresh"]);
const CTRL_SHIFT = new Set(["I", "J", "C", "R", "N", "DELETE"]);
const CTRL = new Set(["R", "P", "F", "G", "J", "H", "S", "U", "O", "N", "T", "W", "=", "+", "-", "0"]);

// Keys whose browser action is stopped but which the program answers itself (Ctrl+F
// focuses a page's search box): they still reach the page's own listeners.
export function isPageKey(e: KeyLike): boolean {
  return e.ctrlKey && !e.shiftKey && !e.altKey && e.key.toUpperCase() === "F";
}

export function isBlockedKey(e: KeyLike): boolean {
  if (PLAIN.has(e.key)) return true;
  if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) return true;
  const key = e.key.length === 1 ? e.key.toUpperCase() : e.key.toUpperCase();
  if (e.ctrlKey && e.shiftKey) return CTRL_SHIFT.has(key);
  if (e.ctrlKey) return CTRL.has(key);
  return false;
}

function allowsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return !!target.closest("input, textarea, [data-selectable]");
}

export function installInputGuards(win: Window): () => void {
  const doc = win.document;
  const block = (e: Event) => {
    e.preventDefault();
    e.stopPropagation();
  };
  const onKey = (e: KeyboardEvent) => {
    if (!isBlockedKey(e)) return;
    if (isPageKey(e)) e.preventDefault();
    else block(e);
  };
  const onContext = (e: MouseEvent) => {
    if (!allowsContextMenu(e.target)) e.preventDefault();
  };
  const onWheel = (e: WheelEvent) => {
    if (e.ctrlKey) e.preventDefault();
  };
  const onDrag = (e: DragEvent) => e.preventDefault();
  const onAux = (e: MouseEvent) => {
    if (e.button === 1) e.preventDefault();
  };
  const pairs: [string, EventListener, AddEventListenerOptions][] = [
    ["keydown", onKey as EventListener, { capture: true }],
    ["contextmenu", onContext as EventListener, { capture: true }],
    ["wheel", onWheel as EventListener, { capture: true, passive: false }],
    ["dragover", onDrag as EventListener, { capture: true }],
    ["drop", onDrag as EventListener, { capture: true }],
    ["auxclick", onAux as EventListener, { capture: true }],
  ];
  for (const [name, fn, opts] of pairs) doc.addEventListener(name, fn, opts);
  return () => {
    for (const [name, fn, opts] of pairs) doc.removeEventListener(name, fn, opts);
  };
}
