// "Автовывод": the balance, a manual withdrawal with its confirmation, where to send the
// money and when the server sends it by itself.
import { useEffect, useId, useRef, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import type { WithdrawOptions, WithdrawPrepared } from "../../lib/types";
import { createStore, useStore } from "../../lib/store";
import { Dialog } from "../../ui/Dialog";
import { Toggle } from "../../ui/Toggle";
import { toast } from "../../ui/toast";
import { NumberField, TextLine, clockTime, saveSection, useSection, useStatus } from "./parts";
import { WITHDRAW_INTERVALS, changeWithdraw, feeLine, withdrawReady, type WithdrawSection as Withdraw } from "./rules";
import { onAccountReset } from "../../stores/session";
import { Button } from "../../ui/Button";
import { Notice } from "../../ui/Notice";

interface WithdrawStatus {
  checkedAt?: number | null;
  available?: number | null;
  total?: number | null;
  unit?: string | null;
}

export const HELD_TOOLTIP =
  "Zuvelo открывает деньги для вывода через 48 часов после поступления на баланс. Задержку можно снять верификацией личности на Zuvelo. Автовывод считает только доступную сумму.";
const OTHER = "\u0000other";

export const optionsStore = createStore<{ options: WithdrawOptions | null; loading: boolean; failed: boolean }>({
  options: null,
  loading: false,
  failed: false,
});
onAccountReset(() => optionsStore.replace({ options: null, loading: false, failed: false }));

async function loadOptions(): Promise<void> {
  optionsStore.set({ loading: true });
  try {
    optionsStore.set({ options: await invoke("withdraw_options"), failed: false });
  } catch {
    optionsStore.set({ failed: true });
  } finally {
    optionsStore.set({ loading: false });
  }
}

const money = (amount: number, unit: string) => formatMoney(amount, unit);

const save = (patch: Partial<Withdraw>) => saveSection<Withdraw>("withdraw", (w) => changeWithdraw(w, patch));

function Select({
  label,
  hint,
  value,
  onChange,
  children,
}: {
  label: string;
  hint?: string;
  value: string;
  onChange: (v: string) => void;
  children: React.ReactNode;
}) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <select id={id} className="input" value={value} onChange={(e) => onChange(e.target.value)}>
        {children}
      </select>
      {hint && <span className="hint">{hint}</span>}
    </div>
  );
}

// The confirmation of one prepared withdrawal. The request is sent at most once: the button
// is held while the send runs and the request is dropped once it went out or the dialog closed.
export function WithdrawConfirm({
  prepared,
  channel,
  bank,
  onClose,
}: {
  prepared: WithdrawPrepared;
  channel: string;
  bank: string | null;
  onClose: (sent: boolean) => void;
}) {
  const request = useRef<WithdrawPrepared["request"] | null>(prepared.request);
  const [sending, setSending] = useState(false);
  const unit = prepared.unit;
  const close = () => {
    request.current = null;
    onClose(false);
  };
  const send = async () => {
    const taken = request.current;
    if (!taken) return;
    request.current = null;
    setSending(true);
    try {
      const answer = await invoke("withdraw_execute", { request: taken });
      const told = answer?.receive ? Number(String(answer.receive).replace(",", ".")) : NaN;
      const receive = Number.isFinite(told) ? money(told, unit) : prepared.receive != null ? money(prepared.receive, unit) : null;
      toast.success("Вывод отправлен", `${money(taken.amount, unit)}${receive ? `, к получению ${receive}` : ""}`);
      onClose(true);
    } catch (reason) {
      toast.error("Zuvelo не принял вывод", normalizeError(reason).message || undefined);
      onClose(false);
    }
  };
  const r = prepared.request;
  return (
    <Dialog
      title="Подтвердите вывод"
      subtitle="Деньги уйдут сразу, отменить вывод будет нельзя"
      onClose={() => !sending && close()}
      footer={
        <>
          <Button disabled={sending} onClick={close}>
            Отмена
          </Button>
          <Button variant="primary" disabled={sending} onClick={() => void send()}>
            Вывести {money(r.amount, unit)}
          </Button>
        </>
      }
    >
      <dl className="withdraw-facts">
        <dt>Сумма</dt>
        <dd>{money(r.amount, unit)}</dd>
        <dt>К получению</dt>
        <dd>{prepared.receive != null ? money(prepared.receive, unit) : "посчитает Zuvelo"}</dd>
        <dt>Способ</dt>
        <dd>{channel}</dd>
        {bank && (
          <>
            <dt>Банк</dt>
            <dd>{bank}</dd>
          </>
        )}
        <dt>Реквизиты</dt>
        <dd>{r.wallet}</dd>
      </dl>
    </Dialog>
  );
}

