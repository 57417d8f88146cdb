import { dateTime, formatNumber } from "../../lib/format";
import { NumberField } from "../../settings/automation/parts";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Field } from "../../ui/Field";
import { Toggle } from "../../ui/Toggle";
import { toastFailure } from "../../ui/toast";
import { BuyerTextField } from "../../ui/BuyerTextField";
import { rub } from "./rules";
import { giftsCall, giftsStore } from "./store";
import { useBusy } from "../../ui/useBusy";
import { num, readNfts, saveGifts, str, type Gift, type Nft, type Rec } from "./giftsData";
import { GiftImage } from "./GiftParts";

type Save = (change: Rec) => void;

export function GiftsAccount({
  member,
  g,
  view,
  balance,
  onSignIn,
}: {
  member: boolean;
  g: Rec;
  view: Rec | null;
  balance: { stars: number; at: number } | null;
  onSignIn: () => void;
}) {
  const signedIn = view?.signedIn === true;
  const forgetNow = async () => {
    try {
      const a = await giftsCall("gifts.forget");
      giftsStore.set({ view: a ?? { signedIn: false } });
    } catch (reason) {
      toastFailure("Аккаунт не отключён", reason);
    }
  };
  const [, runForget] = useBusy();
  const forget = () => runForget(() => forgetNow());
  return (
    <section className="card pl-section" aria-label="Аккаунт Telegram" data-testid="gifts-account">
      <h3>Аккаунт Telegram</h3>
      <p className="muted small">Обычный аккаунт Telegram со звёздами, лучше отдельный под продажи</p>
      {member ? null : signedIn ? (
        <div className="row">
          <span className="grow">
            <b>{str(view?.name) || "Аккаунт"}</b> {view?.username ? <span className="muted">@{str(view.username)}</span> : null}
          </span>
          <ConfirmButton className={buttonClass({ small: true })} confirm="Отключить аккаунт?" onConfirm={() => void forget()}>
            Отключить аккаунт
          </ConfirmButton>
        </div>
      ) : (
        <Button variant="primary" onClick={onSignIn}>
          {view?.pending === true ? "Продолжить вход" : "Подключить"}
        </Button>
      )}
      {signedIn ? (
        <p data-testid="gifts-balance">
          Баланс звёзд: <b>{balance ? formatNumber(balance.stars) : "—"}</b>{" "}
          <span className="muted small">{balance ? `обновлён ${dateTime(new Date(balance.at))}` : "загрузится при первой проверке"}</span>
          {balance && balance.stars < num(g.lowBalance, 500) ? (
            <span className="tone-warning small pl-block">
              Меньше порога {formatNumber(num(g.lowBalance, 500))}. Пополните звёзды в Telegram или через Fragment
            </span>
          ) : null}
        </p>
      ) : null}
    </section>
  );
}

