// "Чекер": the server's checker, its rules and limits, its finds, and the seller's purchases
// with their resale.
import { useEffect, useState } from "react";
import { Finds } from "../checker/Finds";
import { Purchases, type ResaleTarget } from "../checker/Purchases";
import { ResaleDialog } from "../checker/ResaleDialog";
import { RuleEditor } from "../checker/RuleEditor";
import { checkerSettings, copyRule, money, ruleStateLine } from "../checker/rules";
import { checker } from "../checker/store";
import type { CheckRule, CheckerSettings } from "../checker/types";
import { timeOfDay, toDate } from "../lib/format";
import { useStore } from "../lib/store";
import { navStore } from "../stores/nav";
import { settings, settingsStore } from "../stores/settings";
import { ConfirmButton } from "../ui/ConfirmButton";
import { EmptyState } from "../ui/EmptyState";
import { Menu } from "../ui/Menu";
import { Switch } from "../ui/Switch";
import "../lots/lots.css";
import "../checker/checker.css";
import { Button } from "../ui/Button";

function saveChecker(change: (c: CheckerSettings) => Partial<CheckerSettings>): Promise<boolean> {
  return settings.save((draft) => {
    const c = checkerSettings(draft.checker);
    draft.checker = { ...(draft.checker ?? {}), ...c, ...change(c) };
  });
}

function NumberSetting({ label, value, onSave, suffix }: { label: string; value: number; onSave: (n: number) => void; suffix?: string }) {
  // Written back the Russian way, with a comma.
  const shown = (v: number) => (v ? String(v).replace(".", ",") : "");
  const [text, setText] = useState(shown(value));
  useEffect(() => setText(shown(value)), [value]);
  // What cannot be a count or an amount stays in the field with the reason, unsaved.
  const typed = text.trim() === "" ? 0 : Number(text.replace(",", ".").replace(/\s/g, ""));
  const bad = !Number.isFinite(typed) || typed < 0;
  const commit = () => {
    if (!bad && typed !== value) onSave(typed);
  };
  return (
    <label className="field ck-field">
      <span>{label}</span>
      <span className="ck-pair">
        <input
          className="input"
          inputMode="decimal"
          aria-label={label}
          aria-invalid={bad || undefined}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => e.key === "Enter" && commit()}
        />
        {suffix}
      </span>
      {bad ? <small className="error-text">Нужно число, 0 или больше</small> : null}
    </label>
  );
}

function RuleRow({ rule, cfg, onEdit }: { rule: CheckRule; cfg: CheckerSettings; onEdit: () => void }) {
  const state = useStore(checker.store, (s) => s.status?.rules?.[String(rule.id)]);
  const [menu, setMenu] = useState(false);
  const name = rule.name || rule.section;
  const line = ruleStateLine(rule, cfg.enabled, state, cfg.currency, new Date());
  const setRules = (f: (rules: CheckRule[]) => CheckRule[]) => saveChecker((c) => ({ rules: f(c.rules) }));
  return (
    <li className="ck-rule" data-rule={rule.id}>
      <div className="grow">
        <div className="ellipsis">
          <b>{name}</b> <span className="muted small">{[rule.game, rule.section].filter(Boolean).join(" · ")}</span>
        </div>
        <div className="muted small">{line}</div>
      </div>
      <span className={rule.action === "buy" ? "tag tone-warning" : "tag"}>{rule.action === "buy" ? "Покупает" : "Уведомляет"}</span>
      <Switch
        checked={rule.enabled}
        label="Правило включено"
        onChange={(on) => void setRules((rules) => rules.map((r) => (r.id === rule.id ? { ...r, enabled: on } : r)))}
      />
      <span className="popover-anchor">
        <button
          type="button"
          className="icon-button"
          aria-label={`Меню правила ${name}`}
          aria-haspopup="menu"
          aria-expanded={menu}
          onClick={() => setMenu(!menu)}
        >
          ⋯
        </button>
        {menu ? (
          <Menu className="popover ck-menu" label={`Правило ${name}`} onClose={() => setMenu(false)}>
            <button type="button" role="menuitem" className="menu-item" onClick={() => (setMenu(false), onEdit())}>
              Изменить
            </button>
            <button
              type="button"
              role="menuitem"
              className="menu-item"
              onClick={() => (setMenu(false), void setRules((rules) => [...rules, copyRule(rules, rule)]))}
            >
              Сделать копию
            </button>
            <ConfirmButton
              className="menu-item"
              role="menuitem"
              confirm="Удалить правило?"
              onConfirm={() => (setMenu(false), void setRules((rules) => rules.filter((r) => r.id !== rule.id)))}
            >
              Удалить
            </ConfirmButton>
          </Menu>
        ) : null}
      </span>
    </li>
  );
}

