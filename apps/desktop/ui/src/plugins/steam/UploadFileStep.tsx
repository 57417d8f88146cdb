// The upload's first step: the file or pasted lines, and how they were read.
import { useRef, useState } from "react";
import { Button } from "../../ui/Button";
import { Field } from "../../ui/Field";
import {
  PASTED_SOURCE,
  PREVIEW_ROWS,
  ROLE_LABELS,
  SEPARATORS,
  fileRefusal,
  separatorName,
  shownCell,
  type FormatChoice,
  type ParsedTable,
  type Preview,
  type RoleChoice,
} from "./upload";

export interface FileInput {
  text: string;
  setText: (text: string) => void;
  source: string | null;
  setSource: (source: string | null) => void;
  fileError: string | null;
  setFileError: (error: string | null) => void;
  editing: boolean;
  setEditing: (on: boolean) => void;
}

export function UploadFileStep({
  input,
  format,
  setFormat,
  pastedHidden,
  planning,
  planError,
  onParse,
  table,
  view,
  roles,
  setRole,
  showPasswords,
  setShowPasswords,
}: {
  input: FileInput;
  format: FormatChoice;
  setFormat: (f: FormatChoice) => void;
  pastedHidden: boolean;
  planning: boolean;
  planError: string | null;
  onParse: () => void;
  table: ParsedTable | null;
  view: Preview | null;
  roles: RoleChoice[];
  setRole: (index: number, role: RoleChoice) => void;
  showPasswords: boolean;
  setShowPasswords: (on: boolean) => void;
}) {
  const { text, setText, source, setSource, fileError, setFileError, editing, setEditing } = input;
  const [dragging, setDragging] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const readFile = (file: File) => {
    const refused = fileRefusal(file);
    setFileError(refused);
    if (refused) return;
    file.text().then(
      (t) => {
        setText(t);
        setSource(file.name);
      },
      () => setFileError("Файл не прочитался"),
    );
  };

  return (
    <div className="up-body" data-testid="upload-file">
      <div
        className={`up-drop${dragging ? " over" : ""}`}
        role="button"
        tabIndex={0}
        onClick={() => fileInput.current?.click()}
        onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && fileInput.current?.click()}
        onDragOver={(e) => {
          e.preventDefault();
          setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={(e) => {
          e.preventDefault();
          setDragging(false);
          const file = e.dataTransfer.files[0];
          if (file) readFile(file);
        }}
      >
        <b>{source && source !== PASTED_SOURCE ? source : "Перетащите файл с аккаунтами или нажмите, чтобы выбрать"}</b>
        <span className="muted small">.txt или .csv, по аккаунту в строке: логин:пароль или логин:пароль:почта:пароль_почты</span>
        <input
          ref={fileInput}
          type="file"
          accept=".txt,.csv,text/plain,text/csv"
          hidden
          aria-label="Файл с аккаунтами"
          onChange={(e) => {
            const file = e.target.files?.[0];
            if (file) readFile(file);
            e.target.value = "";
          }}
        />
      </div>
      {fileError ? (
        <p className="notice up-error" role="alert" data-testid="upload-file-error">
          {fileError}
        </p>
      ) : null}
      {pastedHidden ? (
        // The pasted lines hold passwords: once read, only their count stays on screen.
        <div className="row up-pasted" data-testid="upload-pasted">
          <span className="grow">
            <b>{PASTED_SOURCE}</b> <span className="muted small">· строк: {text.split("\n").filter((l) => l.trim()).length}</span>
          </span>
          <Button small onClick={() => setEditing(true)}>
            Изменить
          </Button>
        </div>
      ) : (
        <Field label="или вставьте строки" hint="Вставленные строки разбираются сразу">
          <textarea
            className="input up-paste"
            aria-label="Строки с аккаунтами"
            rows={4}
            autoFocus={editing}
            value={source && source !== PASTED_SOURCE ? "" : text}
            placeholder="логин:пароль или логин:пароль:почта:пароль_почты"
            onFocus={() => setEditing(true)}
            // Folding the lines away moves the buttons below: a press that took the focus
            // from here would land beside the button it aimed at.
            onBlur={(e) => !(e.relatedTarget instanceof HTMLButtonElement) && setEditing(false)}
            onChange={(e) => {
              setText(e.target.value);
              setSource(PASTED_SOURCE);
              setFileError(null);
            }}
          />
        </Field>
      )}
      <div className="row">
        <Button small disabled={!text.trim()} onClick={onParse}>
          Разобрать
        </Button>
        {source ? (
          <Button
            small
            onClick={() => {
              setText("");
              setSource(null);
              setFormat({ separator: null, header: null, roles: null });
            }}
          >
            Другой файл
          </Button>
        ) : null}
        {planning ? <span className="muted small">Разбираем…</span> : null}
      </div>
      {planError ? (
        <p className="notice up-error" role="alert">
          Файл не разобрался: {planError}
        </p>
      ) : null}
      {table && view ? (
        <FileTable
          table={table}
          view={view}
          format={format}
          setFormat={setFormat}
          roles={roles}
          setRole={setRole}
          showPasswords={showPasswords}
          setShowPasswords={setShowPasswords}
        />
      ) : null}
    </div>
  );
}

function FileTable({
  table,
  view,
  format,
  setFormat,
  roles,
  setRole,
  showPasswords,
  setShowPasswords,
}: {
  table: ParsedTable;
  view: Preview;
  format: FormatChoice;
  setFormat: (f: FormatChoice) => void;
  roles: RoleChoice[];
  setRole: (index: number, role: RoleChoice) => void;
  showPasswords: boolean;
  setShowPasswords: (on: boolean) => void;
}) {
  return (
    <>
      <div className="row up-format">
        <Field label="Разделитель">
          <select
            className="input"
            aria-label="Разделитель"
            value={format.separator ?? ""}
            onChange={(e) => setFormat({ ...format, separator: e.target.value || null })}
          >
            <option value="">Сам: {table.separators.map(separatorName).join(" ") || "—"}</option>
            {SEPARATORS.map((s) => (
              <option key={s.value} value={s.value}>
                {s.label}
              </option>
            ))}
          </select>
        </Field>
        <label className="check">
          <input type="checkbox" checked={format.header ?? table.header} onChange={(e) => setFormat({ ...format, header: e.target.checked })} /> Первая строка с
          названиями колонок
        </label>
        <span className="grow" />
        <Button small onClick={() => setShowPasswords(!showPasswords)}>
          {showPasswords ? "Скрыть пароли" : "Показать пароли"}
        </Button>
      </div>
      <p data-testid="upload-counts">
        <b>{view.line}</b> <span className="muted small">{view.shown}</span>
      </p>
      {view.missingLogin ? (
        <p className="notice warn">
          <b>Не найдены логин и пароль</b> Отметьте над колонками, где логин Steam и где пароль.
        </p>
      ) : null}
      {view.problems.length ? (
        <div className="up-problems" data-testid="upload-problems">
          <p className="small tone-warning">Строки с ошибками: {view.problems.length}. Они не попадут в лоты</p>
          <ul className="small">
            {view.problems.slice(0, 5).map((r) => (
              <li key={r.line}>
                Строка {r.line}: {r.problem}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      <div className="up-table-wrap">
        <table className="up-table">
          <thead>
            <tr>
              <th>#</th>
              {table.columns.map((c, i) => (
                <th key={i}>
                  <select
                    className="input small"
                    aria-label={`Колонка ${i + 1}`}
                    value={roles[i] ?? "skip"}
                    onChange={(e) => setRole(i, e.target.value as RoleChoice)}
                  >
                    {ROLE_LABELS.map((r) => (
                      <option key={r.value} value={r.value}>
                        {r.label}
                      </option>
                    ))}
                  </select>
                  {c.title ? <span className="muted small up-col-title">{c.title}</span> : null}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {table.rows.slice(0, PREVIEW_ROWS).map((r) => (
              <tr key={r.line} className={r.problem ? "bad" : ""}>
                <td className="muted">{r.line}</td>
                {table.columns.map((_, i) => (
                  <td key={i} className="ellipsis">
                    {shownCell(roles[i], r.cells[i] ?? "", showPasswords)}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}
