// "Цены скинов CS2": the market's API key, the price of one skin (search, then its quote)
// and the value of a Steam inventory at the market's lowest prices.
import { useEffect, useRef, useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import { dateTime, formatMoney, formatPercent, toDate } from "../../lib/format";
import { useStore } from "../../lib/store";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Field } from "../../ui/Field";
import { toast, toastFailure } from "../../ui/toast";
import { useMember } from "../parts/Frame";
import { openOnceWith } from "../parts/openOnce";
import { SKINS_MARKET } from "../registry";
import { skinsKeyStore } from "../stores";
import { SKINS_CURRENCY, offersWord, quoteOf, salesText, searchAnswer, valuationOf, type Quote, type SearchAnswer, type Valuation } from "./model";
import "../trade/trade.css";
import { useBusy } from "../../ui/useBusy";

const money = (v: number | null) => (v === null ? "—" : formatMoney(v, SKINS_CURRENCY, { cents: true }));

function setKey(answer: unknown) {
  const a = (answer && typeof answer === "object" ? answer : {}) as { key?: unknown; hint?: unknown };
  skinsKeyStore.set({ key: { key: a.key === true, hint: typeof a.hint === "string" ? a.hint : null }, error: null });
}

// A key check the server did not answer is tried once more after this pause.
export const KEY_RETRY_MS = 3000;
const unanswered = (kind: string) => kind === "network" || kind === "timeout";

function KeyCard({ member }: { member: boolean }) {
  const state = useStore(skinsKeyStore, (s) => s.key);
  const [key, setDraft] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);
  const save = async () => {
    if (!key.trim() || busy) return;
    setBusy(true);
    setError(null);
    const attempt = () => invoke("skins_key_save", { key: key.trim() });
    try {
      let answer: unknown;
      try {
        answer = await attempt();
      } catch (first) {
        const e = normalizeError(first);
        if (!unanswered(e.kind)) throw first;
        setError(`Сервер не ответил: ${e.message}. Пробуем ещё раз`);
        await new Promise((r) => setTimeout(r, KEY_RETRY_MS));
        if (!live.current) return;
        answer = await attempt();
      }
      setKey(answer);
      setDraft("");
      setError(null);
      toast.success("API-ключ подключён");
    } catch (reason) {
      const e = normalizeError(reason);
      if (live.current) setError(unanswered(e.kind) ? `Сервер не ответил: ${e.message}` : e.message);
    } finally {
      if (live.current) setBusy(false);
    }
  };
  const forgetNow = async () => {
    try {
      setKey(await invoke("skins_key_forget"));
    } catch (reason) {
      toastFailure("Не получилось", reason);
    }
  };
  const [, runForget] = useBusy();
  const forget = () => runForget(() => forgetNow());
  if (!state) return <p className="muted">Проверяем ключ</p>;
  return (
    <section className="card pl-section" aria-label={`API-ключ ${SKINS_MARKET}`}>
      <h3>API-ключ {SKINS_MARKET}</h3>
      {state.key ? (
        <div className="row">
          <span className="grow">
            <b className="tone-success">API-ключ подключён</b>
            <span className="muted small"> · Ключ {state.hint || "скрыт"}</span>
          </span>
          {member ? (
            <span className="muted small">Ключ подключил владелец аккаунта, сам ключ вам не виден</span>
          ) : (
            <ConfirmButton className={buttonClass({ small: true })} confirm="Забыть ключ на сервере?" onConfirm={() => void forget()}>
              Забыть ключ
            </ConfirmButton>
          )}
        </div>
      ) : member ? (
        <p className="muted">Цены появятся, когда владелец аккаунта подключит API-ключ {SKINS_MARKET}</p>
      ) : (
        <>
          <p className="muted small">
            Поиск откроется после подключения ключа. Цены берутся на {SKINS_MARKET} через ваш API-ключ, поэтому у каждого продавца свой ключ и свои лимиты
            запросов
          </p>
          <div className="row">
            <input
              className="input grow"
              type="password"
              autoComplete="off"
              aria-label={`API-ключ ${SKINS_MARKET}`}
              placeholder={`API-ключ ${SKINS_MARKET}`}
              value={key}
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={(e) => e.key === "Enter" && void save()}
            />
            <Button variant="primary" disabled={busy || !key.trim()} onClick={() => void save()}>
              {busy ? "Проверяем ключ" : "Подключить"}
            </Button>
          </div>
          {error ? (
            <p className="error-text" role="alert">
              {error}
            </p>
          ) : null}
        </>
      )}
    </section>
  );
}

