// "Выгрузка аккаунтов": a file of accounts becomes switched-off lots with auto-delivery.
import { useEffect, useMemo, useState } from "react";
import "./steam.css";
import { invoke, normalizeError } from "../../ipc/invoke";
import { useStore } from "../../lib/store";
import { lots as lotsStore } from "../../lots/store";
import { SectionPicker } from "../../lots/SectionPicker";
import type { EditorForm } from "../../lots/editor/model";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { toast } from "../../ui/toast";
import { entryFor, saveEntry, steamSettings, type SteamEntry } from "./sections";
import {
  PASTED_SOURCE,
  STEPS,
  checkSummary,
  createReplanner,
  defaultTitles,
  hasAutoDelivery,
  planRequest,
  preview,
  proposedPriceColumn,
  rolesOf,
  startValues,
  stepButtons,
  templateControls,
  templateEntry,
  type FormatChoice,
  type PlanAnswer,
  type RoleChoice,
  type Step,
  type UploadTemplate,
} from "./upload";
import { UploadFileStep } from "./UploadFileStep";
import { UploadCheckStep, UploadCreateStep } from "./UploadResultSteps";
import { UploadTemplateStep } from "./UploadTemplateStep";
import { useUploadRun } from "./useUploadRun";

export interface UploadTarget {
  nodeId: number;
  gameId: number;
  game: string;
  name: string;
}

function templateOf(entry: SteamEntry | null, delivery: string): UploadTemplate {
  const titles = defaultTitles();
  return { titleRu: entry?.titleRu || titles.ru, titleEn: entry?.titleEn ?? titles.en, delivery, price: entry?.price ?? 0, priceColumn: null, fields: [] };
}

