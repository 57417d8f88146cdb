import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Icon } from "./Icon";

// Counts open dialogs, so that the tour does not start over one.
let openDialogs = 0;
export const dialogsOpen = () => openDialogs > 0;

export function Dialog({
  title,
  subtitle,
  onClose,
  children,
  footer,
  wide,
  large,
  pinnedFoot,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  // For forms with a side column (the lot editor, the checker's rule).
  large?: boolean;
  // Only the body scrolls, so the footer's buttons stay in sight (wizards with long steps).
  pinnedFoot?: boolean;
}) {
  const id = useId();
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    openDialogs++;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        close.current();
      }
    };
    window.addEventListener("keydown", onKey);
    box.current?.focus();
    return () => {
      openDialogs--;
      window.removeEventListener("keydown", onKey);
    };
  }, []);
  // Rendered at the end of the page, so no container's stacking can cover it.
  return createPortal(
    <div className="overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        className={(large ? "dialog large" : wide ? "dialog wide" : "dialog") + (pinnedFoot ? " pinned" : "")}
        role="dialog"
        aria-modal="true"
        aria-labelledby={id}
        tabIndex={-1}
        ref={box}
      >
        <div className="dialog-head">
          <div>
            <h2 id={id}>{title}</h2>
            {subtitle ? <p className="muted">{subtitle}</p> : null}
          </div>
          <button type="button" className="icon-button" aria-label="Закрыть" onClick={onClose}>
            <Icon name="close" size={18} />
          </button>
        </div>
        <div className="dialog-body">{children}</div>
        {footer ? <div className="dialog-foot">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