export default function CheckerPage() {
  const all = useStore(settingsStore, (s) => s.settings);
  const status = useStore(checker.store, (s) => s.status);
  const unseen = useStore(checker.store, (s) => s.unseen);
  const active = useStore(navStore, (s) => s.page === "checker");
  const [editing, setEditing] = useState<CheckRule | null | "new">(null);
  const [resale, setResale] = useState<ResaleTarget | null>(null);
  const cfg = checkerSettings(all?.checker);
  const running = cfg.enabled && cfg.rules.some((r) => r.enabled);
  const currency = status?.currency || cfg.currency || "₽";

  // While the page is shown, finds are seen as they come.
  useEffect(() => {
    if (active && unseen > 0) checker.seen();
  }, [active, unseen]);

  const working = cfg.rules.filter((r) => r.enabled).length;
  const bought = status?.bought ?? 0;
  const openResale = (target: ResaleTarget) => setResale(target);

  return (
    <div className="page-inner ck-page">
      <header className="ck-head">
        <div className="grow">
          <h1 className="page-title">
            Чекер <span className="muted small">{cfg.enabled ? "следит за витриной" : "выключен"}</span>
          </h1>
          <p className="muted">Находит свежие лоты дешевле рынка и сразу сообщает или покупает их с баланса</p>
        </div>
        <label className="row">
          <Switch checked={cfg.enabled} label="Чекер работает" onChange={(on) => void saveChecker(() => ({ enabled: on }))} /> Чекер работает
        </label>
      </header>

      <div className="stats ck-stats">
        <div className="stat">
          <span className="muted small">Правил работает</span>
          <b>
            {working} из {cfg.rules.length}
          </b>
        </div>
        <div className="stat">
          <span className="muted small">Проверок раздела</span>
          <b>{status?.checks ?? 0}</b>
          <span className="muted small">с запуска сервера</span>
        </div>
        <div className="stat">
          <span className="muted small">Куплено за сутки</span>
          <b>
            {bought} из {cfg.dailyLimit}
          </b>
        </div>
        <div className="stat">
          <span className="muted small">Потрачено за сутки</span>
          <b>{money(status?.spent ?? 0, currency)}</b>
          <span className="muted small">{cfg.dailyBudget > 0 ? `бюджет ${money(cfg.dailyBudget, currency)}` : "бюджет не задан"}</span>
        </div>
      </div>

      <section className="card ck-section" aria-label="Лимиты автопокупки">
        <h2>Лимиты автопокупки</h2>
        <div className="ck-grid">
          <NumberSetting label="Бюджет в сутки" value={cfg.dailyBudget} suffix={currency} onSave={(n) => void saveChecker(() => ({ dailyBudget: n }))} />
          <NumberSetting label="Покупок в сутки" value={cfg.dailyLimit} onSave={(n) => void saveChecker(() => ({ dailyLimit: Math.max(1, Math.round(n)) }))} />
          <label className="row">
            <Switch checked={cfg.sellerOnce} label="Один раз у продавца в сутки" onChange={(on) => void saveChecker(() => ({ sellerOnce: on }))} /> Один раз у
            продавца в сутки
          </label>
          <div>
            <span className="muted small">На балансе</span>
            <div>
              <b>{money(status?.balance, currency)}</b>
              {status?.balanceAt ? <span className="muted small"> проверено в {timeOfDay(toDate(status.balanceAt))}</span> : null}
            </div>
            <span className="muted small">Баланс Zuvelo, с которого чекер покупает. Обновляется при каждой покупке и раз в 10 минут</span>
            {status?.noMoney ? (
              <p className="warn-card small" role="note">
                <b>не хватает на находки</b> Последней находке не хватило денег. Чекер ищет дальше, а пробовать купить начнёт, когда баланс пополнится
              </p>
            ) : null}
          </div>
        </div>
      </section>

      <section className="card ck-section" aria-label="Правила">
        <div className="row">
          <div className="grow">
            <h2>Правила</h2>
            <p className="muted small">Раздел, условия и что делать с находкой</p>
          </div>
          {cfg.rules.length ? (
            <Button variant="primary" small onClick={() => setEditing("new")}>
              Новое правило
            </Button>
          ) : null}
        </div>
        {cfg.rules.length ? (
          <ul className="ck-list">
            {cfg.rules.map((r) => (
              <RuleRow key={r.id} rule={r} cfg={cfg} onEdit={() => setEditing(r)} />
            ))}
          </ul>
        ) : (
          <EmptyState
            icon="diamond"
            title="Правил пока нет"
            text="Выберите раздел, задайте цену, выгоду к рынку и требования к продавцу. Чекер будет проверять витрину каждые 20 секунд"
          >
            <Button variant="primary" onClick={() => setEditing("new")}>
              Создать правило
            </Button>
          </EmptyState>
        )}
      </section>

      <Finds running={running} onResale={(order) => openResale({ order })} />
      <Purchases active={active} onResale={openResale} />

      {editing ? <RuleEditor initial={editing === "new" ? null : editing} onClose={() => setEditing(null)} /> : null}
      {resale ? <ResaleDialog target={resale} onClose={() => setResale(null)} /> : null}
    </div>
  );
}
