// Where a new lot starts: a section of the catalogue, or any marketplace lot copied by link.
import { useState } from "react";
import { errorMessage, invoke } from "../../ipc/invoke";
import { Dialog } from "../../ui/Dialog";
import { SectionPicker } from "../SectionPicker";
import type { CatalogSection } from "../catalog";
import type { BorrowResult } from "./LotEditor";
import { Button } from "../../ui/Button";

export function NewLotPicker({
  own,
  onSection,
  onBorrowed,
  onClose,
}: {
  own: number[];
  onSection: (section: CatalogSection) => void;
  onBorrowed: (result: BorrowResult) => void;
  onClose: () => void;
}) {
  const [sections, setSections] = useState(false);
  const [link, setLink] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const borrow = async () => {
    setBusy(true);
    setError(null);
    try {
      onBorrowed(await invoke("lots_borrow", { link: link.trim() }));
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  if (sections)
    return <SectionPicker title="Новый лот" text="Выберите раздел для нового лота" own={own} onPick={onSection} onClose={() => setSections(false)} />;
  return (
    <Dialog title="Новый лот" onClose={onClose}>
      <Button variant="primary" wide onClick={() => setSections(true)}>
        Выбрать раздел
      </Button>
      <div className="field borrow">
        <span>Ссылка на лот Zuvelo, например https://zuvelo.com/lots/offer?id=12345678</span>
        <div className="row">
          <input
            className="input"
            aria-label="Ссылка на лот"
            value={link}
            onChange={(e) => setLink(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && link.trim() && void borrow()}
          />
          <Button disabled={!link.trim() || busy} onClick={() => void borrow()}>
            Скопировать
          </Button>
        </div>
        <span className="muted small">
          Перенесём всё: раздел и параметры, название и описание на русском и английском, цену с учётом комиссии и картинки. Перед сохранением всё можно
          поправить
        </span>
        {error ? <span className="error small">{error}</span> : null}
      </div>
    </Dialog>
  );
}
