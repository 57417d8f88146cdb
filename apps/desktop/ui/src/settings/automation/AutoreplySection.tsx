// "Автоответы": the switch, a sample check against the program's own reply rules, the
// greeting, the reply rules, the away message and the order messages.
import { useEffect, useId, useRef, useState } from "react";
import { invoke } from "../../ipc/invoke";
import type { ReplyPreview } from "../../lib/types";
import { BuyerTextField } from "../../ui/BuyerTextField";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Switch } from "../../ui/Switch";
import { toast } from "../../ui/toast";
import { Toggle } from "../../ui/Toggle";
import { TextLine, clockTime, saveSection, useSection, useStatus } from "./parts";
import {
  CHAT_PLACEHOLDERS,
  COOLDOWNS,
  MAX_RULES,
  ORDER_PLACEHOLDERS,
  RULE_LIMIT_TEXT,
  awayText,
  moveItem,
  newRule,
  ruleWarnings,
  type ReplyRule,
} from "./rules";
import { Button, buttonClass } from "../../ui/Button";

interface Variant {
  id: number;
  keywords: string;
  text: string;
}
export interface AutoReply {
  enabled?: boolean;
  greetingEnabled?: boolean;
  greeting?: string;
  rules?: ReplyRule[];
  awayEnabled?: boolean;
  awayFrom?: string;
  awayTo?: string;
  away?: string;
  paidEnabled?: boolean;
  paid?: string;
  paidVariants?: Variant[];
  confirmedEnabled?: boolean;
  confirmed?: string;
  [key: string]: unknown;
}
interface RepliesState {
  active?: boolean;
  replied?: number;
  lastAt?: number | null;
}
export const PREVIEW_DELAY_MS = 300;
export const SAMPLE_LIMIT = 300;
export const SILENT_TEXT = "Бот промолчит: ни приветствие, ни ответы на это сообщение не подходят";

const save = (change: (a: AutoReply) => AutoReply) => saveSection<AutoReply>("autoreply", change);
const setRules = (change: (rules: ReplyRule[]) => ReplyRule[]) => save((a) => ({ ...a, rules: change(a.rules ?? []) }));

