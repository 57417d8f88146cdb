// The automations a lot can be bound to from its editor: Telegram delivery, rentals and
// Steam account sales.
import { useEffect, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { formatMoney } from "../../lib/format";
import { useStore } from "../../lib/store";
import { settingsStore } from "../../stores/settings";
import { lots as lotsStore } from "../store";
import { UploadDialog, type UploadTarget } from "../../plugins/steam/UploadDialog";
import { nav } from "../../stores/nav";
import { lookupIn, renderLine } from "../../lib/template";
import { rentProducts, useCache, useStatusView } from "../../plugins/stores";
import { productText, type ProductReading } from "../../plugins/telegram/product";
import type { TelegramStatus } from "../../plugins/telegram/types";
import { rentMargin, type SteamFill } from "./model";
import type { RentProduct, RentQuote } from "../../plugins/rent/types";
import { Button } from "../../ui/Button";
import { NumberInput } from "../../ui/NumberField";

export function TelegramPanel({ reading, pluginOn, onSet }: { reading: ProductReading; pluginOn: boolean; onSet: (name: string, value: string) => void }) {
  const status = useStatusView("telegram").view as TelegramStatus | null;
  const missing = [
    !status?.wallet ? "подключить TON-кошелёк" : null,
    !status?.fragment ? "войти в Fragment" : null,
    !pluginOn ? "включить автовыдачу" : null,
  ].filter(Boolean);
  return (
    <section className="editor-section plugin" data-testid="telegram-panel">
      <h3>Автовыдача Telegram Premium и звёзд</h3>
      <p className="muted small">После оплаты лаунчер сам купит товар на Fragment и отправит на ник покупателя</p>
      <p>
        Что продаёт этот лот: <strong>{reading.product ? productText(reading.product) : "Товар не выбран"}</strong>
      </p>
      {reading.have.map((h) => (
        <p key={h.label} className="small">
          {h.label}: {h.value}
        </p>
      ))}
      {reading.needs.map((n) => (
        <div key={n.name} className="need">
          <span>
            {n.label}: нужно «{n.needed}»
          </span>
          <Button small onClick={() => onSet(n.name, n.value)}>
            Подставить
          </Button>
        </div>
      ))}
      {reading.product ? (
        <p className="muted small">
          {missing.length
            ? `После сохранения лот привяжется к автовыдаче. Чтобы она заработала, осталось ${missing.join(", ")}.`
            : "После сохранения лот привяжется к автовыдаче, всё готово к продажам."}{" "}
          <button type="button" className="link" onClick={() => nav.open("telegram")}>
            Открыть плагин Telegram
          </button>
        </p>
      ) : null}
    </section>
  );
}

export type { RentProduct } from "../../plugins/rent/types";
export interface RentChoice {
  productId: number | null;
  product?: string;
  hours: number;
}

export function RentPanel({
  choice,
  setChoice,
  price,
  payCurrency,
  missing,
  onFill,
}: {
  choice: RentChoice;
  setChoice: (c: RentChoice) => void;
  price: number | null;
  payCurrency: string;
  missing: string[];
  onFill: (product: RentProduct) => void;
}) {
  const products = useCache(rentProducts).data ?? [];
  const [quote, setQuote] = useState<RentQuote | null>(null);
  const rentView = useStatusView("rent").view;
  const noKey = !!rentView && !rentView.key;
  useEffect(() => {
    if (!choice.productId) {
      setQuote(null);
      return;
    }
    let live = true;
    invoke("rent_price", { productId: choice.productId, hours: choice.hours })
      .then((q) => live && setQuote(q))
      .catch(() => live && setQuote(null));
    return () => {
      live = false;
    };
  }, [choice.productId, choice.hours]);
  const product = products.find((p) => p.id === choice.productId) ?? null;
  const margin = rentMargin(price, quote, payCurrency);
  const sign = payCurrency === "USD" ? "$" : "₽";
  return (
    <section className="editor-section plugin" data-testid="rent-panel">
      <h3>Аренда через DORade</h3>
      <p className="muted small">После оплаты сервер возьмёт аккаунт у DORade, выдаст его в чат и будет присылать коды Steam Guard</p>
      <div className="row">
        <label className="field">
          <span>Игра</span>
          <select
            className="input"
            aria-label="Игра аренды"
            value={choice.productId ?? ""}
            onChange={(e) => {
              const id = e.target.value ? Number(e.target.value) : null;
              setChoice({ ...choice, productId: id, product: products.find((p) => p.id === id)?.name ?? "" });
            }}
          >
            <option value="">Выбрать игру</option>
            {products.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>Часов</span>
          <NumberInput label="Часов аренды" integer min={1} max={720} value={choice.hours} onSave={(hours) => setChoice({ ...choice, hours })} />
        </label>
      </div>
      {!choice.productId ? <p className="muted small">Выберите игру, без этого лот не привяжется к аренде</p> : null}
      {quote ? (
        <p data-testid="rent-cost">
          DORade за {choice.hours} ч: {formatMoney(payCurrency === "USD" ? quote.totalUsd : quote.totalRub, sign)}
          {margin != null ? ` · Вам останется ${formatMoney(margin, sign)} с одной покупки` : ""}
        </p>
      ) : null}
      <p className="muted small">Купят несколько штук, и аренда будет на время × количество, одним аккаунтом</p>
      {noKey || missing.length ? (
        <p className="muted small">Чтобы аренда заработала, осталось {[...(noKey ? ["вставить API-ключ DORade"] : []), ...missing].join(", ")}.</p>
      ) : null}
      <Button small disabled={!product} onClick={() => product && onFill(product)}>
        Заполнить лот для аренды
      </Button>
    </section>
  );
}

// One delivery line from the plugin's template, filled the way the program fills it: a
// bracketed part only when all its values are there.
export function steamLine(template: string, a: { login: string; password: string; email: string; emailPassword: string }): string {
  return renderLine(template, lookupIn({ логин: a.login, пароль: a.password, почта: a.email, пароль_почты: a.emailPassword }));
}

// The section the editor's lot lives in, as the upload dialog takes it.
function useUploadTarget(nodeId: number | null | undefined): UploadTarget | null {
  const known = useStore(lotsStore.store, (s) => s.snapshot?.sections.find((x) => x.nodeId === nodeId) ?? null);
  const entry = useStore(
    settingsStore,
    (s) => ((s.settings?.steam as { sections?: UploadTarget[] } | undefined)?.sections ?? []).find((x) => x.nodeId === nodeId) ?? null,
  );
  if (!nodeId) return null;
  if (entry) return entry;
  return known && known.game ? { nodeId, gameId: known.gameId ?? 0, game: known.game, name: known.name } : null;
}

export function SteamPanel({
  nodeId,
  template,
  onAdd,
  fill,
  onFill,
}: {
  nodeId?: number | null;
  template: string;
  onAdd: (line: string) => void;
  fill: SteamFill | null;
  onFill: (fill: SteamFill) => void;
}) {
  const [a, setA] = useState({ login: "", password: "", email: "", emailPassword: "" });
  const [uploading, setUploading] = useState(false);
  const target = useUploadTarget(nodeId);
  const input = (key: keyof typeof a, label: string) => (
    <label className="field">
      <span>{label}</span>
      <input
        className="input"
        aria-label={label}
        type={key === "password" || key === "emailPassword" ? "password" : "text"}
        value={a[key]}
        onChange={(e) => setA({ ...a, [key]: e.target.value })}
      />
    </label>
  );
  return (
    <section className="editor-section plugin" data-testid="steam-panel">
      <h3>Продажа Steam-аккаунтов</h3>
      <div className="row">
        {input("login", "Логин")}
        {input("password", "Пароль")}
        {input("email", "Почта")}
        {input("emailPassword", "Пароль от почты")}
      </div>
      <div className="row">
        <Button
          small
          disabled={!a.login || !a.password}
          onClick={() => {
            onAdd(steamLine(template, a));
            setA({ login: "", password: "", email: "", emailPassword: "" });
          }}
        >
          Добавить в автовыдачу
        </Button>
        {fill ? (
          <Button small onClick={() => onFill(fill)}>
            {fill.label}
          </Button>
        ) : null}
        <Button small onClick={() => setUploading(true)}>
          Много аккаунтов из файла
        </Button>
      </div>
      {uploading ? <UploadDialog section={target} onClose={() => setUploading(false)} /> : null}
      <p className="muted small">
        Пачками можно продавать только аккаунты, которые вы зарегистрировали сами (п. 2.2.7). В автовыдаче только данные для входа, советы покупателю идут в
        сообщение после оплаты (п. 2.1.7).
      </p>
    </section>
  );
}
