// The proxy field with its check report; shared by the proxy screen and the change dialog.
import { useState } from "react";
import { invoke, normalizeError } from "../ipc/invoke";
import { canSave, reportItems, verdict, type Level, type ReportItem } from "../lib/proxyReport";
import type { ProxyReport } from "../lib/types";
import { copyText } from "../lib/clipboard";
import { proxy } from "../stores/proxy";
import { toast, toastFailure } from "../ui/toast";
import { Icon } from "../ui/Icon";
import { Flag } from "../ui/Flag";
import { Button } from "../ui/Button";

export const PROXY_COUPON = "ZUVELO";

const LEVEL_ICON: Record<Level, string> = { ok: "check", note: "info", warn: "warning", risk: "warning", fail: "error" };

const VERDICT_TONE: Record<string, string> = {
  "Не подходит": "fail",
  Опасный: "risk",
  "С замечаниями": "warn",
  Хороший: "ok",
  Отличный: "ok",
};

export function ReportView({ report }: { report: ProxyReport }) {
  const items: ReportItem[] = reportItems(report);
  const v = verdict(items);
  const country = report.inspect?.reputation?.country ?? null;
  return (
    <section className="report" aria-label="Результат проверки прокси">
      <div className={`verdict ${VERDICT_TONE[v]}`}>
        <span>{v}</span>
        {report.inspect?.ip ? (
          <span className="muted mono">
            <Flag code={country} /> {report.inspect.ip}
          </span>
        ) : null}
      </div>
      <ul className="report-items">
        {items.map((item, i) => (
          <li key={i} className={`level-${item.level}`}>
            <Icon name={LEVEL_ICON[item.level]} size={16} />
            <div>
              <strong>{item.title}</strong>
              {item.detail ? <span className="muted">, {item.detail}</span> : null}
            </div>
            {item.label !== item.title ? <span className="tag">{item.label}</span> : null}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function ProxyForm({ saveLabel, onSaved }: { saveLabel: string; onSaved?: () => void }) {
  const [value, setValue] = useState("");
  const [checking, setChecking] = useState(false);
  const [report, setReport] = useState<{ for: string; report: ProxyReport } | null>(null);
  const [accepted, setAccepted] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const current = report && report.for === value.trim() ? report.report : null;
  const v = current ? verdict(reportItems(current)) : null;

  const check = async () => {
    const text = value.trim();
    if (!text) return;
    setChecking(true);
    setError(null);
    try {
      const answer = await invoke("egress_check", { proxy: text });
      setReport({ for: text, report: answer });
      setAccepted(false);
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setChecking(false);
    }
  };

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await proxy.save(value.trim());
      toast.success("Прокси подключён", "Теперь Zuvelo видит только его IP");
      onSaved?.();
    } catch (reason) {
      setError(normalizeError(reason).message);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="proxy-form">
      <form
        className="row"
        onSubmit={(e) => {
          e.preventDefault();
          void check();
        }}
      >
        <input
          className="input mono"
          aria-label="Прокси"
          placeholder="ip:порт:логин:пароль"
          value={value}
          spellCheck={false}
          autoComplete="off"
          onChange={(e) => {
            setValue(e.target.value);
            setAccepted(false);
            setError(null);
          }}
        />
        <Button type="submit" disabled={checking || !value.trim()}>
          Проверить
        </Button>
      </form>
      <p className="hint">Вставьте строку из кабинета, где купили прокси, например ip:порт:логин:пароль. Лаунчер подключается к прокси по HTTP.</p>
      {checking ? <p className="hint pulse">Проверяем IP, страну, репутацию и открывается ли Zuvelo…</p> : null}
      {current && !checking ? <ReportView report={current} /> : null}
      {v === "Опасный" ? (
        <label className="check">
          <input type="checkbox" checked={accepted} onChange={(e) => setAccepted(e.target.checked)} />
          Понимаю, что с этим прокси Zuvelo может заблокировать аккаунт, и всё равно хочу его использовать
        </label>
      ) : null}
      {error ? (
        <p className="error-text" role="alert">
          {error}
        </p>
      ) : null}
      <Button variant="primary" wide disabled={!canSave(v, accepted) || saving || checking} onClick={() => void save()}>
        {saveLabel}
      </Button>
    </div>
  );
}

export function ProxyWarning() {
  return (
    <aside className="card warn-card">
      <Icon name="shield" />
      <div>
        <strong>Плохой прокси = бан аккаунта</strong>
        <p className="muted">Все запросы к Zuvelo идут через него</p>
        <ul className="dots">
          <li>Общие, бесплатные и прокси с плохой репутацией могут привести к блокировке аккаунта вместе с деньгами.</li>
          <li>Берите только личный HTTP-прокси, лучше из СНГ.</li>
          <li>Заходите на Zuvelo только через отдельное окно браузера, которое открывается со страницы «Лоты».</li>
        </ul>
      </div>
    </aside>
  );
}

export function ProxyShop({ withHint }: { withHint?: boolean }) {
  const buy = () => invoke("proxy_buy").catch((e) => toastFailure("Не получилось открыть сайт", e));
  const copy = async () => {
    if (await copyText(PROXY_COUPON)) toast.success("Купон скопирован", "Вставьте его при оплате на Proxy6");
    else toast.error("Не получилось скопировать");
  };
  return (
    <aside className="card shop-card">
      {withHint ? (
        <div>
          <strong>Нет прокси? Возьмите на Proxy6</strong>
          <p className="muted">
            Личный <b>IPv4</b> прокси из России от 1,5 $ в месяц, не <b>общий</b>. Вставьте его сюда
          </p>
        </div>
      ) : null}
      <div className="row">
        <Button onClick={() => void buy()}>
          <Icon name="external" size={16} /> Купить прокси
        </Button>
        <button type="button" className="coupon" onClick={() => void copy()} title="Скопировать купон">
          <span className="badge">−5%</span> Купон {PROXY_COUPON}
        </button>
      </div>
    </aside>
  );
}
