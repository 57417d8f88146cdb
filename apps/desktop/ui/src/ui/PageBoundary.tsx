import { Component, type ErrorInfo, type ReactNode } from "react";
import { recordPageError } from "../stores/automation";
import { Button } from "./Button";
import { EmptyState } from "./EmptyState";

// A page that throws while rendering shows this panel in its place: the frame, the dock and
// the other pages keep working, and «Повторить» renders the page afresh.
export class PageBoundary extends Component<{ page: string; children: ReactNode }, { error: Error | null }> {
  state: { error: Error | null } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const message = error instanceof Error ? error.message : String(error);
    recordPageError(`Страница «${this.props.page}» не открылась: ${message}`);
    console.error(error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="page-error" role="alert">
        <EmptyState
          icon="warning"
          title={`Страница «${this.props.page}» не открылась`}
          text="Что-то пошло не так при показе страницы. Остальные разделы работают, ошибка записана в журнал действий."
        >
          <p className="muted small mono" data-selectable="">
            {error.message}
          </p>
          <Button variant="primary" onClick={() => this.setState({ error: null })}>
            Повторить
          </Button>
        </EmptyState>
      </div>
    );
  }
}
