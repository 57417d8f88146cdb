import { Component, type ErrorInfo, type ReactNode } from "react";
import { recordPageError } from "../stores/automation";
import { Button } from "./Button";
import { EmptyState } from "./EmptyState";

interface BoundaryProps {
  // What did not show, as the panel's title and the journal's entry begin.
  title: string;
  text?: string;
  // A strip for a part of the frame, not a whole page's panel.
  compact?: boolean;
  children: ReactNode;
}

// A part of the window that throws while rendering shows a panel in its place: the rest of
// the window keeps working, and «Повторить» renders the part afresh.
export class Boundary extends Component<BoundaryProps, { error: Error | null }> {
  state: { error: Error | null } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const message = error instanceof Error ? error.message : String(error);
    recordPageError(`${this.props.title}: ${message}`);
    console.error(error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    const again = (
      <Button variant="primary" small={this.props.compact} onClick={() => this.setState({ error: null })}>
        Повторить
      </Button>
    );
    if (this.props.compact) {
      return (
        <div className="frame-error" role="alert">
          <span className="grow">
            <strong>{this.props.title}</strong>
            <span className="muted small mono" data-selectable="">
              {" "}
              {error.message}
            </span>
          </span>
          {again}
        </div>
      );
    }
    return (
      <div className="page-error" role="alert">
        <EmptyState icon="warning" title={this.props.title} text={this.props.text}>
          <p className="muted small mono" data-selectable="">
            {error.message}
          </p>
          {again}
        </EmptyState>
      </div>
    );
  }
}

export function PageBoundary({ page, children }: { page: string; children: ReactNode }) {
  return (
    <Boundary
      title={`Страница «${page}» не открылась`}
      text="Что-то пошло не так при показе страницы. Остальные разделы работают, ошибка записана в журнал действий."
    >
      {children}
    </Boundary>
  );
}
