// Tab "Premium и звёзды": work switch, connection, limits, reliability, prices with the
// purchase-rate dialog, bound lots, buyer texts, deliveries, test purchase and the wizard.
import { useEffect, useState } from "react";
import { formatNumber } from "../../lib/format";
import { useStore } from "../../lib/store";
import { loadMyLots, useMyLots, NumberField } from "../../settings/automation/parts";
import { settingsStore } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Toggle } from "../../ui/Toggle";
import { OrderList } from "../parts/OrderList";
import { ORDER_CONFIG } from "../parts/orders";
import { BuyerTemplates } from "../parts/Sections";
import { Summary } from "../parts/Frame";
import { switchRule, type StatusLine } from "../status";
import { Connection, balanceLine } from "./Connection";
import { TEXT_PLACEHOLDERS, jobsWithNotes, num, save, tg, type Rec } from "./premiumParts";
import { BoundLots, Prices } from "./PremiumPrices";
import { premiumSentence } from "./rules";
import { balanceStore, syncTelegramLots, walletAddress } from "./store";
import { TgTestPurchase } from "./TestPurchase";
import { TelegramWizard } from "./Wizard";

export { TEXT_PLACEHOLDERS, jobsWithNotes } from "./premiumParts";
export { RateDialog } from "./RateDialog";
export { TgTestPurchase } from "./TestPurchase";

