// "Автодемпинг": the seller's lots with their bounds and the server's state, the dialog of
// one lot with the check against the showcase, and the friends and targets lists.
import { useState } from "react";
import { invoke, normalizeError } from "../../ipc/invoke";
import type { DumpCheck } from "../../lib/types";
import { formatMoney, formatNumber } from "../../lib/format";
import { settingsStore, withdrawFeePercent } from "../../stores/settings";
import { useStore } from "../../lib/store";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { EmptyState } from "../../ui/EmptyState";
import { Switch } from "../../ui/Switch";
import { Toggle } from "../../ui/Toggle";
import { toast } from "../../ui/toast";
import { NumberField, TextLine, loadMyLots, saveSection, useMyLots, useSection, useStatus, type MyLot } from "./parts";
import { DUMP_INTERVALS, afterFee, breakEven, dumpBoundsValid, namesText, newDumpLot, parseNames, storedDumpLot, type DumpLot } from "./rules";
import { Button } from "../../ui/Button";
import { Notice } from "../../ui/Notice";

interface Dump {
  lots?: DumpLot[];
  friends?: string[];
  targets?: string[];
  currency?: string;
  [key: string]: unknown;
}
export type { DumpCheck } from "../../lib/types";

export const BOUNDS_FIRST = "Сначала задайте минимум и максимум и сохраните";

const n = (value: number) => formatNumber(value);

// The lines a check gives the seller; amounts are in the lot's currency.
export function checkLines(check: DumpCheck, currency: string | null | undefined): string[] {
  const out = [check.note];
  const money = (value: number) => formatMoney(value, currency || "₽");
  if (check.receive != null) {
    out.push(
      `После комиссии Zuvelo вы получите ≈ ${money(check.receive)} за штуку${check.receiveMin != null ? `, на минимуме ≈ ${money(check.receiveMin)}` : ""}`,
    );
  }
  if (check.markup != null && check.markup > 1.0005) {
    out.push(`Покупатель видит цену на ${formatNumber((check.markup - 1) * 100, 1)}% выше вашей: это комиссия Zuvelo в этом разделе`);
  }
  return out.filter(Boolean);
}

function saveLot(lot: DumpLot) {
  const stored = storedDumpLot(lot);
  return saveSection<Dump>("dump", (d) => {
    const lots = (d.lots ?? []).slice();
    const at = lots.findIndex((l) => l.lotId === stored.lotId);
    if (at >= 0) lots[at] = stored;
    else lots.push(stored);
    return { ...d, lots };
  });
}