function QuoteCard({ quote, onRefresh, onClose }: { quote: Quote; onRefresh: () => void; onClose: () => void }) {
  return (
    <div className="sk-quote" aria-label={`Цена: ${quote.name}`} data-testid="skins-quote">
      <h4>{quote.name}</h4>
      <div className="sk-grid">
        <div>
          <span className="muted small">Купить сейчас</span>
          <b>{money(quote.buyNow)}</b>
          <span className="muted small">
            {quote.buyNow !== null && quote.offers ? `Самое дешёвое из ${offersWord(quote.offers)}` : "Сейчас никто не продаёт"}
          </span>
        </div>
        <div>
          <span className="muted small">Быстрая продажа · по заявке</span>
          <b>{money(quote.quickSale)}</b>
          <span className="muted small">
            {quote.quickSale !== null
              ? `Столько платит самая дорогая заявка на покупку, по этой цене ждут ${quote.orders ?? 1} шт.`
              : "Заявок на покупку сейчас нет"}
          </span>
        </div>
        <div>
          <span className="muted small">Средняя цена продаж</span>
          <b>{money(quote.average)}</b>
          <span className="muted small">
            {quote.average !== null ? `${salesText(quote)}${quote.median !== null ? `, медиана ${money(quote.median)}` : ""}` : "Продаж давно не было"}
          </span>
        </div>
      </div>
      <p className="small">
        {quote.lastSale !== null ? `Последняя продажа: ${money(quote.lastSale)}` : null}
        {quote.lastSale !== null && quote.spread !== null ? " · " : null}
        {quote.spread !== null ? `Разброс: ${formatPercent(quote.spread, { digits: 1 })}` : null}
      </p>
      {quote.listings.length ? (
        <div className="sk-offers">
          {quote.listings.slice(0, 8).map((l, i) => (
            <span key={i} className="chip">
              {l.count} шт. по {money(l.price)}
            </span>
          ))}
        </div>
      ) : null}
      <div className="row">
        <Button small onClick={() => openOnceWith(`skins:${quote.name}`, () => invoke("skins_open", { name: quote.name }))}>
          Открыть на {SKINS_MARKET}
        </Button>
        <Button small variant="ghost" onClick={onRefresh}>
          Обновить
        </Button>
        <Button small variant="ghost" onClick={onClose}>
          Закрыть
        </Button>
      </div>
    </div>
  );
}

function PriceSearch() {
  const [query, setQuery] = useState("");
  const [answer, setAnswer] = useState<SearchAnswer | null>(null);
  const [busy, setBusy] = useState(false);
  const [quote, setQuote] = useState<Quote | null>(null);
  const search = async () => {
    if (!query.trim()) return;
    setBusy(true);
    try {
      setAnswer(searchAnswer(await invoke("skins_search", { query: query.trim() }), query));
      setQuote(null);
    } catch (reason) {
      toastFailure("Поиск не удался", reason);
    } finally {
      setBusy(false);
    }
  };
  const open = async (name: string) => {
    try {
      setQuote(quoteOf(await invoke("skins_quote", { name }), name));
    } catch (reason) {
      toastFailure("Цена не загрузилась", reason);
    }
  };
  return (
    <section className="card pl-section" aria-label="Цена скина">
      <h3>Цена скина</h3>
      <Field group label="Название скина" hint="Название скина по-русски или по-английски: калаш красная линия, awp asiimov, керамбит градиент…">
        <div className="row">
          <input
            className="input grow"
            type="search"
            aria-label="Название скина"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && void search()}
          />
          <Button variant="primary" disabled={busy || !query.trim()} onClick={() => void search()}>
            Найти
          </Button>
          {query ? (
            <Button
              variant="ghost"
              onClick={() => {
                setQuery("");
                setAnswer(null);
                setQuote(null);
              }}
            >
              Очистить поиск
            </Button>
          ) : null}
        </div>
      </Field>
      {quote ? <QuoteCard quote={quote} onRefresh={() => void open(quote.name)} onClose={() => setQuote(null)} /> : null}
      {answer ? (
        answer.results.length ? (
          <>
            {answer.exact ? (
              <h4>Результаты поиска</h4>
            ) : (
              <>
                <h4>Похожие</h4>
                <p className="muted small">Точных совпадений нет, вот похожие</p>
              </>
            )}
            <ul className="sk-results">
              {answer.results.slice(0, 30).map((r) => (
                <li key={r.name}>
                  <span className="grow ellipsis">{r.name}</span>
                  <span className="muted small">
                    {[r.price !== null ? `от ${money(r.price)}` : null, r.offers !== null ? offersWord(r.offers) : null].filter(Boolean).join(" · ")}
                  </span>
                  <Button small aria-label={`Открыть ${r.name}`} onClick={() => void open(r.name)}>
                    Открыть
                  </Button>
                </li>
              ))}
            </ul>
          </>
        ) : (
          <p className="muted">Ничего не нашлось. Попробуйте короче, например «красная линия» или «asiimov»</p>
        )
      ) : null}
    </section>
  );
}

