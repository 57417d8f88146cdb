// Binding one of the seller's rental lots to a DORade game and term.
import { useEffect, useState } from "react";
import { useStore } from "../../lib/store";
import { loadMyLots, myLotsStore, useMyLots } from "../../settings/automation/parts";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { LotSelect } from "../../ui/LotSelect";
import { NumberInput } from "../../ui/NumberField";
import { toast } from "../../ui/toast";
import { foldText } from "../registry";
import { guessItem } from "../parts/LotBinding";
import { rentProducts, useCache } from "../stores";
import "./rent.css";
import { bindingHours, hoursText, recs, RENT_TITLE, rentLots, titlePeriod } from "./model";
import { saveRent } from "./save";

export function BindingDialog({ lotId, onClose }: { lotId?: number | null; onClose: () => void }) {
  const mine = useMyLots();
  const settings = useStore(settingsStore, (s) => s.settings);
  const products = useCache(rentProducts);
  const bound = rentLots(settings);
  const [chosen, setChosen] = useState<number | null>(lotId ?? null);
  const [query, setQuery] = useState("");
  const [productId, setProductId] = useState<number | null>(null);
  const [hours, setHours] = useState(3);
  const [busy, setBusy] = useState(false);
  const list = products.data ?? [];
  // Lots made or renamed since the list was read show up: the dialog reads them afresh.
  useEffect(() => {
    if (!myLotsStore.get().loading) void loadMyLots();
  }, []);
  const lots = (mine.lots ?? []).filter(
    (l) => RENT_TITLE.test(l.title) || RENT_TITLE.test(`${l.section ?? ""} ${l.nodeName ?? ""}`) || bound.some((b) => b.lotId === l.id),
  );
  const lot = lots.find((l) => l.id === chosen) ?? null;
  const found = list.filter((p) => foldText(p.name).includes(foldText(query).trim()));
  const product = list.find((p) => p.id === productId) ?? null;

  // A chosen lot preselects the game its title names and the hours the binding had.
  useEffect(() => {
    if (!lot) return;
    const was = bound.find((b) => b.lotId === lot.id);
    const guess = guessItem(lot.title, list.map((p) => ({ id: p.id, name: p.name })) as never);
    setProductId(typeof was?.productId === "number" ? was.productId : ((guess as { id: number } | null)?.id ?? null));
    const named = titlePeriod(lot.title);
    if (typeof was?.hours === "number") setHours(was.hours);
    else if (named && named <= 720) setHours(named);
  }, [lot?.id, list.length]); // eslint-disable-line react-hooks/exhaustive-deps -- the guess is made when another lot is chosen or the catalogue arrives, not over the seller's choice

  const bind = async () => {
    if (!lot || !product) return;
    setBusy(true);
    const entry = { lotId: lot.id, nodeId: lot.nodeId, title: lot.title, productId: product.id, product: product.name, hours: bindingHours(hours) };
    const ok = await saveRent((section) => ({ lots: [...recs(section.lots).filter((l) => l.lotId !== lot.id), entry] }));
    setBusy(false);
    if (ok) {
      toast.success(`Привязано лотов: ${rentLots(settingsStore.get().settings).length}`);
      onClose();
    }
  };
  const missingGame = lot && product && !foldText(lot.title).includes(foldText(product.name).trim());
  // The settings check keeps the period the title names.
  const named = lot ? titlePeriod(lot.title) : null;
  const overridden = named !== null && named <= 720 && named !== bindingHours(hours) ? named : null;

  return (
    <Dialog title="Привязать лот к аренде" subtitle="Оплата этого лота запустит аренду игры у DORade" onClose={onClose} wide>
      {mine.lots === null ? (
        <p className="muted">{mine.error ? `Лоты не загрузились: ${mine.error}` : "Загружаем ваши лоты"}</p>
      ) : !lots.length ? (
        <p className="muted" data-testid="rent-bind-empty">
          В разделах аренды у вас пока нет лотов. Создайте их кнопкой «Создать лоты» или выставьте лот на Zuvelo и откройте окно снова
        </p>
      ) : (
        <Field label="Лот">
          <LotSelect className="rent-select" label="Лот" lots={lots} value={chosen} onChange={setChosen} />
        </Field>
      )}
      <Field label="Найти игру в каталоге DORade">
        <input className="input" type="search" placeholder="Поиск игры" value={query} onChange={(e) => setQuery(e.target.value)} />
      </Field>
      {products.error && !list.length ? (
        <p className="tone-warning small">
          Каталог DORade не загрузился{" "}
          <Button small onClick={() => void rentProducts.get(true)}>
            Обновить каталог
          </Button>
        </p>
      ) : products.loading && !list.length ? (
        <p className="muted">Загружаем каталог DORade</p>
      ) : found.length === 0 ? (
        <p className="muted">Такой игры у DORade нет</p>
      ) : (
        <ul className="pl-lots rent-games" aria-label="Игры DORade">
          {found.slice(0, 30).map((p) => (
            <li key={p.id} className={p.id === productId ? "row on" : "row"}>
              <span className="grow ellipsis">
                <b>{p.name}</b>
                <span className="muted small">
                  {" · "}
                  {p.availableAccounts ? `у DORade свободно ${p.availableAccounts}` : "у DORade все заняты, лоты включатся, когда освободятся"}
                </span>
              </span>
              <Button small variant={p.id === productId ? "primary" : "default"} onClick={() => setProductId(p.id)}>
                Выбрать
              </Button>
            </li>
          ))}
        </ul>
      )}
      <div className="row pl-bind">
        <Field className="rent-field" label="Часов аренды за штуку" hint={hoursText(bindingHours(hours))}>
          <NumberInput label="Часов аренды" integer min={1} max={720} value={hours} onSave={setHours} />
        </Field>
        <span className="grow">
          {missingGame ? <span className="small tone-warning pl-block">В названии лота нет «{product!.name}»</span> : null}
          {overridden ? <span className="small muted pl-block">В названии срок {hoursText(overridden)}: сохранится он</span> : null}
        </span>
        <Button variant="primary" disabled={!lot || !product || busy} onClick={() => void bind()}>
          Привязать
        </Button>
      </div>
    </Dialog>
  );
}
