// "Перенос из Zuvelo Cardinal": pick the bot's configs folder (or its files), tick the items,
// move them with one settings save.
import { useRef, useState, type DragEvent } from "react";
import { settings, settingsStore } from "../stores/settings";
import { Dialog } from "../ui/Dialog";
import { toast } from "../ui/toast";
import { IMPORT_GROUPS, applyImport, defaultChoice, planImport, readPicked, type ImportPlan, type PickedFile } from "./cfgImport";
import { Button } from "../ui/Button";

// WebKit windows without a folder picker still take several files or a drop.
const canPickFolders = typeof HTMLInputElement !== "undefined" && "webkitdirectory" in HTMLInputElement.prototype;

function asPicked(files: FileList | File[]): PickedFile[] {
  return Array.from(files).map((f) => ({
    name: (f as File & { webkitRelativePath?: string }).webkitRelativePath || f.name,
    size: f.size,
    text: () => f.text(),
  }));
}

export function CfgImport() {
  const [error, setError] = useState<string | null>(null);
  const [plan, setPlan] = useState<ImportPlan | null>(null);
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const [saving, setSaving] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const take = async (files: PickedFile[]) => {
    setError(null);
    const read = await readPicked(files);
    if ("error" in read) {
      setError(read.error);
      return;
    }
    const current = settingsStore.get().settings ?? {};
    const next = planImport(read, current);
    setPlan(next);
    setChosen(defaultChoice(next));
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    if (e.dataTransfer?.files?.length) void take(asPicked(e.dataTransfer.files));
  };

  const toggle = (id: string) =>
    setChosen((was) => {
      const next = new Set(was);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const transfer = async () => {
    if (!plan) return;
    const count = plan.items.filter((i) => i.state === "ready" && chosen.has(i.id)).length;
    setSaving(true);
    const ok = await settings.save((draft) => applyImport(draft, plan, chosen));
    setSaving(false);
    if (ok) {
      toast.success("Настройки Кардинала перенесены", `Перенесено пунктов: ${count}`);
      setPlan(null);
    }
  };

  const count = plan ? plan.items.filter((i) => i.state === "ready" && chosen.has(i.id)).length : 0;

  return (
    <section className="card settings-card cfg-import" onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
      <h3>Перенос из Zuvelo Cardinal</h3>
      <p className="muted small">
        Выберите папку configs Кардинала. Файлы читаются только на этом компьютере. Ничего не изменится, пока вы не нажмёте «Перенести». Пункты с
        предупреждением выключены: включите их, если всё в порядке.
      </p>
      <div className="row">
        <Button onClick={() => input.current?.click()}>{canPickFolders ? "Выбрать папку configs" : "Выбрать файлы"}</Button>
        {!canPickFolders && <span className="muted small">или перетащите сюда _main.cfg, auto_response.cfg и auto_delivery.cfg</span>}
      </div>
      <input
        ref={input}
        type="file"
        hidden
        aria-label="Папка configs"
        multiple
        accept=".cfg"
        {...(canPickFolders ? { webkitdirectory: "" } : {})}
        onChange={(e) => {
          if (e.target.files?.length) void take(asPicked(e.target.files));
          e.target.value = "";
        }}
      />
      {error && <p className="error-text">{error}</p>}

      {plan && (
        <Dialog
          title="Перенос из Zuvelo Cardinal"
          subtitle="Отметьте, что перенести в лаунчер"
          onClose={() => setPlan(null)}
          wide
          footer={
            <>
              <Button onClick={() => setPlan(null)}>Отмена</Button>
              <Button variant="primary" disabled={count === 0 || saving} onClick={() => void transfer()}>
                {count ? `Перенести · ${count}` : "Перенести"}
              </Button>
            </>
          }
        >
          {plan.items.length === 0 && <p className="muted">В файлах нет настроек, которые можно перенести</p>}
          {IMPORT_GROUPS.map((group) => {
            const items = plan.items.filter((i) => i.group === group);
            if (!items.length) return null;
            return (
              <div key={group} className="import-group">
                <h4>{group}</h4>
                {items.map((item) => (
                  <label key={item.id} className={`import-item ${item.state}`}>
                    <input
                      type="checkbox"
                      checked={item.state === "ready" && chosen.has(item.id)}
                      disabled={item.state !== "ready"}
                      onChange={() => toggle(item.id)}
                    />
                    <span className="grow">
                      <span className="import-title">
                        {item.title}
                        {item.state === "same" && <span className="tag">Уже перенесено</span>}
                        {item.state === "blocked" && <span className="tag bad">Не перенесём</span>}
                      </span>
                      {item.text && <span className="import-text pre-line">{item.text}</span>}
                      {item.warnings.map((w) => (
                        <span key={w} className="hint bad">
                          {w}
                        </span>
                      ))}
                      {item.notes.map((n) => (
                        <span key={n} className="hint">
                          {n}
                        </span>
                      ))}
                    </span>
                  </label>
                ))}
              </div>
            );
          })}
          <div className="import-group">
            <h4>Не переносится</h4>
            <ul className="dots small muted">
              {plan.notTransferable.map((n) => (
                <li key={n}>{n}</li>
              ))}
            </ul>
          </div>
        </Dialog>
      )}
    </section>
  );
}
