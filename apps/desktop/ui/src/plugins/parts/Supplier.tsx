// The supplier connection of a plugin: the owner's form while none is connected; the
// balance with its time, a refresh, the supplier's site and the disconnect once it is. A
// team member reads who connects it. Keys and passwords go to the program, which keeps
// them in the credential store and hands them to the server.
import { useEffect, useState } from "react";
import { formatMoney, timeOfDay, toDate } from "../../lib/format";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Field } from "../../ui/Field";
import { toast, toastFailure } from "../../ui/toast";
import { statusStores, type StatusPlugin } from "../stores";
import { openOnceWith } from "./openOnce";

export interface SupplierField {
  name: string;
  label: string;
  secret?: boolean;
  hint?: string;
}

export interface SupplierProps {
  plugin: StatusPlugin;
  view: Record<string, unknown> | null;
  member: boolean;
  currency: string;
  fields: SupplierField[];
  connect: (values: Record<string, string>) => Promise<unknown>;
  balance: () => Promise<unknown>;
  forget: () => Promise<unknown>;
  open: () => Promise<unknown>;
  openLabel: string;
  siteLabel: string;
  note: string;
  balanceNote: string;
}

const amountOf = (answer: unknown): number | null => {
  if (typeof answer === "number") return answer;
  const rec = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  return typeof rec.balance === "number" ? rec.balance : typeof rec.amount === "number" ? rec.amount : null;
};

export function SupplierSection(props: SupplierProps) {
  const { plugin, view, member, currency } = props;
  const [values, setValues] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const store = statusStores[plugin];
  const connected = view?.connected === true;
  // Secrets live only in the form's fields: gone once a connection is seen (also one made
  // elsewhere) and with the form itself when the page is left.
  useEffect(() => {
    if (connected) setValues({});
  }, [connected]);

  // Each answer of a supplier command that is a status replaces the shown one; otherwise
  // the status is asked again.
  const settle = async (answer: unknown) => {
    if (answer && typeof answer === "object" && "connected" in (answer as object)) store.apply(answer);
    else await store.refresh();
  };
  const run = async (what: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await what();
    } catch (reason) {
      toastFailure("Не получилось", reason);
    } finally {
      setBusy(false);
    }
  };

  if (connected) {
    const balance = amountOf(view);
    const at = typeof view?.balanceAt === "number" ? view.balanceAt : null;
    return (
      <section className="card pl-section" aria-label="Поставщик">
        <h3>Поставщик</h3>
        <p>
          Баланс <b>{formatMoney(balance, currency, { cents: true })}</b>
          {at ? <span className="muted small"> · обновлён {timeOfDay(toDate(at))}</span> : null}
        </p>
        <p className="muted small">{props.balanceNote}</p>
        {member ? null : (
          <div className="row">
            <Button small disabled={busy} onClick={() => void run(async () => settle(await props.balance()))}>
              Обновить баланс
            </Button>
            <Button small variant="ghost" onClick={() => openOnceWith(`supplier:${props.plugin}`, props.open)}>
              {props.openLabel}
            </Button>
            <ConfirmButton
              className={buttonClass({ small: true })}
              confirm="Отключить?"
              disabled={busy}
              onConfirm={() => void run(async () => settle(await props.forget()))}
            >
              Отключить поставщика
            </ConfirmButton>
          </div>
        )}
      </section>
    );
  }

  // Until a status says otherwise the supplier may well be connected: no form yet.
  if (member || !view) {
    return (
      <section className="card pl-section" aria-label="Поставщик">
        <h3>Поставщик</h3>
        <p className="muted">{member ? "Поставщика подключает владелец аккаунта" : "Проверяем, подключён ли поставщик"}</p>
      </section>
    );
  }

  const ready = props.fields.every((f) => (values[f.name] ?? "").trim() !== "");
  return (
    <section className="card pl-section" aria-label="Поставщик">
      <h3>Поставщик</h3>
      <form
        className="pl-supplier-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!ready) return;
          void run(async () => {
            const answer = await props.connect(values);
            const amount = amountOf(answer);
            toast.success("Поставщик подключён", amount !== null ? `Баланс ${formatMoney(amount, currency, { cents: true })}` : undefined);
            setValues({});
            await store.refresh();
          });
        }}
      >
        {props.fields.map((f) => (
          <Field key={f.name} label={f.label} hint={f.hint}>
            <input
              className="input"
              type={f.secret ? "password" : "text"}
              autoComplete="off"
              value={values[f.name] ?? ""}
              onChange={(e) => setValues({ ...values, [f.name]: e.target.value })}
            />
          </Field>
        ))}
        <div className="row">
          <Button type="submit" variant="primary" disabled={!ready || busy}>
            Подключить
          </Button>
          <Button variant="ghost" onClick={() => openOnceWith(`supplier:${props.plugin}`, props.open)}>
            {props.siteLabel}
          </Button>
        </div>
      </form>
      <p className="muted small">{props.note}</p>
    </section>
  );
}
