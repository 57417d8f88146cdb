// "Настройки": how deliveries go (the partner check, stock by the inventory, the refund, the
// offer's lifetime and message) and the buyer texts.
import { useEffect, useState } from "react";
import { useStore } from "../../lib/store";
import { charCount } from "../../lib/textChecks";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Field } from "../../ui/Field";
import { BuyerTextField, type Placeholder } from "../../ui/BuyerTextField";
import { Toggle } from "../../ui/Toggle";
import { savePluginSection } from "../parts/Sections";
import { pluginSection } from "../registry";
import { collapseWhite } from "./mafile";

export const EXPIRE_HOURS = [1, 3, 6, 12, 24, 48, 72];
// The program refuses a longer offer message on save, so the page stops at the same length.
export const OFFER_LIMIT = 100;
export const ORDER_TOKEN = "{заказ}";

// Checked in the form the program keeps: white space runs made one space.
export function offerMessageError(text: string): string | null {
  const kept = collapseWhite(text);
  if (!kept.includes(ORDER_TOKEN)) return `Оставьте ${ORDER_TOKEN}: по нему бот находит уже отправленный трейд`;
  if (charCount(kept) > OFFER_LIMIT) return `Не длиннее ${OFFER_LIMIT} символов`;
  return null;
}

const SWITCHES = [
  {
    field: "confirmPartner",
    label: "Спрашивать, тот ли это аккаунт",
    hint: "Перед трейдом бот назовёт ник Steam и дождётся «да», чтобы скин не ушёл по чужой ссылке",
  },
  { field: "stockSync", label: "Наличие по инвентарю", hint: "Количество в лотах равно числу скинов в инвентаре, пустые лоты выключаются и включаются снова" },
  { field: "autoRefund", label: "Возврат, если скина нет", hint: "Если предмет пропал из инвентаря до выдачи, деньги вернутся покупателю сами" },
];

const PLACEHOLDERS: Placeholder[] = ["{предмет}", "{покупатель}", "{заказ}", "{ник}", "{дней}", "{причина}", "{часы}"].map((token) => ({ token }));

const TEXTS = [
  { field: "askText", label: "Просьба прислать ссылку", hint: "сразу после оплаты, если ссылки ещё нет" },
  { field: "confirmText", label: "Проверка аккаунта", hint: "бот нашёл аккаунт по ссылке и ждёт «да»" },
  { field: "holdText", label: "Задержка обмена", hint: "у покупателя нет мобильного Steam Guard" },
  { field: "linkText", label: "Ссылка не подошла", hint: "закрыт инвентарь, ссылка устарела или Steam не принял обмен" },
  { field: "sentText", label: "Трейд отправлен", hint: "предложение обмена ушло и подтверждено" },
  { field: "doneText", label: "Трейд принят", hint: "здесь уже можно просить подтвердить заказ", after: true },
  { field: "declinedText", label: "Трейд не принят", hint: "покупатель отклонил обмен или время вышло" },
  { field: "waitText", label: "Задержка выдачи", hint: "что-то пошло не так, нужна ваша помощь" },
  { field: "refundText", label: "Возврат", hint: "скина не оказалось, деньги вернулись сами" },
];

function OfferMessage({ value, disabled }: { value: string; disabled: boolean }) {
  const [draft, setDraft] = useState(value);
  useEffect(() => setDraft(value), [value]);
  const error = offerMessageError(draft);
  const save = () => {
    if (error || collapseWhite(draft) === value) return;
    void savePluginSection("vodozivu", () => ({ offerMessage: collapseWhite(draft) }));
  };
  return (
    <Field group label="Сообщение к трейду в Steam">
      <div className="row">
        <input
          className="input grow"
          aria-label="Сообщение к трейду в Steam"
          value={draft}
          disabled={disabled}
          maxLength={OFFER_LIMIT * 2}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={save}
          onKeyDown={(e) => e.key === "Enter" && save()}
        />
        <Button disabled={disabled || !!error || collapseWhite(draft) === value} onClick={save}>
          Сохранить
        </Button>
      </div>
      <small className="hint">
        Покупатель увидит его в предложении обмена. Переменная {ORDER_TOKEN} обязательна: по ней бот находит уже отправленный трейд ·{" "}
        {charCount(collapseWhite(draft))} из {OFFER_LIMIT}
      </small>
      {error ? (
        <small className="error-text" role="alert">
          {error}
        </small>
      ) : null}
    </Field>
  );
}

export function TradeSettings({ member }: { member: boolean }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const section = pluginSection(settings, "vodozivu");
  const hours = typeof section.expireHours === "number" ? section.expireHours : 12;
  return (
    <>
      <section className="card pl-section" aria-label="Выдача">
        <h3>Выдача</h3>
        <div className="tr-settings">
          {SWITCHES.map((s) => (
            <Toggle
              key={s.field}
              look="plain"
              label={s.label}
              hint={s.hint}
              checked={section[s.field] !== false}
              disabled={member}
              onChange={(v) => void savePluginSection("vodozivu", () => ({ [s.field]: v }))}
            />
          ))}
          <label className="field">
            <span className="field-label">Сколько ждать принятия трейда</span>
            <select
              className="input tr-hours"
              value={hours}
              disabled={member}
              onChange={(e) => void savePluginSection("vodozivu", () => ({ expireHours: Number(e.target.value) }))}
            >
              {(EXPIRE_HOURS.includes(hours) ? EXPIRE_HOURS : [...EXPIRE_HOURS, hours].sort((a, b) => a - b)).map((h) => (
                <option key={h} value={h}>
                  {h} ч
                </option>
              ))}
            </select>
            <small className="hint">Потом бот отменит трейд и попросит ссылку заново</small>
          </label>
          <OfferMessage value={typeof section.offerMessage === "string" ? section.offerMessage : ""} disabled={member} />
        </div>
      </section>
      <section className="card pl-section" aria-label="Сообщения покупателю">
        <h3>Сообщения покупателю</h3>
        <p className="muted small">Пустой текст вернётся к стандартному. До «Трейд принят» просить подтвердить заказ нельзя: Zuvelo это запрещает.</p>
        <div className="pl-templates">
          {TEXTS.map((t) => (
            <div key={t.field}>
              <BuyerTextField
                label={t.label}
                value={typeof section[t.field] === "string" ? (section[t.field] as string) : ""}
                placeholders={PLACEHOLDERS}
                afterCompletion={t.after}
                disabled={member}
                onSave={(text) => void savePluginSection("vodozivu", () => ({ [t.field]: text }))}
              />
              <p className="muted small">{t.hint}</p>
            </div>
          ))}
        </div>
      </section>
    </>
  );
}
