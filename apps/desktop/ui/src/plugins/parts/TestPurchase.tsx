// "Купить для проверки": a real purchase from the supplier's balance outside the
// marketplace. The cheapest item is chosen at once, the cost is estimated, and the answer
// is shown twice: its structure without values (safe to send to support) and in full.
import { useEffect, useState } from "react";
import { normalizeError } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { NumberInput } from "../../ui/NumberField";
import { Notice } from "../../ui/Notice";

export interface CatalogItem {
  id: number;
  name: string;
  price: number;
  stock?: number | null;
  // Priced per unit (a top-up by the dollar) rather than per piece.
  perUnit?: boolean;
  // What some catalogues also tell: the item's group, its region and its ready texts.
  group?: string | null;
  country?: string | null;
  currency?: string | null;
  description?: string | null;
  descriptionEn?: string | null;
  instruction?: string | null;
}

// The answer with every value replaced by its type: what support needs to set up the
// delivery, with no code or key in it.
export function structureOf(value: unknown): unknown {
  if (Array.isArray(value)) return value.length ? [structureOf(value[0])] : [];
  if (value && typeof value === "object") return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, structureOf(v)]));
  if (value === null) return "null";
  return typeof value;
}

export function cheapest(items: CatalogItem[]): CatalogItem | null {
  let best: CatalogItem | null = null;
  for (const item of items) if (item.stock !== 0 && (!best || item.price < best.price)) best = item;
  return best;
}

// A code the answer carries, under the usual names.
export function foundCode(answer: unknown): string | null {
  const rec = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  for (const key of ["code", "codes", "key", "data"]) {
    const v = rec[key];
    if (typeof v === "string" && v.trim()) return v;
    if (Array.isArray(v) && v.length && v.every((x) => typeof x === "string")) return v.join("\n");
  }
  return null;
}