export function GiftCatalogCard({ catalog, starRub, onPick }: { catalog: Gift[] | null; starRub: number; onPick: (gift: Gift) => void }) {
  return (
    <section className="card pl-section" aria-label="Подарки Telegram">
      <h3>Подарки Telegram</h3>
      <p className="muted small">
        Цена в рублях примерная: звезда на Fragment стоит около 1,25 ₽. Нажмите на подарок, чтобы привязать его к лоту или проверить ник получателя.
      </p>
      {catalog ? (
        <ul className="tg-gifts" data-testid="gifts-catalog">
          {catalog.map((x) => (
            <li key={x.id}>
              <button type="button" onClick={() => onPick(x)}>
                <GiftImage gift={x} size={56} />
                <b className="ellipsis">{x.name}</b>
                <span className="small">
                  {formatNumber(x.stars)} ★ · {rub(x.stars * starRub)}
                </span>
                {x.limited ? (
                  <span className="muted small">{x.soldOut ? "закончился" : x.remains != null ? `осталось ${formatNumber(x.remains)}` : "лимит"}</span>
                ) : null}
                {x.convert ? <span className="muted small">в звёзды {formatNumber(x.convert)}</span> : null}
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <p className="muted">Загружаем подарки…</p>
      )}
    </section>
  );
}

export function NftCard({ nfts, onNfts, onPick }: { nfts: Nft[] | null; onNfts: (nfts: Nft[]) => void; onPick: (nft: Nft) => void }) {
  return (
    <section className="card pl-section" aria-label="Мои NFT">
      <div className="row">
        <h3 className="grow">Мои NFT</h3>
        <Button
          small
          onClick={() =>
            void giftsCall("gifts.inventory", { fresh: true }).then(
              (a) => onNfts(readNfts(a)),
              (e) => toastFailure("NFT не загрузились", e),
            )
          }
        >
          Обновить
        </Button>
      </div>
      {nfts && nfts.length ? (
        <>
          <ul className="tg-gifts">
            {nfts.map((x) => (
              <li key={x.slug}>
                <button type="button" onClick={() => onPick(x)}>
                  <b className="ellipsis">{x.name}</b>
                  <span className="muted small">{x.transferStars ? `передача ${formatNumber(x.transferStars)} ★` : "передача бесплатно"}</span>
                </button>
              </li>
            ))}
          </ul>
          <p className="muted small">
            Нажмите на NFT, чтобы посчитать прибыль и выставить его на Zuvelo. После оплаты бот спросит у покупателя ник и передаст подарок. Комиссию за
            передачу Telegram спишет звёздами с аккаунта, она уже учтена в расчёте.
          </p>
        </>
      ) : (
        <p className="muted">На аккаунте нет NFT-подарков. Улучшенные подарки, которые можно передать, появятся здесь</p>
      )}
    </section>
  );
}

export function GiftLotsCard({ g, member }: { g: Rec; member: boolean }) {
  const lots = (Array.isArray(g.lots) ? g.lots : []) as Rec[];
  const boundNfts = (Array.isArray(g.nfts) ? g.nfts : []) as Rec[];
  return (
    <section className="card pl-section" aria-label="Лоты с подарками">
      <h3>Лоты с подарками</h3>
      {lots.length || boundNfts.length ? (
        <ul className="pl-lots">
          {lots.map((l) => (
            <li key={`l${String(l.lotId)}`} className="row">
              <span className="grow ellipsis">
                <b>Лот #{String(l.lotId)}</b> <span className="muted">{str(l.gift) || str(l.title)}</span>
              </span>
              {member ? null : (
                <ConfirmButton
                  className={buttonClass({ small: true })}
                  confirm="Отвязать?"
                  onConfirm={() =>
                    void saveGifts((x) => ({
                      lots: ((x.lots as Rec[]) ?? []).filter((y) => y.lotId !== l.lotId),
                      skippedLots: [...((x.skippedLots as number[]) ?? []), l.lotId as number],
                    }))
                  }
                >
                  Отвязать от подарков
                </ConfirmButton>
              )}
            </li>
          ))}
          {boundNfts.map((n) => (
            <li key={`n${String(n.lotId)}`} className="row">
              <span className="grow ellipsis">
                <b>{str(n.name)}</b>{" "}
                <span className="muted small">
                  передача {formatNumber(num(n.transferStars))} ★ · себестоимость {rub(num(n.cost))}
                </span>
              </span>
              {member ? null : (
                <ConfirmButton
                  className={buttonClass({ small: true })}
                  confirm="Отвязать?"
                  onConfirm={() => void saveGifts((x) => ({ nfts: ((x.nfts as Rec[]) ?? []).filter((y) => y.lotId !== n.lotId) }))}
                >
                  Отвязать NFT
                </ConfirmButton>
              )}
            </li>
          ))}
        </ul>
      ) : (
        <p className="muted">Создайте лот в разделе Telegram → Подарки, и он привяжется сам. Или нажмите на подарок выше</p>
      )}
      <p className="muted small">
        Лоты из раздела «Подарки» привязываются сами, если в названии есть подарок: мишка, роза, торт и так далее. Лоты «N звёзд подарком» из раздела «Звёзды»
        тоже: лаунчер подберёт подарок, который получатель обменяет ровно на N звёзд. Отвязанный вручную лот больше не трогается.
      </p>
    </section>
  );
}

export function GiftSettingsCard({ g, member, starRub, save }: { g: Rec; member: boolean; starRub: number; save: Save }) {
  const toggle = (label: string, hint: string, key: string, dflt: boolean) => (
    <Toggle
      look="plain"
      label={label}
      hint={hint}
      checked={g[key] === undefined ? dflt : g[key] === true}
      disabled={member}
      onChange={(v) => save({ [key]: v })}
    />
  );
  return (
    <section className="card pl-section" aria-label="Настройки подарков">
      <h3>Настройки</h3>
      <NumberField
        label="Курс звезды для расчётов, ₽"
        value={starRub}
        min={0.1}
        max={10}
        disabled={member}
        onSave={(v) => save({ starRub: v })}
        hint={<small className="hint">Сколько вам стоит одна звезда. По нему считаются себестоимость подарков и комиссия за передачу NFT</small>}
      />
      {toggle("Скрывать отправителя", "Получатель не увидит, с какого аккаунта пришёл подарок", "anonymous", false)}
      {toggle("Подтверждать ник у покупателя", "Перед отправкой бот покажет найденный аккаунт и подарит только после «да»", "confirmUsername", true)}
      {toggle("Возвращать деньги, если подарок закончился", "Сработает, только если не ушло ни одного подарка", "refundFailed", true)}
      <NumberField
        label="Предупреждать, когда звёзд меньше"
        value={num(g.lowBalance, 500)}
        max={1000000}
        integer
        disabled={member}
        onSave={(v) => save({ lowBalance: v })}
        hint={<small className="hint">Уведомление придёт один раз, пока баланс не пополнится</small>}
      />
      <Field label="Подпись к подарку" hint="Видна получателю под подарком. Без ссылок и контактов, до 120 символов">
        <input
          className="input"
          aria-label="Подпись к подарку"
          maxLength={120}
          placeholder="Например: С праздником! 🎉"
          defaultValue={str(g.note)}
          disabled={member}
          onBlur={(e) => e.target.value.slice(0, 120) !== str(g.note) && save({ note: e.target.value.slice(0, 120) })}
        />
      </Field>
    </section>
  );
}

export function GiftTextsCard({ g, member, save }: { g: Rec; member: boolean; save: Save }) {
  return (
    <section className="card pl-section" aria-label="Сообщения покупателю">
      <h3>Сообщения покупателю</h3>
      <div className="pl-templates">
        {(
          [
            ["askText", "Просьба прислать ник", "Если ника нет в заказе"],
            ["confirmText", "Проверка ника", "Покупатель отвечает «да» или присылает другой ник"],
            ["doneText", "После отправки", "Здесь уже можно попросить подтвердить заказ"],
            ["missingText", "Ник не найден", "Такого аккаунта нет в Telegram"],
            ["closedText", "Подарки закрыты", "Получатель запретил подарки в приватности"],
            ["failText", "Ошибка отправки", "Вы получите уведомление и разберётесь вручную"],
          ] as const
        ).map(([field, label, hint]) => (
          <div key={field}>
            <BuyerTextField
              label={label}
              value={str(g[field])}
              placeholders={[{ token: "{подарок}" }, { token: "{ник}" }, { token: "{имя}" }, { token: "{покупатель}" }, { token: "{заказ}" }]}
              afterCompletion={field === "doneText"}
              disabled={member}
              onSave={(text) => save({ [field]: text })}
            />
            <p className="muted small">{hint}</p>
          </div>
        ))}
      </div>
    </section>
  );
}
