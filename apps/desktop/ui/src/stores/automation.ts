// What the automations are doing: the status and the journal, newest entry first.
import { invoke, listen } from "../ipc/invoke";
import { createStore, refCounted } from "../lib/store";
import type { JournalEntry } from "../lib/types";

export const JOURNAL_LIMIT = 300;

export type AutomationStatus = Record<string, unknown>;

export const automationStore = createStore<{
  status: AutomationStatus | null;
  journal: JournalEntry[];
}>({ status: null, journal: [] });

function loadStatus() {
  invoke("automation_status")
    .then((status) => automationStore.set({ status }))
    .catch(() => undefined);
}

function loadJournal() {
  invoke("automation_journal")
    .then((journal) =>
      automationStore.set({ journal: Array.isArray(journal) ? journal.slice(0, JOURNAL_LIMIT) : [] }),
    )
    .catch(() => undefined);
}

export function addEntry(journal: JournalEntry[], entry: JournalEntry): JournalEntry[] {
  return [entry, ...journal.filter((e) => e.id !== entry.id)].slice(0, JOURNAL_LIMIT);
}

const watch = refCounted(() => {
  loadStatus();
  loadJournal();
  const offs = [
    listen("automation-status", loadStatus),
    listen("automation-journal", loadJournal),
    listen<JournalEntry>("automation-entry", (entry) => {
      if (entry && typeof entry === "object") {
        automationStore.set((s) => ({ journal: addEntry(s.journal, entry) }));
      }
    }),
  ];
  return () => offs.forEach((off) => off());
});

export const automation = { watch, loadStatus, loadJournal };
