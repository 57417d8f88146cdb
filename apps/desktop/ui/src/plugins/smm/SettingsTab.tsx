// "Настройки": the work switches, the balance warning and the buyer texts.
import type { Settings } from "../../lib/types";
import { NumberInput } from "../../ui/NumberField";
import { Switch } from "../../ui/Switch";
import { BuyerTemplates, savePluginSection } from "../parts/Sections";
import { pluginSection } from "../registry";

const SWITCHES: { field: string; label: string; hint: string }[] = [
  { field: "confirmLink", label: "Уточнять ссылку у покупателя", hint: "Перед запуском бот покажет, что и куда запускает, и дождётся «+» или «да»" },
  { field: "topUp", label: "Докручивать недостачу", hint: "Если сервис выполнил заказ не полностью, бот сам закажет остаток, до двух раз" },
  {
    field: "autoRefund",
    label: "Возврат, если выполнить не получилось",
    hint: "Сервис отменил заказ, ссылка дважды не подошла или заказ не запустился за 6 часов: деньги вернутся покупателю сами",
  },
  { field: "refill", label: "Команда !докрутка", hint: "Если у услуги есть восполнение, покупатель 30 дней может запросить его сам, раз в сутки" },
];

// The buyer texts with the placeholders each offers: the common four and its own.
const tokens = (...list: string[]) => list.map((token) => ({ token }));
const COMMON = tokens("{количество}", "{услуга}", "{заказ}", "{покупатель}");
const withCommon = (...own: string[]) => [...COMMON, ...tokens(...own)];
export const BUYER_TEXTS = [
  { field: "askText", label: "Просьба прислать ссылку", hint: "сразу после оплаты, если ссылки ещё нет", placeholders: withCommon("{ссылка}") },
  { field: "confirmText", label: "Проверка ссылки", hint: "бот получил ссылку и ждёт «+» или «да»", placeholders: withCommon("{куда}") },
  {
    field: "linkText",
    label: "Ссылка не подошла",
    hint: "не та соцсеть, нужен пост вместо канала или сервис не принял ссылку",
    placeholders: withCommon("{причина}", "{ссылка}"),
  },
  { field: "startedText", label: "Заказ запущен", hint: "сервис принял заказ", placeholders: COMMON },
  { field: "statusText", label: "Ответ на !статус", hint: "покупатель спросил, как идёт выполнение", placeholders: withCommon("{состояние}", "{выполнено}") },
  {
    field: "doneText",
    label: "Заказ выполнен",
    hint: "здесь уже можно просить подтвердить заказ",
    afterCompletion: true,
    placeholders: withCommon("{докрутка}"),
  },
  { field: "waitText", label: "Задержка запуска", hint: "не хватает денег на балансе или сервис просит подождать", placeholders: COMMON },
  { field: "refundText", label: "Возврат", hint: "заказ не выполнился, деньги вернулись покупателю", placeholders: withCommon("{причина}") },
];

export function SettingsTab({ settings, member }: { settings: Settings | null; member: boolean }) {
  const section = pluginSection(settings, "smm");
  const alert = typeof section.balanceAlert === "number" ? section.balanceAlert : 0;
  return (
    <>
      <section className="card pl-section" aria-label="Настройки накрутки">
        <ul className="smm-switches">
          {SWITCHES.map((s) => (
            <li key={s.field} className="row">
              <span className="grow">
                <b>{s.label}</b>
                <span className="muted small pl-block">{s.hint}</span>
              </span>
              <Switch
                label={s.label}
                checked={section[s.field] !== false}
                disabled={member}
                onChange={(on) => void savePluginSection("smm", () => ({ [s.field]: on }))}
              />
            </li>
          ))}
          <li className="row">
            <span className="grow">
              <b>Предупредить о балансе</b>
              <span className="muted small pl-block">Уведомление в лаунчер и Telegram, когда на Twiboost меньше этой суммы. 0 значит не предупреждать</span>
            </span>
            <NumberInput
              className="smm-num"
              label="Предупредить о балансе"
              min={0}
              max={1e9}
              disabled={member}
              value={alert}
              onSave={(v) => void savePluginSection("smm", () => ({ balanceAlert: v }))}
            />
          </li>
        </ul>
      </section>
      <BuyerTemplates
        id="smm"
        settings={settings}
        disabled={member}
        placeholders={COMMON}
        note="Пустой текст вернётся к стандартному. Бот не пишет покупателю ссылки, ники и название поставщика, а подтвердить заказ просит только после выполнения: так требуют правила Zuvelo."
        templates={BUYER_TEXTS}
      />
    </>
  );
}