// The sample check: asked 300 ms after the last change; an older answer never replaces a newer one.
export function ReplySample({ reply }: { reply: AutoReply }) {
  const [text, setText] = useState("Привет! Есть в наличии?");
  const [firstContact, setFirstContact] = useState(true);
  const [away, setAway] = useState(false);
  const [answer, setAnswer] = useState<ReplyPreview | null>(null);
  const seq = useRef(0);
  const id = useId();
  const key = JSON.stringify(reply);
  useEffect(() => {
    const mine = ++seq.current;
    const timer = setTimeout(() => {
      invoke("autoreply_preview", { reply, text, firstContact, away })
        .then((result) => {
          if (mine === seq.current) setAnswer(result);
        })
        .catch(() => undefined);
    }, PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
    // The section is compared by value: a save that changed nothing does not ask again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, text, firstContact, away]);

  return (
    <section className="card settings-card">
      <h3>Проверить на примере</h3>
      <div className="field">
        <label htmlFor={id}>Напишите, как покупатель</label>
        <textarea
          id={id}
          className="input textarea"
          rows={2}
          maxLength={SAMPLE_LIMIT}
          value={text}
          onChange={(e) => setText(e.target.value.slice(0, SAMPLE_LIMIT))}
        />
      </div>
      <div className="row">
        <label className="row">
          <input type="checkbox" checked={firstContact} onChange={(e) => setFirstContact(e.target.checked)} /> Первое сообщение в чате
        </label>
        <label className="row">
          <input type="checkbox" checked={away} onChange={(e) => setAway(e.target.checked)} /> Вы не на месте
        </label>
      </div>
      <div className="reply-sample" role="status" aria-label="Ответ бота">
        {answer &&
          (answer.text ? (
            <>
              <div className="setting-title">Сработало: {answer.labels.join(", ")}</div>
              <div className="bubble">{answer.text}</div>
            </>
          ) : (
            <div className="muted">{SILENT_TEXT}</div>
          ))}
      </div>
    </section>
  );
}

function RuleCard({ rules, index }: { rules: ReplyRule[]; index: number }) {
  const rule = rules[index];
  const warnings = ruleWarnings(rules, index);
  const cooldownId = useId();
  const change = (patch: Partial<ReplyRule>) => void setRules((all) => all.map((r) => (r.id === rule.id ? { ...r, ...patch } : r)));
  return (
    <li className="card rule-card" aria-label={rule.name || "Новый ответ"}>
      <div className="row spread">
        <strong>{rule.name || "Новый ответ"}</strong>
        <div className="row">
          <Button small disabled={index === 0} onClick={() => void setRules((all) => moveItem(all, index, -1))}>
            Выше
          </Button>
          <Button small disabled={index === rules.length - 1} onClick={() => void setRules((all) => moveItem(all, index, 1))}>
            Ниже
          </Button>
          <Switch label="Ответ включён" checked={rule.enabled} onChange={(enabled) => change({ enabled })} />
        </div>
      </div>
      <TextLine label="Название ответа" placeholder="Название, например «Наличие»" value={rule.name} onSave={(name) => change({ name })} />
      <TextLine
        label="Слова-триггеры"
        placeholder="Слова через запятую: в наличии, есть ли, актуально"
        value={rule.triggers}
        onSave={(triggers) => change({ triggers })}
      />
      {!rule.triggers.trim() && <p className="hint">слова-триггеры не заданы</p>}
      {warnings.map((w) => (
        <p key={w} className="hint bad" role="alert">
          {w}
        </p>
      ))}
      <BuyerTextField
        label="Текст ответа"
        placeholder="Что ответить покупателю"
        value={rule.text}
        placeholders={CHAT_PLACEHOLDERS}
        onSave={(text) => change({ text })}
      />
      <div className="row spread">
        <label className="row">
          <input type="checkbox" checked={rule.wholeWord} onChange={(e) => change({ wholeWord: e.target.checked })} /> Только целые слова
        </label>
        <div className="row">
          <label htmlFor={cooldownId}>Повторять в чате не чаще</label>
          <select id={cooldownId} className="input select" value={rule.cooldownMinutes} onChange={(e) => change({ cooldownMinutes: Number(e.target.value) })}>
            {COOLDOWNS.map(([m, label]) => (
              <option key={m} value={m}>
                {label}
              </option>
            ))}
          </select>
        </div>
        <ConfirmButton
          className={buttonClass({ small: true })}
          confirm="Удалить?"
          onConfirm={() => void setRules((all) => all.filter((r) => r.id !== rule.id))}
        >
          Удалить ответ
        </ConfirmButton>
      </div>
    </li>
  );
}

export function AutoreplySection() {
  const a = useSection<AutoReply>("autoreply");
  const status = useStatus<RepliesState>("replies");
  const rules = a.rules ?? [];
  const variants = a.paidVariants ?? [];
  const fromId = useId();
  const toId = useId();
  const last = clockTime(status?.lastAt);
  const stateText = last
    ? `Последний ответ в ${last}, всего за сессию: ${status?.replied ?? 0}`
    : a.enabled
      ? "Слушают чаты Zuvelo, ответ уйдёт за несколько секунд"
      : "Выключены";
  const flag = (key: keyof AutoReply) => (value: boolean) => void save((x) => ({ ...x, [key]: value }));
  const text = (key: keyof AutoReply) => (value: string) => void save((x) => ({ ...x, [key]: value }));

  const addRule = () => {
    if (rules.length >= MAX_RULES) {
      toast.warning(RULE_LIMIT_TEXT);
      return;
    }
    void setRules((all) => (all.length >= MAX_RULES ? all : [...all, newRule(all)]));
  };
  const changeVariant = (id: number, patch: Partial<Variant>) =>
    void save((x) => ({ ...x, paidVariants: (x.paidVariants ?? []).map((v) => (v.id === id ? { ...v, ...patch } : v)) }));

  return (
    <div className="settings-panel">
      <header className="panel-head">
        <h2>Автоответы</h2>
        <p className="muted">Ответы покупателям в чате Zuvelo за секунды, даже ночью, и сообщения после оплаты</p>
        <p className="small" data-testid="autoreply-state">
          {stateText}
        </p>
      </header>

      <section className="card settings-card">
        <h3>Работа</h3>
        <Toggle label="Автоответы" hint="Отвечать покупателям в чате Zuvelo" checked={a.enabled === true} onChange={flag("enabled")} />
        <p className="muted small note">
          Пока авто-ответы включены, сервер проверяет чаты каждые 5 секунд, и Zuvelo видит вас в сети. Сообщения покупателей остаются непрочитанными, чтобы вы
          их не пропустили.
        </p>
      </section>

      <ReplySample reply={a} />

      <section className="card settings-card">
        <h3>Приветствие</h3>
        <Toggle
          label="Здороваться с новыми покупателями"
          hint="Только в чатах, где вы ещё ни разу не писали"
          checked={a.greetingEnabled === true}
          onChange={flag("greetingEnabled")}
        />
        <BuyerTextField label="Текст приветствия" value={a.greeting ?? ""} placeholders={CHAT_PLACEHOLDERS} onSave={text("greeting")} />
      </section>

      <section className="card settings-card">
        <div className="row spread">
          <h3>Ответы на вопросы</h3>
          <Button small onClick={addRule}>
            Добавить ответ
          </Button>
        </div>
        <p className="muted small">
          Срабатывает первый подходящий ответ сверху вниз. Если покупатель написал впервые, приветствие и ответ придут одним сообщением.
        </p>
        {rules.length === 0 ? (
          <p className="muted">Добавьте ответ: слова, на которые он срабатывает, и текст</p>
        ) : (
          <ul className="plain-list rules" aria-label="Ответы на вопросы">
            {rules.map((r, i) => (
              <RuleCard key={r.id} rules={rules} index={i} />
            ))}
          </ul>
        )}
        {rules.length >= MAX_RULES && <p className="hint bad">{RULE_LIMIT_TEXT}</p>}
      </section>

      <section className="card settings-card">
        <h3>Нет на месте</h3>
        <Toggle
          label="Сообщать, что вы не на связи"
          hint={awayText(a.awayEnabled === true, a.awayFrom ?? "", a.awayTo ?? "")}
          checked={a.awayEnabled === true}
          onChange={flag("awayEnabled")}
        />
        <div className="row">
          <label htmlFor={fromId}>С</label>
          <input
            id={fromId}
            aria-label="Начало"
            type="time"
            className="input select"
            value={a.awayFrom ?? ""}
            onChange={(e) => e.target.value && text("awayFrom")(e.target.value)}
          />
          <label htmlFor={toId}>до</label>
          <input
            id={toId}
            aria-label="Конец"
            type="time"
            className="input select"
            value={a.awayTo ?? ""}
            onChange={(e) => e.target.value && text("awayTo")(e.target.value)}
          />
          <span className="muted small">в одном чате не чаще раза за 6 часов</span>
        </div>
        <BuyerTextField label="Текст, когда вас нет" value={a.away ?? ""} placeholders={CHAT_PLACEHOLDERS} onSave={text("away")} />
      </section>

      <section className="card settings-card">
        <h3>Сообщения по заказу</h3>
        <Toggle label="После оплаты" hint="Сразу, как покупатель оплатил заказ" checked={a.paidEnabled === true} onChange={flag("paidEnabled")} />
        <BuyerTextField label="Текст после оплаты" value={a.paid ?? ""} placeholders={ORDER_PLACEHOLDERS} onSave={text("paid")} />
        <ul className="plain-list" aria-label="Варианты после оплаты">
          {variants.map((v) => (
            <li key={v.id} className="card rule-card">
              <div className="setting-title">Если в названии лота есть</div>
              <TextLine label="Слова в названии лота" placeholder="steam, ключ" value={v.keywords} onSave={(keywords) => changeVariant(v.id, { keywords })} />
              <BuyerTextField
                label="Свой текст для этих лотов"
                value={v.text}
                placeholders={ORDER_PLACEHOLDERS}
                onSave={(value) => changeVariant(v.id, { text: value })}
              />
              <Button small onClick={() => void save((x) => ({ ...x, paidVariants: (x.paidVariants ?? []).filter((y) => y.id !== v.id) }))}>
                Удалить вариант
              </Button>
            </li>
          ))}
        </ul>
        <Button
          small
          onClick={() =>
            void save((x) => {
              const list = x.paidVariants ?? [];
              const id = list.reduce((m, y) => Math.max(m, y.id), 0) + 1;
              return { ...x, paidVariants: [...list, { id, keywords: "", text: "" }] };
            })
          }
        >
          Свой текст для отдельных лотов
        </Button>
        <Toggle
          label="После подтверждения"
          hint="Когда покупатель подтвердил выполнение заказа"
          checked={a.confirmedEnabled === true}
          onChange={flag("confirmedEnabled")}
        />
        <BuyerTextField
          label="Текст после подтверждения"
          value={a.confirmed ?? ""}
          placeholders={ORDER_PLACEHOLDERS}
          afterCompletion
          onSave={text("confirmed")}
        />
        <p className="muted small note">
          По правилам Zuvelo в сообщениях нельзя контакты и ссылки на сторонние ресурсы (п. 1.1), нельзя просить подтвердить заказ до его выполнения (п. 2.1.2)
          и рассылать сообщения тем, кто не писал первым.
        </p>
      </section>
    </div>
  );
}
