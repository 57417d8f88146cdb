import type { ReactNode } from "react";
import { Icon } from "./Icon";

export function EmptyState({ icon = "inbox", title, text, children }: { icon?: string; title: string; text?: ReactNode; children?: ReactNode }) {
  return (
    <div className="empty-state">
      <div className="empty-icon">
        <Icon name={icon} size={28} />
      </div>
      <h3>{title}</h3>
      {text ? <p className="muted">{text}</p> : null}
      {children}
    </div>
  );
}

export function Placeholder() {
  return (
    <div className="placeholder" aria-busy="true">
      <div className="block" />
      <div className="block short" />
    </div>
  );
}
