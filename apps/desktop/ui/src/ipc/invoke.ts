// The one way to the program: every command call and every event subscription of the
// interface goes through here.
import type { AppError } from "../lib/types";
import type { CommandArgs, CommandName, NoArgCommand, ResultOf } from "./commands";
import { SIGN_IN_COMMANDS } from "./commands";
import type { EventHandler, Transport } from "./transport";

let current: Transport | null = null;

export function setTransport(transport: Transport | null): void {
  current = transport;
}

export function getTransport(): Transport {
  if (!current) throw new Error("transport not set");
  return current;
}

export function windowLabel(): string {
  return current?.label ?? "main";
}

// Window-wide signals raised by the command module; the sign-in store listens to them.
export const BANNED_SIGNAL = "zuvelo-banned";
export const SESSION_LOST_SIGNAL = "zuvelo-session-lost";

const fallbackTarget = new EventTarget();
export function signalTarget(): EventTarget {
  return typeof window !== "undefined" && typeof window.dispatchEvent === "function" ? window : fallbackTarget;
}

function raise(name: string, message: string): void {
  signalTarget().dispatchEvent(new CustomEvent<string>(name, { detail: message }));
}

export function onSignal(name: string, handler: (message: string) => void): () => void {
  const listener = (event: Event) => handler(String((event as CustomEvent<string>).detail ?? ""));
  signalTarget().addEventListener(name, listener);
  return () => signalTarget().removeEventListener(name, listener);
}

function textOf(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason === null || reason === undefined) return "";
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

// Any rejection becomes {kind, message}: an error value is kept, anything else is an
// internal failure carrying its text.
export function normalizeError(reason: unknown): AppError {
  if (reason !== null && typeof reason === "object" && typeof (reason as AppError).kind === "string" && typeof (reason as AppError).message === "string") {
    const { kind, message } = reason as AppError;
    return { kind, message };
  }
  return { kind: "internal", message: textOf(reason) };
}

export function isAppError(value: unknown): value is AppError {
  return value !== null && typeof value === "object" && typeof (value as AppError).kind === "string" && typeof (value as AppError).message === "string";
}

export function errorMessage(reason: unknown): string {
  return normalizeError(reason).message;
}

type ArgsParam<K extends CommandName> = K extends NoArgCommand ? [args?: CommandArgs[K]] : [args: CommandArgs[K]];

export async function invoke<K extends CommandName>(name: K, ...rest: ArgsParam<K>): Promise<ResultOf<K>> {
  try {
    return (await getTransport().call(name, rest[0] ?? {})) as ResultOf<K>;
  } catch (reason) {
    const error = normalizeError(reason);
    if (error.kind === "banned") {
      raise(BANNED_SIGNAL, error.message);
    } else if (error.kind === "unauthorized" && !SIGN_IN_COMMANDS.has(name) && !name.startsWith("cloud_")) {
      raise(SESSION_LOST_SIGNAL, error.message);
    }
    throw error;
  }
}

// The image upload sends the file's bytes as the body and its type in "x-file-type".
export async function uploadImage(file: Blob, type = file.type): Promise<ResultOf<"lots_upload_image">> {
  try {
    return (await getTransport().call("lots_upload_image", null, { bytes: file, type })) as ResultOf<"lots_upload_image">;
  } catch (reason) {
    throw normalizeError(reason);
  }
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  let active = true;
  const release = getTransport().subscribe(event, ((payload: unknown) => {
    if (active) handler(payload as T);
  }) as EventHandler);
  return () => {
    if (!active) return;
    active = false;
    release();
  };
}

// Functions of the desktop window itself. In browser mode there is no window to drive, so
// their failures are dropped.
async function framework(name: string, args: unknown = {}): Promise<unknown> {
  return getTransport().call(name, args);
}

export const APP_VERSION_FALLBACK = __APP_VERSION__;

export async function appVersion(): Promise<string> {
  try {
    const value = await framework("plugin:app|version");
    return typeof value === "string" && value ? value : APP_VERSION_FALLBACK;
  } catch {
    return APP_VERSION_FALLBACK;
  }
}

export const windowControls = {
  minimize: () => framework("plugin:window|minimize").catch(() => undefined),
  toggleMaximize: () => framework("plugin:window|toggle_maximize").catch(() => undefined),
  close: () => framework("plugin:window|close").catch(() => undefined),
  startDragging: () => framework("plugin:window|start_dragging").catch(() => undefined),
  internalToggleMaximize: () => framework("plugin:window|internal_toggle_maximize").catch(() => undefined),
  isMaximized: async () => {
    try {
      return (await framework("plugin:window|is_maximized")) === true;
    } catch {
      return false;
    }
  },
  setSize: (width: number, height: number) => framework("plugin:window|set_size", { value: { Logical: { width, height } } }).catch(() => undefined),
};