function LotDialog({ initial, inProfile, currency, onClose }: { initial: DumpLot; inProfile: boolean; currency: string | null; onClose: () => void }) {
  const [lot, setLot] = useState(initial);
  const [check, setCheck] = useState<DumpCheck | null>(null);
  const [checking, setChecking] = useState(false);
  const fee = withdrawFeePercent(useStore(settingsStore, (s) => s.settings));
  const set = (patch: Partial<DumpLot>) => setLot((l) => ({ ...l, ...patch }));
  const even = breakEven(lot.min, lot.cost, fee);
  const bool = (key: keyof DumpLot, title: string, text: string) => (
    <Toggle label={title} hint={text} checked={lot[key] === true} onChange={(v) => set({ [key]: v } as Partial<DumpLot>)} />
  );

  const runCheck = async () => {
    setChecking(true);
    try {
      setCheck(await invoke("dump_check", { lot }));
    } catch (reason) {
      toast.error("Проверка не удалась", normalizeError(reason).message || undefined);
    } finally {
      setChecking(false);
    }
  };

  return (
    <Dialog
      wide
      title="Демпинг лота"
      subtitle={lot.title}
      onClose={onClose}
      footer={
        <>
          <ConfirmButton
            confirm="Убрать?"
            onConfirm={() => {
              void saveSection<Dump>("dump", (d) => ({ ...d, lots: (d.lots ?? []).filter((l) => l.lotId !== lot.lotId) }));
              onClose();
            }}
          >
            Убрать из демпинга
          </ConfirmButton>
          <span className="grow" />
          <Button disabled={checking} onClick={() => void runCheck()}>
            Проверить
          </Button>
          <Button
            variant="primary"
            onClick={() => {
              void saveLot(lot).then((ok) => ok && toast.success("Настройки лота сохранены"));
              onClose();
            }}
          >
            Сохранить
          </Button>
        </>
      }
    >
      {!inProfile && <Notice>Лота сейчас нет в профиле</Notice>}
      <div className="grid-2 auto-form">
        <NumberField
          label="Минимум"
          value={lot.min}
          onSave={(min) => set({ min })}
          hint={
            <span className="hint">{lot.min > 0 && fee > 0 ? `Ниже не опустится, после вывода ${n(afterFee(lot.min, fee))}` : "Ниже цена не опустится"}</span>
          }
        />
        <NumberField label="Максимум" value={lot.max} onSave={(max) => set({ max })} hint={<span className="hint">Выше цена не поднимется</span>} />
        <NumberField
          label="Себестоимость"
          value={lot.cost}
          onSave={(cost) => set({ cost })}
          hint={<span className="hint">Чтобы предупредить об убытке, можно оставить 0</span>}
        />
        <NumberField label="Шаг" value={lot.step} onSave={(step) => set({ step })} hint={<span className="hint">Насколько дешевле конкурента</span>} />
        <NumberField
          label="Кратность"
          value={lot.round}
          onSave={(round) => set({ round })}
          hint={<span className="hint">Округлять вниз, 0 без округления</span>}
        />
        <div className="field">
          <label htmlFor="dump-interval">Проверять</label>
          <select id="dump-interval" className="input" value={lot.intervalSecs} onChange={(e) => set({ intervalSecs: Number(e.target.value) })}>
            {DUMP_INTERVALS.map(([secs, label]) => (
              <option key={secs} value={secs}>
                {label}
              </option>
            ))}
          </select>
          <span className="hint">Чаще раза в минуту нельзя</span>
        </div>
      </div>
      {even != null && (
        <p className="hint bad" role="alert">
          Минимум ниже безубыточной цены. С комиссией вывода {n(fee)}% без убытка получится от {n(even)}
        </p>
      )}
      {lot.min > 0 && lot.max > 0 && lot.max < lot.min && <p className="hint bad">Максимум меньше минимума: лот сохранится выключенным</p>}
      {check && (
        <div className="card dump-check" role="status" aria-label="Результат проверки">
          {checkLines(check, currency).map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      )}
      <div className="auto-form">
        <TextLine label="Ключевые слова" value={lot.keywords} placeholder="ключ + steam | гифт + steam" onSave={(keywords) => set({ keywords })} />
        <p className="hint">+ значит оба слова, | значит любое. Пусто значит все лоты раздела</p>
        <div className="field">
          <label htmlFor="dump-stars">Рейтинг конкурентов</label>
          <select id="dump-stars" className="input" value={lot.minStars} onChange={(e) => set({ minStars: Number(e.target.value) })}>
            <option value={1}>Любой</option>
            {[2, 3, 4, 5].map((s) => (
              <option key={s} value={s}>
                От {s} ★
              </option>
            ))}
          </select>
          <span className="hint">Ниже не учитываем</span>
        </div>
      </div>
      {bool("ignoreOffline", "Не учитывать офлайн", "Продавцов, которых сейчас нет на сайте")}
      {bool("ignoreNoReviews", "Не учитывать без отзывов", "Новички часто ставят случайные цены")}
      {bool("ignoreBelowMin", "Пропускать тех, кто дешевле минимума", "Встать перед ближайшим, кого можно обойти, а не упираться в минимум")}
      {bool("raiseToMax", "Поднимать до максимума без конкурентов", "Осторожно: Zuvelo запрещает поднимать цену во время переговоров с покупателем")}
      {bool("ignoreFriends", "Не перебивать друзей", "Продавцы из списка друзей ниже")}
      {bool("onlyTargets", "Только против выбранных продавцов", "Цена меняется только из-за продавцов из вашего списка")}
    </Dialog>
  );
}

export function DumpSection() {
  const dump = useSection<Dump>("dump");
  const { lots, loading, error } = useMyLots();
  const status = useStatus<DumpCheck[]>("dump");
  const [open, setOpen] = useState<{ lot: DumpLot; inProfile: boolean; currency: string | null } | null>(null);
  const configured = dump.lots ?? [];
  const byId = new Map(configured.map((l) => [l.lotId, l]));
  const gone = configured.filter((l) => lots && !lots.some((m) => m.id === l.lotId));
  const stateOf = (id: number) => (Array.isArray(status) ? status.find((s) => s.lotId === id) : undefined);

  const toggle = (lot: DumpLot, enabled: boolean) => {
    if (enabled && !dumpBoundsValid(lot)) {
      toast.warning(BOUNDS_FIRST);
      return;
    }
    void saveLot({ ...lot, enabled });
  };

  const row = (lot: DumpLot | undefined, mine: MyLot | null, fallback: DumpLot) => {
    const settingsLot = lot ?? fallback;
    const state = stateOf(settingsLot.lotId);
    return (
      <li key={settingsLot.lotId} className="lot-row">
        <div className="grow">
          <div className="setting-title">{(mine?.title ?? settingsLot.title) || "Без названия"}</div>
          <div className="muted small">
            {mine ? (mine.section ?? mine.nodeName ?? "") : "Нет в профиле"}
            {mine && (mine.price != null ? ` · на витрине ${formatMoney(mine.price, mine.currency)}` : " · Нет на витрине")}
            {lot && dumpBoundsValid(lot) ? ` · от ${n(lot.min)} до ${n(lot.max)}` : ""}
          </div>
          {state?.note && <div className="small">{state.note}</div>}
        </div>
        <Button small onClick={() => setOpen({ lot: settingsLot, inProfile: !!mine, currency: mine?.currency || dump.currency || null })}>
          Настроить
        </Button>
        <Switch
          label={`Демпинг: ${(mine?.title ?? settingsLot.title) || "Без названия"}`}
          checked={lot?.enabled === true}
          onChange={(v) => toggle(settingsLot, v)}
        />
      </li>
    );
  };

  return (
    <div className="settings-panel">
      <header className="panel-head row spread">
        <div>
          <h2>Автодемпинг</h2>
          <p className="muted">Держит цену чуть ниже конкурентов, но не ниже вашего минимума</p>
        </div>
        <Button small disabled={loading} onClick={() => void loadMyLots()}>
          Обновить лоты
        </Button>
      </header>
      {error !== null && <Notice>Не удалось получить лоты</Notice>}
      <section className="card settings-card">
        {lots && lots.length === 0 && gone.length === 0 ? (
          <EmptyState
            title="Активных лотов нет"
            text="Автодемпинг работает с лотами, которые видны в вашем профиле Zuvelo. Создайте лот на странице «Лоты», и он появится здесь."
          />
        ) : (
          <ul className="plain-list" aria-label="Лоты автодемпинга">
            {(lots ?? []).map((m) => row(byId.get(m.id), m, newDumpLot(m, dump.currency || m.currency)))}
            {gone.map((l) => row(l, null, l))}
          </ul>
        )}
      </section>
      <section className="card settings-card">
        <h3>Списки продавцов</h3>
        <TextLine
          label="Друзья"
          placeholder="Ники через запятую"
          value={namesText(dump.friends)}
          onSave={(text) => void saveSection<Dump>("dump", (d) => ({ ...d, friends: parseNames(text) }))}
        />
        <p className="hint">Их цены не перебиваем, если у лота включено</p>
        <TextLine
          label="Цели"
          placeholder="Ники через запятую"
          value={namesText(dump.targets)}
          onSave={(text) => void saveSection<Dump>("dump", (d) => ({ ...d, targets: parseNames(text) }))}
        />
        <p className="hint">Перебиваем только их, если у лота включено</p>
        <p className="muted small note">
          Цены указываются такими, какими их видит покупатель на витрине Zuvelo, комиссию приложение учитывает само. Минимум и максимум обязательны: за лоты с
          заведомо невалидной ценой Zuvelo блокирует аккаунт (правило 2.1.5). Свои лоты приложение конкурентами не считает.
        </p>
      </section>
      {open && <LotDialog initial={open.lot} inProfile={open.inProfile} currency={open.currency} onClose={() => setOpen(null)} />}
    </div>
  );
}
