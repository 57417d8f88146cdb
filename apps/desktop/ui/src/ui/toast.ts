// The toast queue. The host component renders it; everything else only pushes.
import type { AppError } from "../lib/types";
import { createStore } from "../lib/store";
import { normalizeError } from "../ipc/invoke";

export type Tone = "success" | "info" | "warning" | "error";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  tone: Tone;
  title: string;
  description?: string;
  action?: ToastAction;
  duration: number;
}

export const toastStore = createStore<{ items: Toast[] }>({ items: [] });

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

export interface ToastOptions {
  description?: string;
  action?: ToastAction;
  duration?: number;
}

export function showToast(tone: Tone, title: string, options: ToastOptions = {}): number {
  const id = nextId++;
  const duration = options.duration ?? (tone === "error" ? 6000 : 4000);
  const toast: Toast = { id, tone, title, duration, ...options };
  toastStore.set((s) => ({ items: [...s.items, toast].slice(-5) }));
  timers.set(
    id,
    setTimeout(() => dismissToast(id), duration),
  );
  return id;
}

export function dismissToast(id: number): void {
  const timer = timers.get(id);
  if (timer) clearTimeout(timer);
  timers.delete(id);
  toastStore.set((s) => ({ items: s.items.filter((t) => t.id !== id) }));
}

export const toast = {
  success: (title: string, description?: string, options: ToastOptions = {}) => showToast("success", title, { description, ...options }),
  info: (title: string, description?: string, options: ToastOptions = {}) => showToast("info", title, { description, ...options }),
  warning: (title: string, description?: string, options: ToastOptions = {}) => showToast("warning", title, { description, ...options }),
  error: (title: string, description?: string, options: ToastOptions = {}) => showToast("error", title, { description, ...options }),
};

// The common display of a failed command: a short title and the error's message. A
// cancelled operation is the user's own doing and is never shown.
export function toastFailure(title: string, reason: unknown): AppError {
  const error = normalizeError(reason);
  if (error.kind !== "cancelled") toast.error(title, error.message || undefined);
  return error;
}

// The element at the head of the toast stack where a persistent prompt (the update prompt)
// is rendered, so that it stacks with the toasts instead of covering them.
export const pinnedSlot = createStore<{ element: HTMLElement | null }>({ element: null });
