// The tab's prices card with the purchase rate, and the lots bound to delivery.
import { useState } from "react";
import { dateTime, formatMoney, formatNumber, formatPercent, toDate } from "../../lib/format";
import { NumberField } from "../../settings/automation/parts";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Field } from "../../ui/Field";
import { Segmented } from "../../ui/Segmented";
import { Toggle } from "../../ui/Toggle";
import { savePluginSection } from "../parts/Sections";
import { num, save, type Rec } from "./premiumParts";
import { RateDialog } from "./RateDialog";
import { bindingText, unbind, type TgBinding } from "./rules";

export function Prices({ section, member, balanceCoins }: { section: Rec; member: boolean; balanceCoins: { ton: number | null; usdt: number | null } }) {
  const mode = (section.priceMode as string) ?? (section.priceGuard === false ? "off" : "guard");
  const coin = section.payWith === "usdt" ? "usdt" : "ton";
  const name = coin === "ton" ? "TON" : "USDT";
  const rate = num(coin === "ton" ? section.tonRub : section.usdtRub);
  const rateAt = num(coin === "ton" ? section.tonRubAt : section.usdtRubAt);
  const [dialog, setDialog] = useState(false);
  const arrived = balanceCoins[coin];
  const hints: Record<string, string> = {
    off: "Бот не меняет цены, вы ставите их сами",
    guard: "Раз в 10 минут бот сверяет цены с закупкой. Если продажа уходит в минус, он поднимает цену, а потом возвращает вашу",
    top: "Раз в 3 минуты бот ставит цену на копейку ниже самого дешёвого конкурента с тем же количеством, но не ниже закупки с наценкой, комиссией Zuvelo и выводом",
  };
  return (
    <section className="card pl-section" aria-label="Цены" data-testid="tg-prices">
      <h3>Цены</h3>
      <Field group label="Как ставить цены" hint={hints[mode]}>
        <Segmented
          label="Как ставить цены"
          value={mode}
          disabled={member}
          onChange={(v) => save({ priceMode: v })}
          options={[
            { value: "off", label: "Вручную" },
            { value: "guard", label: "Без минуса" },
            { value: "top", label: "В топ без минуса" },
          ]}
        />
      </Field>
      <Field
        group
        label="Чем платить Fragment"
        hint={
          coin === "ton"
            ? "Цена TON меняется, пока он лежит на кошельке, вместе с ней меняется и себестоимость"
            : "Цена USDT не меняется, пока он лежит на кошельке. Держите на кошельке и немного TON, хотя бы 0,1, на комиссию сети"
        }
      >
        <Segmented
          label="Чем платить Fragment"
          value={coin}
          disabled={member}
          onChange={(v) => save({ payWith: v })}
          options={[
            { value: "ton", label: "TON" },
            { value: "usdt", label: "USDT" },
          ]}
        />
      </Field>
      <div className="row tg-rate">
        <span className="grow">
          <b>Курс закупки {name}</b>
          <span className="pl-block" data-testid="tg-rate">
            {rate > 0 ? `${formatMoney(rate, "₽")} за 1 ${name}` : <span className="tone-warning">Не указан: без него бот не знает себестоимость</span>}
          </span>
          {!(rate > 0) && arrived != null && arrived > 0 ? (
            <span className="small tone-warning pl-block">
              Пришло {formatNumber(arrived, 4)} {name}, укажите, сколько рублей отдали. Пока курс не указан, бот не снижает цены
            </span>
          ) : null}
        </span>
        {member ? null : (
          <Button small onClick={() => setDialog(true)}>
            Я купил {name}
          </Button>
        )}
      </div>
      <NumberField
        label="Наценка сверх закупки, %"
        value={num(section.margin, 1)}
        max={100}
        disabled={member}
        onSave={(v) => save({ margin: v })}
        hint={<small className="hint">Чистыми с каждого заказа после комиссии Zuvelo, вывода и комиссии сети</small>}
      />
      <Toggle
        look="plain"
        label="Сравнивать только с тем же способом выдачи"
        hint="Выключено: бот смотрит всех продавцов с тем же количеством, и по нику, и подарком. Так считается место в обычной выдаче Zuvelo"
        checked={section.sameMethod === true}
        disabled={member}
        onChange={(v) => save({ sameMethod: v })}
      />
      {mode !== "off" ? (
        <p className="muted small">
          {rate > 0
            ? `Курс ${formatMoney(rate, "₽")}, наценка ${formatPercent(num(section.margin, 1))}${rateAt ? `, обновлён ${dateTime(toDate(rateAt))}` : ""}`
            : `Наценка ${formatPercent(num(section.margin, 1))}. Цены не снижаются, пока не указан курс пополнения`}
          . Первые цены появятся в течение 3 минут после включения
        </p>
      ) : null}
      {dialog ? <RateDialog coin={coin} oldRate={rate} onClose={() => setDialog(false)} /> : null}
    </section>
  );
}

export function BoundLots({ section, member, pricing }: { section: Rec; member: boolean; pricing: Rec }) {
  const lots = (Array.isArray(section.lots) ? section.lots : []) as TgBinding[];
  const perLot = (Array.isArray(pricing.lots) ? pricing.lots : []) as Rec[];
  const drop = (lotId: number) =>
    void savePluginSection(
      "telegram",
      (s) =>
        unbind((Array.isArray(s.lots) ? s.lots : []) as TgBinding[], (Array.isArray(s.skippedLots) ? s.skippedLots : []) as number[], lotId) as unknown as Rec,
    );
  return (
    <section className="card pl-section" aria-label="Лоты с автовыдачей" data-testid="tg-lots">
      <h3>Лоты с автовыдачей</h3>
      {lots.length ? (
        <ul className="pl-lots">
          {lots.map((lot) => {
            const p = perLot.find((x) => x.lotId === lot.lotId);
            return (
              <li key={lot.lotId} className="row">
                <span className="grow ellipsis">
                  <b>Лот #{lot.lotId}</b> <span className="muted">{lot.title}</span>
                  <span className="muted small"> · {bindingText(lot) ?? "Товар не выбран"}</span>
                  {p ? (
                    <span className="small pl-block">
                      {[
                        typeof p.place === "number" ? `${p.place} место из ${num(p.of)}` : null,
                        typeof p.floor === "number" ? `не ниже ${formatMoney(p.floor, "₽")}` : null,
                        typeof p.profit === "number" ? `${formatMoney(p.profit, "₽")} с заказа` : null,
                      ]
                        .filter(Boolean)
                        .join(" · ")}
                    </span>
                  ) : null}
                </span>
                {member ? null : (
                  <ConfirmButton className={buttonClass({ small: true })} confirm="Отвязать?" onConfirm={() => drop(lot.lotId)}>
                    Отвязать от автовыдачи
                  </ConfirmButton>
                )}
              </li>
            );
          })}
        </ul>
      ) : (
        <p className="muted">Нажмите «Создать лоты»: лаунчер создаст Premium и звёзды, сам их привяжет и включит</p>
      )}
      <p className="muted small">
        Лоты из разделов Telegram Premium и Звёзды привязываются сами, если у них подходящие параметры: Premium на 3, 6 или 12 месяцев подарком либо от 50 звёзд
        в лоте по username. Если купят несколько штук, звёзды сложатся. Отвязанный вручную лот лаунчер больше не трогает.
      </p>
    </section>
  );
}
