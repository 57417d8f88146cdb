import { useStore } from "../lib/store";
import { settingsStore } from "../stores/settings";
import { dismissToast, pinnedSlot, toastStore, type Tone } from "./toast";
import { AnimatedIcon } from "./AnimatedIcon";
import { Button } from "./Button";

const setPinned = (element: HTMLDivElement | null) => pinnedSlot.set({ element });

const ICONS: Record<Tone, string> = { success: "success", info: "info", warning: "warning", error: "error" };

export function ToastHost() {
  const items = useStore(toastStore, (s) => s.items);
  const autoHide = useStore(settingsStore, (s) => s.settings?.general?.dockAutoHide === true);
  return (
    <div className="toast-host" style={{ bottom: autoHide ? 24 : 104 }} aria-live="polite">
      <div className="toast-pinned" ref={setPinned} />
      {items.map((t) => (
        <div key={t.id} className={`toast ${t.tone}`} role={t.tone === "error" ? "alert" : "status"}>
          <AnimatedIcon name={ICONS[t.tone]} mode="once" size={22} />
          <div className="toast-text">
            <strong>{t.title}</strong>
            {t.description ? <p className="clamp3">{t.description}</p> : null}
          </div>
          {t.action ? (
            <Button
              small
              onClick={() => {
                t.action!.run();
                dismissToast(t.id);
              }}
            >
              {t.action.label}
            </Button>
          ) : null}
          <button type="button" className="icon-button" aria-label="Скрыть" onClick={() => dismissToast(t.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