export function PremiumTab({ view, member, line }: { view: Rec | null; member: boolean; line: StatusLine }) {
  const settings = useStore(settingsStore, (s) => s.settings);
  const section = tg(settings);
  const on = section.enabled === true;
  const address = walletAddress(view);
  const ready = !!address && view?.fragment === true;
  const balance = useStore(balanceStore, (s) => (s.balance && s.balance.address === address ? s.balance : null));
  const [testing, setTesting] = useState(false);
  const [wizard, setWizard] = useState(false);
  const mine = useMyLots();
  const sentence = premiumSentence(section, view);
  const lots = Array.isArray(section.lots) ? section.lots.length : 0;

  // Opening the page matches the seller's lots of the Telegram sections.
  useEffect(() => {
    if (!mine.lots || member) return;
    void syncTelegramLots(mine.lots.map((l) => ({ id: l.id, nodeId: l.nodeId, title: l.title, game: l.game, section: l.section ?? l.nodeName })));
  }, [mine.lots, member]);

  const rule = switchRule(line, on, member);
  const switchBlocked = !on ? rule.reason : null;
  return (
    <>
      <p className={`pl-sentence ${sentence.tone}`} data-testid="tg-sentence">
        {sentence.text}
      </p>
      {member ? null : (
        <div className="row pl-tab-actions">
          <Button
            variant="primary"
            disabled={!ready}
            title={!ready ? "Сначала подключите TON-кошелёк и войдите в Fragment" : undefined}
            onClick={() => setWizard(true)}
          >
            Создать лоты
          </Button>
          <Button disabled={!ready} title={!ready ? "Сначала подключите TON-кошелёк и войдите в Fragment" : undefined} onClick={() => setTesting(true)}>
            Купить для проверки
          </Button>
        </div>
      )}
      <Summary
        items={[
          { label: "TON-кошелёк", value: address ? (balance ? `Баланс ${balanceLine(balance)}` : "подключён") : "отдельный, для продаж", ok: !!address },
          { label: "Вход в Fragment", value: view?.fragment === true ? "выполнен" : "через Telegram", ok: view?.fragment === true },
          { label: "Лоты", value: lots ? `привязано: ${lots}` : "какие продаёте", ok: lots > 0 },
        ]}
      />
      <section className="card pl-section" aria-label="Работа">
        <h3>Работа</h3>
        <Toggle
          look="plain"
          label="Автовыдача"
          hint={
            switchBlocked ??
            "Покупатель оплатил привязанный лот, сервер берёт ник из заказа или просит его в чате, находит аккаунт на Fragment, уточняет у покупателя, что это он, покупает подарок с вашего кошелька и пишет покупателю. Количество звёзд берётся из заказа. Пока автовыдача включена, сервер держит вас в сети и проверяет чаты каждые 5 секунд. Работает круглосуточно, даже когда компьютер выключен."
          }
          switchTitle={switchBlocked ?? null}
          checked={on}
          disabled={rule.disabled}
          onChange={(v) => save({ enabled: v })}
        />
      </section>
      <Connection view={view} member={member} />
      <section className="card pl-section" aria-label="Лимиты">
        <h3>Лимиты</h3>
        <div className="tg-grid">
          <NumberField
            label="Не больше за один заказ, TON"
            value={num(section.orderLimit, 30)}
            above
            max={num(section.dailyLimit, 150)}
            disabled={member}
            onSave={(v) => save({ orderLimit: v })}
            hint={<small className="hint">Если Fragment попросит больше, заказ не оплатится</small>}
          />
          <NumberField
            label="Не больше за сутки, TON"
            value={num(section.dailyLimit, 150)}
            min={num(section.orderLimit, 30)}
            disabled={member}
            onSave={(v) => save({ dailyLimit: v })}
            hint={
              typeof view?.spent24h === "number" ? (
                <small className="hint">За последние 24 часа потрачено {formatNumber(view.spent24h, 4)} TON</small>
              ) : undefined
            }
          />
        </div>
        <Toggle
          look="plain"
          label="Показывать отправителя"
          hint="Получатель увидит, что подарок от вашего аккаунта Telegram"
          checked={section.showSender === true}
          disabled={member}
          onChange={(v) => save({ showSender: v })}
        />
      </section>
      <section className="card pl-section" aria-label="Надёжность">
        <h3>Надёжность</h3>
        <Toggle
          look="plain"
          label="Подтверждать ник у покупателя"
          hint="Перед покупкой бот покажет найденный аккаунт с именем и отправит только после «да». Спасает от опечаток в нике"
          checked={section.confirmUsername !== false}
          disabled={member}
          onChange={(v) => save({ confirmUsername: v })}
        />
        <Toggle
          look="plain"
          label="Выключать лоты, когда не хватает TON"
          hint="Раз в минуту сервер сверяет баланс кошелька с ценой каждого лота. Лот, на который не хватает, выключается, а после пополнения включается сам"
          checked={section.holdLow !== false}
          disabled={member}
          onChange={(v) => save({ holdLow: v })}
        />
        <NumberField
          label="Ждать пополнения кошелька, минут"
          value={num(section.fundsWait, 30)}
          max={1440}
          integer
          disabled={member}
          onSave={(v) => save({ fundsWait: v })}
          hint={
            <small className="hint">
              Если TON не хватило, заказ ждёт и выдаётся сам после пополнения. Не пополнили за это время, и деньги вернутся покупателю. 0 значит не возвращать
            </small>
          }
        />
        <Toggle
          look="plain"
          label="Возвращать деньги за заказ меньше 50 звёзд"
          hint="Fragment не продаёт меньше 50 за раз. Без возврата такой заказ попадёт к вам с пометкой «Ошибка»"
          checked={section.refundSmall !== false}
          disabled={member}
          onChange={(v) => save({ refundSmall: v })}
        />
      </section>
      <Prices section={section} member={member} balanceCoins={{ ton: balance?.balance ?? null, usdt: balance?.usdt ?? null }} />
      <BoundLots section={section} member={member} pricing={(view?.pricing as Rec) ?? {}} />
      <BuyerTemplates
        id="telegram"
        settings={settings}
        disabled={member}
        placeholders={TEXT_PLACEHOLDERS.delivery}
        templates={[
          { field: "askText", label: "Просьба прислать ник", hint: "Если ника нет в заказе" },
          {
            field: "paidText",
            placeholders: TEXT_PLACEHOLDERS.paid,
            label: "Zuvelo сразу при оплате",
            hint: "Лаунчер записывает текст в лоты звёзд и Premium, и Zuvelo сам отправляет его в момент оплаты, без задержки. Свой текст, уже записанный в лоте, не трогается. Пустое поле отключает",
          },
          {
            field: "startText",
            label: "Сразу после оплаты",
            hint:
              typeof section.paidText === "string" && section.paidText.trim()
                ? "Бот пишет это сам, только если сообщение Zuvelo не удалось записать в лот. Пустой текст отключает"
                : "Уходит в первые секунды, пока бот отправляет товар. Пустой текст отключает сообщение",
          },
          { field: "confirmText", placeholders: TEXT_PLACEHOLDERS.confirm, label: "Проверка ника", hint: "Покупатель отвечает «да» или присылает другой ник" },
          { field: "doneText", label: "После выдачи", hint: "Здесь уже можно попросить подтвердить заказ", afterCompletion: true },
          { field: "missingText", label: "Ник не найден", hint: "Fragment не нашёл такой аккаунт" },
          { field: "smallText", placeholders: TEXT_PLACEHOLDERS.small, label: "Меньше 50 звёзд", hint: "Уходит вместе с возвратом денег" },
          { field: "fundsText", label: "Ждём пополнения кошелька", hint: "Уходит один раз, когда на заказ не хватило TON" },
          { field: "fundsRefundText", label: "Возврат без пополнения", hint: "Уходит вместе с возвратом денег" },
          { field: "failText", label: "Ошибка выдачи", hint: "Вы получите уведомление и разберётесь вручную" },
        ]}
      />
      <OrderList plugin="telegram" jobs={jobsWithNotes(view?.jobs)} config={ORDER_CONFIG.telegram!} owner={!member} />
      {testing ? <TgTestPurchase onClose={() => setTesting(false)} /> : null}
      {wizard ? (
        <TelegramWizard
          onClose={() => {
            setWizard(false);
            void loadMyLots();
          }}
        />
      ) : null}
    </>
  );
}