export function WithdrawSection() {
  const w = useSection<Withdraw>("withdraw");
  const { options, loading, failed } = useStore(optionsStore, (s) => s);
  const status = useStatus<WithdrawStatus>("withdraw");
  const [prepared, setPrepared] = useState<WithdrawPrepared | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [other, setOther] = useState(false);
  useEffect(() => {
    if (!optionsStore.get().options && !optionsStore.get().loading) void loadOptions();
  }, []);

  const account = options?.accounts.find((a) => a.id === w.currency) ?? null;
  const channel = account?.channels.find((c) => c.id === w.channel) ?? null;
  const unit = account?.unit ?? status?.unit ?? "";
  const available = account?.available ?? status?.available ?? null;
  const total = account?.total ?? status?.total ?? null;
  const held = available != null && total != null ? total - available : 0;
  const wallets = channel?.wallets ?? [];
  const walletIsOther = other || (!!w.wallet && !wallets.includes(w.wallet));
  const bankName = options?.banks.find((b) => b.id === w.bank)?.name ?? null;
  const ready = withdrawReady(w);
  const canSendNow = !!w.channel && !!w.wallet;

  const prepare = async () => {
    setPreparing(true);
    try {
      setPrepared(await invoke("withdraw_prepare"));
    } catch (reason) {
      toast.error("Вывод не подготовлен", normalizeError(reason).message || undefined);
    } finally {
      setPreparing(false);
    }
  };

  const threshold = w.threshold ?? 0;
  const fee = feeLine(threshold, channel?.feeInfo, unit);

  return (
    <div className="settings-panel">
      <header className="panel-head row spread">
        <div>
          <h2>Автовывод</h2>
          <p className="muted">Деньги сами уходят на ваши реквизиты, когда накопится нужная сумма</p>
        </div>
        <Button small disabled={loading} onClick={() => void loadOptions()}>
          Обновить данные Zuvelo
        </Button>
      </header>
      {failed && <Notice>Не удалось получить способы вывода</Notice>}

      <section className="card settings-card">
        <div className="row spread">
          <div>
            <div className="muted small">Доступно к выводу</div>
            <div className="big-figure" data-testid="withdraw-available">
              {available != null ? money(available, unit) : "—"}
            </div>
            {held > 0.004 && (
              <div className="muted small" title={HELD_TOOLTIP}>
                Ещё {money(held, unit)} Zuvelo пока придерживает
              </div>
            )}
            <div className="muted small">
              {clockTime(status?.checkedAt) ? `Проверено в ${clockTime(status?.checkedAt)}` : "Автовывод ещё не проверял баланс"}
            </div>
          </div>
          <div className="column end">
            <Button variant="primary" disabled={!canSendNow || preparing} onClick={() => void prepare()}>
              Вывести сейчас
            </Button>
            {!canSendNow && <span className="hint">Сначала выберите способ и реквизиты ниже</span>}
          </div>
        </div>
      </section>

      <section className="card settings-card">
        <h3>Куда выводить</h3>
        <Select
          label="Счёт"
          hint="Валюта баланса Zuvelo, с которой выводить"
          value={w.currency ?? ""}
          onChange={(currency) => {
            setOther(false);
            void save({ currency, channel: "", wallet: "", bank: null });
          }}
        >
          {!account && <option value={w.currency ?? ""}>{w.currency || "—"}</option>}
          {options?.accounts.map((a) => (
            <option key={a.id} value={a.id}>
              {a.name} ({a.unit})
            </option>
          ))}
        </Select>
        <Select
          label="Способ"
          hint="Способы и комиссии берутся с Zuvelo"
          value={w.channel ?? ""}
          onChange={(id) => {
            const next = account?.channels.find((c) => c.id === id);
            setOther(false);
            void save({ channel: id, wallet: next?.wallets[0] ?? "", bank: id === "fps" ? (w.bank ?? null) : null });
          }}
        >
          <option value="">Выберите способ</option>
          {account?.channels.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
              {c.feeInfo ? ` · ${c.feeInfo}` : ""}
            </option>
          ))}
        </Select>
        {w.channel === "fps" && (
          <Select label="Банк" hint="Банк получателя для перевода по СБП" value={w.bank ?? ""} onChange={(bank) => void save({ bank: bank || null })}>
            <option value="">Выберите банк</option>
            {options?.banks.map((b) => (
              <option key={b.id} value={b.id}>
                {b.name}
              </option>
            ))}
          </Select>
        )}
        {w.channel && (
          <>
            <Select
              label="Реквизиты"
              hint="Сохранённые на Zuvelo или другие"
              value={walletIsOther ? OTHER : (w.wallet ?? "")}
              onChange={(value) => {
                if (value === OTHER) {
                  setOther(true);
                  void save({ wallet: "" });
                } else {
                  setOther(false);
                  void save({ wallet: value });
                }
              }}
            >
              {!walletIsOther && !w.wallet && <option value="">{channel?.walletName || "Реквизиты"}</option>}
              {wallets.map((x) => (
                <option key={x} value={x}>
                  {x}
                </option>
              ))}
              <option value={OTHER}>Другие реквизиты</option>
            </Select>
            {walletIsOther && <TextLine label={channel?.walletName || "Реквизиты"} value={w.wallet ?? ""} onSave={(wallet) => void save({ wallet })} />}
            <p className="hint">
              {walletIsOther ? "Будут сохранены на Zuvelo после первого вывода. " : ""}Только свои: переводы ради обмена денег запрещены правилами Zuvelo
            </p>
          </>
        )}
      </section>

      <section className="card settings-card">
        <h3>Когда выводить</h3>
        <Toggle
          label="Автовывод"
          hint={ready ? `Выведет всё сверх остатка, когда доступно ${money(threshold + (w.reserve ?? 0), unit)}` : "Сначала укажите реквизиты и порог"}
          checked={w.enabled === true}
          disabled={!ready && !w.enabled}
          onChange={(enabled) => void save({ enabled })}
        />
        <NumberField
          label="Выводить, когда накопится"
          value={w.threshold}
          suffix={unit}
          onSave={(value) => void save({ threshold: value })}
          hint={
            <span className={fee.warn ? "hint bad" : "hint"} data-testid="fee-line">
              {fee.text}
            </span>
          }
        />
        <NumberField
          label="Комиссия в расчёте цен"
          value={w.feePercent ?? 3}
          suffix="%"
          onSave={(value) => void save({ feePercent: value })}
          hint={<span className="hint">Мастера лотов закладывают её в цену и показывают прибыль после неё. Сверьте со способом вывода выше</span>}
        />
        <NumberField
          label="Всегда оставлять на балансе"
          value={w.reserve}
          suffix={unit}
          onSave={(value) => void save({ reserve: value })}
          hint={<span className="hint">Эта сумма всегда остаётся на балансе Zuvelo</span>}
        />
        <Select
          label="Проверять баланс"
          hint="Чем реже, тем меньше запросов к Zuvelo"
          value={String(w.intervalMinutes ?? 15)}
          onChange={(v) => void save({ intervalMinutes: Number(v) })}
        >
          {WITHDRAW_INTERVALS.map((m) => (
            <option key={m} value={m}>
              Раз в {m} мин
            </option>
          ))}
        </Select>
        <p className="muted small note">
          Выводится только доступный баланс. Деньги с недавних сделок Zuvelo открывает не сразу, а если он просит подождать, автовывод ждёт ровно столько и не
          повторяет запрос. Комиссия берётся из суммы вывода. Если Zuvelo просит код при выводе, автовывод не сработает.
        </p>
      </section>

      {prepared && (
        <WithdrawConfirm
          prepared={prepared}
          channel={channel?.name ?? prepared.request.channel}
          bank={prepared.request.channel === "fps" ? (bankName ?? prepared.request.bank) : null}
          onClose={(sent) => {
            setPrepared(null);
            if (sent) void loadOptions();
          }}
        />
      )}
    </div>
  );
}
