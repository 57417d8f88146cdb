import type { ReactNode } from "react";
import { EmptyState } from "../ui/EmptyState";

// A page whose content has not been built into this version yet.
export function PageStub({ icon, title, text, children }: { icon: string; title: string; text: string; children?: ReactNode }) {
  return (
    <div className="page-inner">
      <h1 className="page-title">{title}</h1>
      {children}
      <EmptyState icon={icon} title="Этот раздел ещё не готов" text={text} />
    </div>
  );
}