const PAGE = 20;

function InventoryValue() {
  const [link, setLink] = useState("");
  const [busy, setBusy] = useState(false);
  const [value, setValue] = useState<Valuation | null>(null);
  const [shown, setShown] = useState(PAGE);
  const [missingOpen, setMissingOpen] = useState(false);
  const run = async () => {
    if (!link.trim() || busy) return;
    setBusy(true);
    try {
      setValue(valuationOf(await invoke("skins_inventory", { link: link.trim() })));
      setShown(PAGE);
    } catch (reason) {
      toastFailure("Инвентарь не оценён", reason);
    } finally {
      setBusy(false);
    }
  };
  const missingCount = value ? value.missing.reduce((n, m) => n + m.count, 0) : 0;
  return (
    <section className="card pl-section" aria-label="Оценка инвентаря">
      <h3>Оценка инвентаря</h3>
      <Field group label="Ссылка на Steam" hint="Ссылка на профиль, инвентарь или обмен Steam">
        <div className="row">
          <input
            className="input grow"
            aria-label="Ссылка на Steam"
            value={link}
            onChange={(e) => setLink(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && void run()}
          />
          <Button variant="primary" disabled={busy || !link.trim()} onClick={() => void run()}>
            {busy ? "Оцениваем…" : "Оценить"}
          </Button>
        </div>
      </Field>
      {value ? (
        value.items.length || value.missing.length ? (
          <div className="sk-value" data-testid="skins-valuation">
            <p>
              {value.name ? <b>{value.name} · </b> : null}
              Предметов: {value.count}
            </p>
            <div className="sk-total">{money(value.total)}</div>
            <p className="muted small">
              По самой низкой цене на {SKINS_MARKET}
              {value.updatedAt ? ` · цены на ${dateTime(toDate(value.updatedAt))}` : ""}
            </p>
            <ul className="sk-results">
              {value.items.slice(0, shown).map((i) => (
                <li key={i.name}>
                  <span className="grow ellipsis">{i.title}</span>
                  <span className="muted small">{i.count > 1 ? `${i.count} × ${money(i.price)}` : money(i.price)}</span>
                  <b>{money((i.price ?? 0) * i.count)}</b>
                </li>
              ))}
            </ul>
            {value.items.length > shown ? (
              <Button variant="link" onClick={() => setShown(shown + PAGE)}>
                Показать ещё {Math.min(PAGE, value.items.length - shown)}
              </Button>
            ) : null}
            {missingCount ? (
              <div className="muted small">
                Без цены: {missingCount}. В сумму они не входят{" "}
                <Button variant="link" onClick={() => setMissingOpen(!missingOpen)}>
                  {missingOpen ? "Скрыть" : "Показать"}
                </Button>
                {missingOpen ? (
                  <ul className="sk-results">
                    {value.missing.map((m) => (
                      <li key={m.name}>
                        <span className="grow ellipsis">{m.title}</span>
                        <span>× {m.count}</span>
                      </li>
                    ))}
                  </ul>
                ) : null}
              </div>
            ) : null}
          </div>
        ) : (
          <p className="muted">В инвентаре нет предметов CS2, которые продаются на {SKINS_MARKET}</p>
        )
      ) : null}
    </section>
  );
}

export function SkinsSections() {
  const member = useMember();
  const key = useStore(skinsKeyStore, (s) => s.key);
  return (
    <>
      <KeyCard member={member} />
      {key?.key ? (
        <>
          <PriceSearch />
          <InventoryValue />
        </>
      ) : null}
    </>
  );
}
