// The link with the program's server.
import { invoke, listen } from "../ipc/invoke";
import { createStore, refCounted } from "../lib/store";
import type { CloudView } from "../lib/types";

export const cloudStore = createStore<{ view: CloudView | null; loading: boolean }>({
  view: null,
  loading: false,
});

async function load(): Promise<void> {
  cloudStore.set({ loading: true });
  try {
    cloudStore.set({ view: await invoke("cloud_overview") });
  } finally {
    cloudStore.set({ loading: false });
  }
}

const watch = refCounted(() =>
  listen<CloudView>("cloud-changed", (view) => {
    if (view && typeof view === "object") cloudStore.set({ view });
  }),
);

export const cloud = { load, watch };
