// What the automations are doing: the status and the journal, newest entry first.
import { invoke, listen } from "../ipc/invoke";
import { createStore, refCounted } from "../lib/store";
import type { AutomationStatus, JournalEntry } from "../lib/types";

export const JOURNAL_LIMIT = 300;

export type { AutomationStatus } from "../lib/types";

export const automationStore = createStore<{
  status: AutomationStatus | null;
  journal: JournalEntry[];
}>({ status: null, journal: [] });

function loadStatus() {
  invoke("automation_status")
    .then((status) => automationStore.set({ status }))
    .catch(() => undefined);
}

// Faults of the interface itself: the back end never hears of them, so the journal keeps
// them beside its own entries until the window closes. Their ids stay clear of the back
// end's (local ids count from 1, the server's lie below 2^52).
const PAGE_ERROR_IDS = 2 ** 52;
let pageErrors: JournalEntry[] = [];

// The back end's list keeps its order; each of the interface's entries goes before the
// first older one.
function withPageErrors(journal: JournalEntry[]): JournalEntry[] {
  const out = [...journal];
  for (const entry of [...pageErrors].reverse()) {
    const at = out.findIndex((e) => e.at < entry.at);
    out.splice(at < 0 ? out.length : at, 0, entry);
  }
  return out;
}

function loadJournal() {
  invoke("automation_journal")
    .then((journal) => automationStore.set({ journal: withPageErrors(Array.isArray(journal) ? journal : []).slice(0, JOURNAL_LIMIT) }))
    .catch(() => undefined);
}

export function recordPageError(message: string, at = Math.floor(Date.now() / 1000)): JournalEntry {
  const entry: JournalEntry = { id: PAGE_ERROR_IDS + pageErrors.length, at, area: "app", level: "error", message };
  pageErrors = [entry, ...pageErrors].slice(0, JOURNAL_LIMIT);
  automationStore.set((s) => ({ journal: addEntry(s.journal, entry) }));
  return entry;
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