export function UploadDialog({ section, onClose, onDone }: { section?: UploadTarget | null; onClose: () => void; onDone?: (nodeId: number) => void }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const steam = steamSettings(settings);
  const snapshot = useStore(lotsStore.store, (s) => s.snapshot);
  const [step, setStep] = useState<Step>("file");
  const [text, setText] = useState("");
  const [source, setSource] = useState<string | null>(null);
  const [fileError, setFileError] = useState<string | null>(null);
  const [format, setFormat] = useState<FormatChoice>({ separator: null, header: null, roles: null });
  const [answer, setAnswer] = useState<PlanAnswer | null>(null);
  const [planning, setPlanning] = useState(false);
  const [planError, setPlanError] = useState<string | null>(null);
  const [showPasswords, setShowPasswords] = useState(false);
  const [entry, setEntry] = useState<SteamEntry | null>(() => entryFor(steam.sections, section ?? null));
  const [tmpl, setTmpl] = useState<UploadTemplate>(() => templateOf(entry, steam.delivery));
  const [form, setForm] = useState<EditorForm | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const [includeKnown, setIncludeKnown] = useState(!steam.skipKnown);
  const [editing, setEditing] = useState(false);

  const existing = useMemo(
    () => (snapshot?.lots ?? []).filter((l) => entry && l.nodeId === entry.nodeId).map((l) => ({ id: l.id, title: l.title })),
    [snapshot, entry],
  );

  const planner = useMemo(
    () =>
      createReplanner(
        (req: ReturnType<typeof planRequest>) => invoke("accounts_plan", { request: req }),
        (a) => {
          setAnswer(a);
          setPlanning(false);
          setPlanError(null);
        },
        (e) => {
          setPlanning(false);
          setPlanError(normalizeError(e).message);
        },
      ),
    [],
  );
  useEffect(() => () => planner.dispose(), [planner]);

  const request = planRequest(text, format, tmpl, existing, includeKnown);
  const requestKey = JSON.stringify(request);
  useEffect(() => {
    if (!text.trim()) {
      planner.dispose();
      setAnswer(null);
      setPlanning(false);
      return;
    }
    setPlanning(true);
    planner.schedule(request);
  }, [requestKey]); // eslint-disable-line react-hooks/exhaustive-deps

  // The section's real form gives the parameters, and says whether auto-delivery is there.
  useEffect(() => {
    if (!entry) return;
    let live = true;
    setForm(null);
    setFormError(null);
    invoke("lots_editor", { nodeId: entry.nodeId }).then(
      (f) => {
        if (!live) return;
        const loaded = f;
        setForm(loaded);
        const values = startValues(loaded, entry.fields);
        const controls = templateControls(loaded, values);
        setTmpl((t) => ({
          ...t,
          fields: controls.map((c) => ({ name: c.name, label: c.label, value: values.get(c.name) ?? "", column: null, options: c.kind.options ?? [] })),
        }));
      },
      (e) => live && setFormError(normalizeError(e).message),
    );
    return () => {
      live = false;
    };
  }, [entry?.nodeId]); // eslint-disable-line react-hooks/exhaustive-deps

  // A price column in the file is proposed once it shows up.
  const table = answer?.table ?? null;
  const proposed = table ? proposedPriceColumn(table.columns) : null;
  useEffect(() => {
    if (proposed && !tmpl.priceColumn) setTmpl((t) => ({ ...t, priceColumn: proposed }));
  }, [proposed]); // eslint-disable-line react-hooks/exhaustive-deps

  const view = table ? preview(table) : null;
  // Back on the first step the lines are folded again.
  useEffect(() => {
    if (step !== "file") setEditing(false);
  }, [step]);
  const pastedHidden = source === PASTED_SOURCE && !!text.trim() && !!answer && !editing && !showPasswords;
  const roles = table ? (format.roles ?? rolesOf(table.columns, tmpl.priceColumn)) : [];
  const plan = answer?.plan ?? null;
  const noAuto = form ? !hasAutoDelivery(form) : false;
  const sectionName = entry ? `${entry.game} · ${entry.name}` : "";
  const currency = form?.currency ?? null;
  const run = useUploadRun({ plan, entry, form, steam, sectionName, onStart: () => setStep("create"), onDone });
  const { running } = run;
  const buttons = stepButtons(step, { plan, running, failed: run.failedCount || (run.stopped ? 1 : 0) });

  const setRole = (index: number, role: RoleChoice) => {
    const next = [...roles];
    // One price column: an earlier one goes back to a parameter.
    if (role === "price") next.forEach((r, i) => r === "price" && (next[i] = "extra"));
    next[index] = role;
    setFormat({ ...format, roles: next });
    const priceAt = next.indexOf("price");
    setTmpl({ ...tmpl, priceColumn: priceAt >= 0 && table ? table.columns[priceAt]!.key : null });
  };

  const pickSection = (s: UploadTarget) => {
    setPicking(false);
    const picked = entryFor(steam.sections, s)!;
    setEntry(picked);
    setTmpl(templateOf(picked, tmpl.delivery));
  };

  const saveTemplate = async () => {
    if (!entry) return;
    if (await saveEntry(templateEntry(entry, tmpl) as SteamEntry)) toast.success("Шаблон раздела сохранён", sectionName);
  };

  const next = () => {
    if (step === "file") setStep("template");
    else if (step === "template") setStep("check");
    else if (step === "check") void run.run(null);
    else onClose();
  };
  const back = () => {
    if (step === "file" || step === "create") onClose();
    else setStep(step === "check" ? "template" : "file");
  };
  const nextDisabled =
    planning ||
    (step === "file" && (!view || view.good === 0 || view.missingLogin)) ||
    (step === "template" && (!entry || noAuto || !plan || plan.problems.length > 0)) ||
    (step === "check" && (!plan || plan.lots.length === 0));

  const summary = plan ? checkSummary(plan) : null;

  return (
    <Dialog
      title="Выгрузка аккаунтов"
      subtitle="Один файл превращается в выключенные лоты с автовыдачей. Описание не заполняется"
      onClose={() => !running && onClose()}
      large
      pinnedFoot
      footer={
        <div className="row up-foot">
          {buttons.back ? (
            <Button onClick={back} disabled={running}>
              {buttons.back}
            </Button>
          ) : null}
          <span className="grow" />
          {step === "create" && running ? <Button onClick={() => void invoke("accounts_cancel").catch(() => undefined)}>Остановить</Button> : null}
          {step === "create" && !running && run.failedCount ? <Button onClick={() => void run.retry()}>Повторить неудачные</Button> : null}
          {buttons.next ? (
            <Button variant="primary" onClick={next} disabled={nextDisabled && step !== "create"}>
              {buttons.next}
            </Button>
          ) : null}
        </div>
      }
    >
      <ol className="steps up-steps" aria-label="Шаги">
        {STEPS.map((s, i) => {
          const at = STEPS.findIndex((x) => x.id === step);
          return (
            <li key={s.id} className={i < at ? "done" : i === at ? "current" : ""} aria-current={i === at ? "step" : undefined}>
              <span className="dot" /> {s.label}
            </li>
          );
        })}
      </ol>

      {step === "file" ? (
        <UploadFileStep
          input={{ text, setText, source, setSource, fileError, setFileError, editing, setEditing }}
          format={format}
          setFormat={setFormat}
          pastedHidden={pastedHidden}
          planning={planning}
          planError={planError}
          onParse={() => text.trim() && planner.now(request)}
          table={table}
          view={view}
          roles={roles}
          setRole={setRole}
          showPasswords={showPasswords}
          setShowPasswords={setShowPasswords}
        />
      ) : null}

      {step === "template" ? (
        <UploadTemplateStep
          hasSection={!!entry}
          sectionName={sectionName}
          formError={formError}
          noAuto={noAuto}
          tmpl={tmpl}
          setTmpl={setTmpl}
          table={table}
          plan={plan}
          showPasswords={showPasswords}
          onPick={() => setPicking(true)}
          onSave={() => void saveTemplate()}
        />
      ) : null}

      {step === "check" && plan && summary ? (
        <UploadCheckStep
          plan={plan}
          summary={summary}
          includeKnown={includeKnown}
          setIncludeKnown={setIncludeKnown}
          deactivateAfterSale={steam.deactivateAfterSale}
          currency={currency}
        />
      ) : null}

      {step === "create" ? <UploadCreateStep run={run} plan={plan} /> : null}

      {picking ? (
        <SectionPicker
          title="Раздел для аккаунтов"
          text="Выберите игру и раздел, куда будете выгружать аккаунты"
          own={steam.sections.map((s) => s.nodeId)}
          onPick={(s) => pickSection(s)}
          onClose={() => setPicking(false)}
        />
      ) : null}
    </Dialog>
  );
}
