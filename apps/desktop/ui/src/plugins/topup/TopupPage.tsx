// The own sections of the top-up plugin: Steam top-ups by login and gift-card codes from
// the top-up supplier. The header, summary and "Выдачи" come from the frame.
import { useCallback, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { formatMoney, formatPercent } from "../../lib/format";
import { useStore } from "../../lib/store";
import type { Settings } from "../../lib/types";
import { currentProfile } from "../../stores/session";
import { settingsStore, withdrawFeePercent } from "../../stores/settings";
import { usePluginStatus, useMember } from "../parts/Frame";
import { LotWizard, type WizardSetup } from "../parts/LotWizard";
import { BoundLots, BuyerTemplates, COMMON_PLACEHOLDERS, WorkSection, savePluginSection } from "../parts/Sections";
import { CatalogBinding, SectionNumber, SectionSwitch, SettingsBlock, SupplierActions, balanceOf, boundLotsOf, numberOf } from "../parts/SupplierPage";
import { SupplierSection } from "../parts/Supplier";
import { TestPurchase, catalogItems, type CatalogItem } from "../parts/TestPurchase";
import { minimumPrice } from "../parts/wizard";
import { pluginSection } from "../registry";
import { statusStores } from "../stores";
import { activationOf, serviceGroup, topupLotTexts } from "./texts";

export const TOPUP_TEMPLATES = [
  { field: "askText", label: "Просьба прислать логин", hint: "Если логина нет в заказе" },
  { field: "confirmText", label: "Проверка логина", hint: "Покупатель отвечает «да» или присылает другой логин" },
  { field: "missingText", label: "Логин не найден", hint: "Такого логина нет в Steam" },
  { field: "doneText", label: "После пополнения", hint: "Здесь уже можно попросить подтвердить заказ", afterCompletion: true },
  { field: "codeText", label: "Сообщение с кодом", hint: "Обязательно оставьте {коды}", keep: "{коды}", afterCompletion: true },
  { field: "smallText", label: "Сумма слишком мала", hint: "Уходит вместе с возвратом денег" },
  { field: "emptyText", label: "Возврат денег", hint: "Нет кодов или вы вернули деньги сами" },
  { field: "failText", label: "Ошибка выдачи", hint: "Вы получите уведомление и разберётесь вручную" },
];

// What a bound lot of an item holds besides its number and title.
export const topupBinding = (item: CatalogItem) => ({
  kind: item.perUnit ? "login" : "code",
  currency: "USD",
  serviceId: item.id,
  product: item.name,
  activation: activationOf(item),
});

// Warnings of the wizard over the chosen items: dearer than the balance, and an account
// priced in another currency than the cost.
export function topupWarnings(chosen: CatalogItem[], balance: number | null, accountCurrency: string | null): string[] {
  const out: string[] = [];
  if (accountCurrency && !/^(rub|₽|руб)/i.test(accountCurrency))
    out.push(`Себестоимость считается в рублях, а у аккаунта Zuvelo ${accountCurrency}: укажите цены сами`);
  const dear = balance === null ? 0 : chosen.filter((i) => !i.perUnit && i.price > balance).length;
  if (dear) out.push(`Выбрано лотов дороже баланса поставщика: ${dear}. Сервер выключит их сам, пока баланс не пополнен`);
  return out;
}

export function TopupSections() {
  const settings: Settings | null = useStore(settingsStore, (s) => s.settings);
  const member = useMember();
  const view = usePluginStatus("topup").view;
  const [testing, setTesting] = useState(false);
  const [binding, setBinding] = useState(false);
  const [wizard, setWizard] = useState(false);
  const loadCatalog = useCallback(async () => catalogItems(await invoke("topup_catalog")), []);
  const section = pluginSection(settings, "topup");
  const fee = withdrawFeePercent(settings);
  const usdRub = numberOf(section.usdRub);
  const markup = numberOf(section.lotMarkup) ?? 0;
  const spent = numberOf(view?.spentToday);
  // Cost in roubles: a top-up lot sells one dollar, a code its card.
  const cost = (item: CatalogItem) => (usdRub && usdRub > 0 ? Math.round(item.price * usdRub * 100) / 100 : null);
  return (
    <>
      <SupplierActions
        connected={view?.connected === true}
        member={member}
        onTest={() => setTesting(true)}
        onBind={() => setBinding(true)}
        onCreate={() => setWizard(true)}
      />
      {wizard ? (
        <LotWizard
          setup={
            {
              id: "topup",
              title: "Лоты пополнения и кодов",
              subtitle: "Цены считаются от поставщика и рынка, описания и инструкции уже готовы. Проверьте и создайте",
              currency: "USD",
              loadCatalog,
              groupOf: serviceGroup,
              describe: (item) => topupLotTexts(item).description,
              textsOf: topupLotTexts,
              boundItem: (lot) => lot.serviceId,
              binding: topupBinding,
              bound: boundLotsOf(settings, "topup"),
              market: true,
              pricing: { cost, minimum: (item) => minimumPrice(cost(item), markup, fee), feePercent: fee, suggest: true, strict: false },
              texts: { noPrice: "Укажите стоимость доллара или цену у каждого выбранного лота" },
              head: (
                <div className="pl-wizard-head">
                  <SectionNumber
                    member={member}
                    id="topup"
                    settings={settings}
                    field="usdRub"
                    label="Почём у вас 1 $ на балансе"
                    suffix="₽"
                    hint="Сколько рублей стоил вам доллар на балансе поставщика"
                  />
                  <SectionNumber
                    member={member}
                    id="topup"
                    settings={settings}
                    field="lotMarkup"
                    label="Наценка не ниже"
                    suffix="%"
                    hint={`Цена не опустится ниже себестоимости с наценкой и комиссией вывода ${formatPercent(fee)}, прибыль показана уже после вывода. Если у других такой же лот дороже, цена поднимется к рынку`}
                  />
                </div>
              ),
              warnings: (chosen) =>
                topupWarnings(
                  chosen.map((r) => r.item),
                  balanceOf(view),
                  currentProfile()?.currency ?? null,
                ),
              formCheck: "warn",
              enabled: section.enabled === true,
              onEnable: () => void savePluginSection("topup", () => ({ enabled: true })),
            } satisfies WizardSetup
          }
          onClose={() => setWizard(false)}
        />
      ) : null}
      {binding ? <CatalogBinding id="topup" load={loadCatalog} binding={(_lot, item) => topupBinding(item)} onClose={() => setBinding(false)} /> : null}
      {testing ? (
        <TestPurchase
          loadCatalog={loadCatalog}
          balance={balanceOf(view)}
          currency="USD"
          withLogin
          noCode="Кода в ответе нет. Если покупали код, возьмите его в «Списке кодов» на сайте поставщика и пришлите структуру ответа: по ней настроим выдачу"
          buy={async (item, quantity, login) => {
            const answer = await invoke("topup_test", { serviceId: item.id, quantity: item.perUnit ? quantity : 1, login: item.perUnit ? login : null });
            void statusStores.topup.refresh();
            return answer;
          }}
          onClose={() => setTesting(false)}
        />
      ) : null}
      <WorkSection
        id="topup"
        settings={settings}
        text="Покупатель оплатил пополнение, сервер берёт логин из заказа, проверяет его, уточняет у покупателя и оплачивает пополнение с баланса поставщика. Код сервер покупает сразу и отправляет в чат. Если баланс закончится или у поставщика не останется кодов, лоты выключатся сами, а потом включатся обратно."
      />
      <SupplierSection
        plugin="topup"
        view={view}
        member={member}
        currency="USD"
        fields={[
          { name: "username", label: "Логин на сайте поставщика" },
          { name: "password", label: "Пароль", secret: true },
        ]}
        connect={(v) => invoke("topup_connect", { username: v.username.trim(), password: v.password })}
        balance={() => invoke("topup_balance")}
        forget={() => invoke("topup_forget")}
        open={() => invoke("topup_open")}
        openLabel="Открыть сайт поставщика"
        siteLabel="Сайт поставщика"
        balanceNote="Деньги на балансе поставщика"
        note="Логин и пароль хранятся зашифрованными и нужны серверу, чтобы оплачивать заказы. Баланс пополняется на сайте поставщика: переводом по реквизитам с вашим логином в комментарии."
      />
      <SettingsBlock title="Лимиты" member={member}>
        <div className="pl-limits">
          <SectionNumber
            member={member}
            id="topup"
            settings={settings}
            field="orderLimit"
            label="Не больше за один заказ"
            suffix="$"
            hint="Заказ дороже лимита не оплатится и попадёт к вам с ошибкой"
          />
          <SectionNumber
            member={member}
            id="topup"
            settings={settings}
            field="dailyLimit"
            label="Не больше за сутки"
            suffix="$"
            hint={spent !== null ? `За последние 24 часа потрачено ${formatMoney(spent, "USD", { cents: true })}` : "Сколько можно потратить за 24 часа"}
          />
          <SectionNumber
            member={member}
            id="topup"
            settings={settings}
            field="minUsd"
            label="Минимальное пополнение"
            suffix="$"
            hint="Заказ на меньшую сумму не выдаётся"
          />
          <SectionNumber
            member={member}
            id="topup"
            settings={settings}
            field="balanceAlert"
            label="Предупредить о низком балансе"
            suffix="$"
            hint="Придёт уведомление, когда на балансе поставщика останется меньше"
          />
        </div>
      </SettingsBlock>
      <SettingsBlock title="Надёжность" member={member}>
        <SectionSwitch
          id="topup"
          settings={settings}
          field="priceGuard"
          disabled={member}
          label="Защищать цены от минуса"
          hint="Раз в 10 минут сервер сверяет цены лотов с закупкой у поставщика. Если она дорожает, он поднимает цену, а потом возвращает вашу. Считается по большему курсу доллара: вашему из мастера лотов или курсу поставщика"
        />
        <SectionSwitch
          id="topup"
          settings={settings}
          field="confirmLogin"
          disabled={member}
          label="Подтверждать логин у покупателя"
          hint="Перед оплатой бот спросит, верный ли логин. Пополнение чужого аккаунта не вернуть"
        />
        <SectionSwitch
          id="topup"
          settings={settings}
          field="autoRefund"
          disabled={member}
          label="Сразу возвращать деньги, если выдать нельзя"
          hint="Сумма меньше минимальной или у поставщика нет кодов. Без этого заказ попадёт к вам с ошибкой"
        />
      </SettingsBlock>
      <BoundLots
        id="topup"
        settings={settings}
        empty="Нажмите «Создать лоты»: лаунчер создаст пополнение и коды, сам их привяжет и включит"
        describe={(lot) => (lot.kind === "code" ? "Код" : "Пополнение по логину")}
      />
      <BuyerTemplates
        id="topup"
        settings={settings}
        disabled={member}
        placeholders={[...COMMON_PLACEHOLDERS, { token: "{логин}" }, { token: "{сумма}" }, { token: "{коды}" }, { token: "{активация}" }]}
        templates={TOPUP_TEMPLATES}
      />
    </>
  );
}
