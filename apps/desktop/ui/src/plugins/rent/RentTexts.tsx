import type { Settings } from "../../lib/types";
import { BuyerTemplates } from "../parts/Sections";
import "./rent.css";

// Each text offers the placeholders the server fills in it.
const ph = (...tokens: string[]) => tokens.map((token) => ({ token }));
const TIME_PH = ph("{игра}", "{логин}", "{часы}", "{до}", "{осталось}", "{покупатель}", "{заказ}");
const ORDER_PH = ph("{игра}", "{покупатель}", "{заказ}");
const PLACEHOLDERS = ph("{логин}", "{пароль}", "{код}", "{секунд}", "{игра}", "{до}", "{ждать}", "{ссылка}", "{бонус}", "{покупатель}", "{заказ}");

export function Texts({ settings, member }: { settings: Settings | null; member: boolean }) {
  return (
    <>
      <BuyerTemplates
        id="rent"
        settings={settings}
        disabled={member}
        placeholders={PLACEHOLDERS}
        note="Просить подтвердить заказ можно только после конца аренды (п. 2.1.2). Забрать доступ раньше срока почти всегда означает возврат денег покупателю (п. 3.3.1)."
        templates={[
          {
            field: "deliveryText",
            label: "Выдача аккаунта",
            hint: "Сразу после оплаты, с логином и паролем",
            keep: "{пароль}",
            placeholders: [...TIME_PH, ...ph("{пароль}")],
          },
          {
            field: "codeText",
            label: "Код Steam Guard",
            hint: "Ответ на !код, по строке на каждую аренду",
            keep: "{код}",
            placeholders: ph("{код}", "{секунд}", "{логин}", "{игра}"),
          },
          { field: "timeText", label: "Сколько осталось", hint: "Ответ на !время", placeholders: TIME_PH },
          { field: "warnText", label: "Скоро конец", hint: "Перед окончанием, если включено предупреждение", placeholders: TIME_PH },
          {
            field: "holdText",
            label: "Повторная оплата",
            hint: "Сразу после оплаты, если аренда ещё идёт. Через 2 минуты аренда продлится, а по !другу покупатель получит отдельный аккаунт",
            placeholders: TIME_PH,
          },
          { field: "extendText", label: "Продление", hint: "Когда покупатель купил лот ещё раз", placeholders: TIME_PH },
          { field: "endText", label: "Аренда закончилась", hint: "Здесь уже можно попросить подтвердить заказ", afterCompletion: true, placeholders: TIME_PH },
          { field: "endDoneText", label: "Если заказ уже подтверждён", hint: "Аренда закончилась, заказ подтверждён", placeholders: TIME_PH },
          { field: "failText", label: "Возврат", hint: "Вместе с возвратом денег", placeholders: ORDER_PH },
          {
            field: "busyText",
            label: "Все аккаунты заняты",
            hint: "Когда ждём свободный аккаунт DORade",
            placeholders: ph("{игра}", "{ждать}", "{покупатель}", "{заказ}"),
          },
          {
            field: "extendLotText",
            label: "Ссылка на продление",
            hint: "Когда лот выключен, а покупатель пишет !продлить",
            keep: "{ссылка}",
            placeholders: ph("{ссылка}", "{игра}", "{логин}", "{до}", "{ждать}", "{покупатель}"),
          },
          { field: "waitText", label: "Задержка", hint: "Если DORade не ответил или не прислал пароль", placeholders: ORDER_PH },
          { field: "helpText", label: "Команды", hint: "Ответ на !помощь", placeholders: [] },
          { field: "bonusText", label: "Бонус за отзыв", hint: "Когда аренда продлена за отзыв", placeholders: [...TIME_PH, ...ph("{бонус}")] },
          {
            field: "bonusLaterText",
            label: "Бонус на следующую аренду",
            hint: "Когда отзыв пришёл после конца аренды",
            placeholders: ph("{бонус}", "{игра}", "{покупатель}", "{заказ}"),
          },
          {
            field: "bonusUsedText",
            label: "Бонус к новой аренде",
            hint: "Когда отложенный бонус добавлен к новой аренде",
            placeholders: [...TIME_PH, ...ph("{бонус}")],
          },
          { field: "sellerText", label: "Позвать продавца", hint: "Ответ на !продавец, вам придёт уведомление", placeholders: [] },
        ]}
      />
    </>
  );
}
