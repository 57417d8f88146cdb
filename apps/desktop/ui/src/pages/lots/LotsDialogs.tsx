// The dialogs the lots page opens: bulk edits, the new-lot picker, the editor, the accounts
// upload and the section search.
import { lazy, Suspense } from "react";
import { BulkDialog, type BulkDone } from "../../lots/BulkDialog";
import { SectionPicker } from "../../lots/SectionPicker";
import type { LotsView } from "../../lots/types";
import { UploadDialog } from "../../plugins/steam/UploadDialog";
import type { LotsDialogsState } from "./useLotsDialogs";

// The editor and the new-lot picker are modules of their own, fetched on the first press:
// the list does not evaluate them.
const LotEditor = lazy(() => import("../../lots/editor/LotEditor").then((m) => ({ default: m.LotEditor })));
const NewLotPicker = lazy(() => import("../../lots/editor/NewLotPicker").then((m) => ({ default: m.NewLotPicker })));

export interface PickedSection {
  nodeId: number;
  gameId: number;
  game: string;
  name: string;
  region?: string | null;
}

export function LotsDialogs({
  dialogs,
  snapshot,
  onBulkDone,
  onShowSection,
  onPickSection,
}: {
  dialogs: LotsDialogsState;
  snapshot: LotsView | null;
  onBulkDone: (done: BulkDone) => void;
  onShowSection: (nodeId: number) => void;
  onPickSection: (s: PickedSection) => void;
}) {
  const { bulk, setBulk, picker, setPicker, editor, setEditor, newLot, setNewLot, uploading, setUploading } = dialogs;
  return (
    <>
      {bulk ? (
        <BulkDialog
          mode={bulk.mode}
          lots={bulk.mode === "undo" ? [] : (snapshot?.lots ?? []).filter((l) => bulk.ids.includes(l.id))}
          undo={bulk.undo}
          onDone={onBulkDone}
          onClose={() => setBulk(null)}
        />
      ) : null}
      {newLot ? (
        <Suspense fallback={null}>
          <NewLotPicker
            own={snapshot?.sections.map((s) => s.nodeId) ?? []}
            onSection={(s) => {
              setNewLot(false);
              setEditor({ kind: "new", nodeId: s.nodeId });
            }}
            onBorrowed={(borrowed) => {
              setNewLot(false);
              setEditor({ kind: "new", nodeId: borrowed.nodeId, borrowed });
            }}
            onClose={() => setNewLot(false)}
          />
        </Suspense>
      ) : null}
      {editor ? (
        <Suspense fallback={null}>
          <LotEditor target={editor} onClose={() => setEditor(null)} onShowSection={onShowSection} />
        </Suspense>
      ) : null}
      {uploading ? <UploadDialog onClose={() => setUploading(false)} onDone={onShowSection} /> : null}
      {picker ? (
        <SectionPicker
          title="Найти лоты в разделе"
          text="Выключенные лоты не видны в профиле. Выберите раздел, и мы проверим, есть ли там ваши лоты"
          own={snapshot?.sections.map((s) => s.nodeId) ?? []}
          onPick={(s) => onPickSection(s)}
          onClose={() => setPicker(false)}
        />
      ) : null}
    </>
  );
}
