// A small store: a state object, shallow updates, change listeners, and a React hook that
// re-renders a component only when the part it selects changes.
import { useSyncExternalStore } from "react";

export interface Store<S> {
  get(): S;
  set(update: Partial<S> | ((state: S) => Partial<S>)): void;
  replace(state: S): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  return {
    get: () => state,
    set(update) {
      const patch = typeof update === "function" ? update(state) : update;
      let changed = false;
      for (const key of Object.keys(patch) as (keyof S)[]) {
        if (!Object.is(state[key], patch[key])) changed = true;
      }
      if (!changed) return;
      state = { ...state, ...patch };
      notify();
    },
    replace(next) {
      if (next === state) return;
      state = next;
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The selector must return a value that stays the same object while its part is unchanged
// (a field of the state, or a primitive).
export function useStore<S extends object, T>(store: Store<S>, selector: (state: S) => T): T {
  return useSyncExternalStore(
    store.subscribe,
    () => selector(store.get()),
    () => selector(store.get()),
  );
}

// Reference-counted watching: the first watcher starts (loads and subscribes), each gets
// its own release, the last release stops.
export function refCounted(start: () => () => void): () => () => void {
  let count = 0;
  let stop: (() => void) | null = null;
  return () => {
    count += 1;
    if (count === 1) stop = start();
    let released = false;
    return () => {
      if (released) return;
      released = true;
      count -= 1;
      if (count === 0 && stop) {
        const s = stop;
        stop = null;
        s();
      }
    };
  };
}
