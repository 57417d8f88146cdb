// "Заказы": what the server does by itself after a sale.
import { BuyerTextField } from "../../ui/BuyerTextField";
import { Toggle } from "../../ui/Toggle";
import { NumberField, clockTime, saveSection, useSection, useStatus } from "./parts";

interface Orders {
  restore?: boolean;
  ticket?: boolean;
  ticketHours?: number;
  ticketText?: string;
  [key: string]: unknown;
}
interface SupportState {
  sentAt?: number | null;
  orders?: number;
}

const save = (change: (o: Orders) => Orders) => saveSection<Orders>("orders", change);

export function ticketStateText(state: SupportState | null): string {
  const at = clockTime(state?.sentAt);
  return at ? `Последняя заявка ${at}, заказов в ней: ${state?.orders ?? 0}` : "Ждём заказы, которые долго не подтверждают";
}

export function OrdersSection() {
  const o = useSection<Orders>("orders");
  const status = useStatus<SupportState>("support");
  return (
    <div className="settings-panel">
      <header className="panel-head">
        <h2>Заказы</h2>
        <p className="muted">Что сервер делает сам после того, как у вас купили</p>
      </header>

      <section className="card settings-card">
        <h3>Лоты после продажи</h3>
        <Toggle
          label="Включать лот обратно после продажи"
          hint="Если Zuvelo выключил лот после покупки, сервер включит его снова"
          checked={o.restore === true}
          onChange={(restore) => void save((x) => ({ ...x, restore }))}
        />
        <p className="muted small note">
          Лот ищется по названию в разделе заказа. Сервер не трогает лоты аренды, лоты с пустой автовыдачей и лоты с нулевым наличием: включать их нет смысла.
        </p>
      </section>

      <section className="card settings-card">
        <h3>Неподтверждённые заказы</h3>
        <Toggle
          label="Просить поддержку подтвердить заказы"
          hint={ticketStateText(status)}
          checked={o.ticket === true}
          onChange={(ticket) => void save((x) => ({ ...x, ticket }))}
        />
        <NumberField
          label="Заказ ждёт подтверждения дольше"
          value={o.ticketHours ?? 24}
          suffix="ч"
          min={24}
          max={168}
          onSave={(ticketHours) => void save((x) => ({ ...x, ticketHours }))}
        />
        <BuyerTextField
          label="Текст заявки"
          placeholder="Так увидит поддержка"
          value={o.ticketText ?? ""}
          afterCompletion
          onSave={(ticketText) => void save((x) => ({ ...x, ticketText }))}
        />
        <p className="muted small note">
          Раз в сутки сервер отправляет одну заявку в поддержку Zuvelo с оплаченными, но не подтверждёнными заказами старше выбранного срока, до 10 штук за раз.
          Поддержка смотрит чат заказа и подтверждает выполненные. Идущие аренды в заявку не попадают, а про один и тот же заказ сервер напомнит не чаще раза в
          трое суток. Включайте, если выдаёте заказы сразу: о невыполненном заказе просить нельзя.
        </p>
      </section>
    </div>
  );
}
