// Which of the lots page's dialogs is open, and what it was opened with.
import { useEffect, useState } from "react";
import { useStore } from "../../lib/store";
import type { BulkMode } from "../../lots/bulk";
import type { EditorTarget } from "../../lots/editor/LotEditor";
import { resaleStore, takeResale } from "../../lots/resaleRequest";
import { lots as lotsStore, type UndoChange } from "../../lots/store";

export interface BulkOpen {
  mode: BulkMode;
  ids: number[];
  undo: UndoChange | null;
}

export function useLotsDialogs() {
  // The undo is taken when the dialog opens: running it changes the kept one.
  const [bulk, setBulk] = useState<BulkOpen | null>(null);
  const [picker, setPicker] = useState(false);
  const [editor, setEditor] = useState<EditorTarget | null>(null);
  const [newLot, setNewLot] = useState(false);
  const [uploading, setUploading] = useState(false);
  const resaleWaiting = useStore(resaleStore, (s) => s.request !== null);

  // A purchase sent for re-listing opens the editor once.
  useEffect(() => {
    if (!resaleWaiting) return;
    const request = takeResale();
    if (request) setEditor({ kind: "resale", request });
  }, [resaleWaiting]);

  const openBulk = (mode: BulkMode, ids: number[]) => setBulk({ mode, ids, undo: lotsStore.store.get().undo });

  return { bulk, setBulk, openBulk, picker, setPicker, editor, setEditor, newLot, setNewLot, uploading, setUploading };
}

export type LotsDialogsState = ReturnType<typeof useLotsDialogs>;