export function TestPurchase({
  loadCatalog,
  balance,
  currency,
  buy,
  withLogin,
  noCode,
  onClose,
}: {
  loadCatalog: () => Promise<CatalogItem[]>;
  balance: number | null;
  currency: string;
  buy: (item: CatalogItem, quantity: number, login: string) => Promise<unknown>;
  withLogin?: boolean;
  noCode: string;
  onClose: () => void;
}) {
  const [items, setItems] = useState<CatalogItem[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<number | null>(null);
  const [quantity, setQuantity] = useState(1);
  const [login, setLogin] = useState("");
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<{ value: unknown } | null>(null);

  useEffect(() => {
    let live = true;
    loadCatalog()
      .then((list) => {
        if (!live) return;
        setItems(list);
        setChosen(cheapest(list)?.id ?? null);
      })
      .catch((e) => live && setError(normalizeError(e).message));
    return () => {
      live = false;
    };
  }, [loadCatalog]);

  const item = items?.find((i) => i.id === chosen) ?? null;
  const cost = item ? item.price * (item.perUnit ? quantity : 1) : null;
  // Compared in cents: a price equal to the balance is bought.
  const short = cost !== null && balance !== null && Math.round(cost * 100) > Math.round(balance * 100);
  const ready = !!item && (!withLogin || !item.perUnit || login.trim() !== "") && quantity > 0 && !short;
  const purchase = async () => {
    // The purchase is real: a second press while it runs must not buy again.
    if (!item || busy) return;
    setBusy(true);
    setError(null);
    try {
      setAnswer({ value: await buy(item, quantity, login.trim()) });
    } catch (e) {
      const err = normalizeError(e);
      if (err.kind !== "cancelled") setError(err.message);
    } finally {
      setBusy(false);
    }
  };
  const code = answer ? foundCode(answer.value) : null;

  return (
    <Dialog title="Купить для проверки" subtitle="Настоящая покупка с баланса поставщика, без Zuvelo. Отменить её нельзя" onClose={onClose} wide>
      {answer ? (
        <div className="pl-test-result">
          <p className="tone-success">
            <b>Покупка прошла</b> · Деньги списаны с баланса поставщика
          </p>
          <p className={code ? "tone-success" : "tone-warning"}>{code ? "Плагин нашёл код" : noCode}</p>
          <h4>Структура ответа без значений</h4>
          <p className="muted small">В журнал плагина записана она же, можно прислать её</p>
          <pre className="pl-pre" data-selectable>
            {JSON.stringify(structureOf(answer.value), null, 2)}
          </pre>
          <h4>Полный ответ</h4>
          <p className="muted small">Здесь может быть сам код, никому его не пересылайте</p>
          <pre className="pl-pre" data-selectable>
            {JSON.stringify(answer.value, null, 2)}
          </pre>
        </div>
      ) : items === null && !error ? (
        <p className="muted">Загружаем каталог поставщика</p>
      ) : (
        <div className="pl-test-form">
          {items ? (
            <Field label="Что купить" hint="Самое дешёвое выбрано сразу">
              <select className="input" value={chosen ?? ""} onChange={(e) => setChosen(Number(e.target.value))}>
                {items.map((i) => (
                  <option key={i.id} value={i.id}>
                    {i.name} · {formatMoney(i.price, currency, { cents: true })}
                    {i.perUnit ? " за 1 $" : typeof i.stock === "number" ? `, в наличии ${i.stock}` : ""}
                  </option>
                ))}
              </select>
            </Field>
          ) : null}
          {withLogin && item?.perUnit ? (
            <>
              <Field label="Логин Steam" hint="Имя для входа, а не ник">
                <input className="input" value={login} onChange={(e) => setLogin(e.target.value)} />
              </Field>
              <Field label="Сумма" hint="В долларах">
                <NumberInput label="Сумма" min={1} value={quantity} onSave={setQuantity} />
              </Field>
            </>
          ) : null}
          {cost !== null ? (
            <p className="muted">
              Спишется около {formatMoney(cost, currency, { cents: true })}
              {balance !== null ? ` · на балансе ${formatMoney(balance, currency, { cents: true })}` : ""}
            </p>
          ) : null}
          {short ? (
            <Notice alert>
              На балансе поставщика не хватает {formatMoney(cost! - balance!, currency, { cents: true })}. Пополните баланс или выберите товар дешевле
            </Notice>
          ) : null}
          {error ? <p className="error-text">{error}</p> : null}
          <div className="row end">
            <Button variant="primary" disabled={!ready || busy} onClick={() => void purchase()}>
              {cost !== null ? `Купить за ${formatMoney(cost, currency, { cents: true })}` : "Купить"}
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}

// A supplier's catalogue as a list, whatever it is wrapped in: [{id, name, price, ...}] or
// {items|services|products: [...]}.
export function catalogItems(answer: unknown): CatalogItem[] {
  const rec = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as Record<string, unknown>) : null;
  const list = Array.isArray(answer) ? answer : (rec?.items ?? rec?.services ?? rec?.products);
  if (!Array.isArray(list)) return [];
  const out: CatalogItem[] = [];
  for (const raw of list) {
    if (!raw || typeof raw !== "object") continue;
    const r = raw as Record<string, unknown>;
    const id = r.id ?? r.serviceId ?? r.productId;
    const price = Number(r.price);
    if (typeof id !== "number" || !Number.isFinite(price)) continue;
    const stock = typeof r.stock === "number" ? r.stock : typeof r.available === "number" ? r.available : null;
    const item: CatalogItem = { id, name: String(r.name ?? r.title ?? `#${id}`), price, stock, perUnit: r.kind === "login" };
    const texts: [keyof CatalogItem, string[]][] = [
      ["group", ["group", "category"]],
      ["country", ["country", "region"]],
      ["currency", ["currency"]],
      ["description", ["description", "descriptionRu"]],
      ["descriptionEn", ["descriptionEn"]],
      ["instruction", ["instruction", "how"]],
    ];
    for (const [field, keys] of texts) {
      const found = keys.map((k) => r[k]).find((v) => typeof v === "string" && v.trim());
      if (typeof found === "string") Object.assign(item, { [field]: found });
    }
    out.push(item);
  }
  return out;
}
