// The own sections of the goods plugin: accounts, keys and subscriptions from the goods
// supplier, each lot with its own buyer instruction. The header, summary and "Выдачи" come
// from the frame.
import { useCallback, useState } from "react";
import { invoke } from "../../ipc/invoke";
import { charCount } from "../../lib/textChecks";
import { useStore } from "../../lib/store";
import type { Settings } from "../../lib/types";
import { settingsStore, withdrawFeePercent } from "../../stores/settings";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field } from "../../ui/Field";
import { usePluginStatus, useMember } from "../parts/Frame";
import { LotWizard, type WizardSetup } from "../parts/LotWizard";
import { BoundLots, BuyerTemplates, COMMON_PLACEHOLDERS, WorkSection, savePluginSection } from "../parts/Sections";
import { CatalogBinding, SectionNumber, SectionSwitch, SettingsBlock, SupplierActions, balanceOf, boundLotsOf, numberOf } from "../parts/SupplierPage";
import { SupplierSection } from "../parts/Supplier";
import { TestPurchase, catalogItems } from "../parts/TestPurchase";
import { INSTRUCTION_LIMIT, minimumPrice, rowPrice } from "../parts/wizard";
import { pluginSection } from "../registry";
import { statusStores } from "../stores";
import { foxBinding, foxGroup, instructionTooLong } from "./catalog";
import { formatPercent } from "../../lib/format";

export const FOX_TEMPLATES = [
  { field: "doneText", label: "Перед данными заказа", hint: "Сразу после этого текста придут данные товара", afterCompletion: true },
  { field: "howText", label: "Инструкция", hint: "Уходит следом, у каждого товара своя. Оставьте {инструкция}", keep: "{инструкция}", afterCompletion: true },
  { field: "refundText", label: "Возврат денег", hint: "Вместе с возвратом, если выдать нельзя" },
  { field: "failText", label: "Ошибка выдачи", hint: "Вы получите уведомление и разберётесь вручную" },
];

const howOf = (lot: Record<string, unknown>) => (typeof lot.how === "string" ? lot.how : "");

// "Изменить инструкцию": the instruction one bound lot sends after the goods.
function InstructionDialog({ lot, onClose }: { lot: Record<string, unknown>; onClose: () => void }) {
  const [text, setText] = useState(howOf(lot));
  const long = instructionTooLong(text);
  const save = async () => {
    const done = await savePluginSection("fox", (section) => ({
      lots: (Array.isArray(section.lots) ? section.lots : []).map((l: Record<string, unknown>) => (l?.lotId === lot.lotId ? { ...l, how: text } : l)),
    }));
    if (done) onClose();
  };
  return (
    <Dialog title="Инструкция покупателю" subtitle={typeof lot.title === "string" ? lot.title : `Лот #${String(lot.lotId)}`} onClose={onClose}>
      <Field
        label="Инструкция покупателю"
        hint={`Придёт в чат сразу после данных заказа · ${charCount(text)} из ${INSTRUCTION_LIMIT}`}
        error={long ? `Инструкция длиннее ${INSTRUCTION_LIMIT} символов` : null}
      >
        <textarea className="input textarea" rows={8} value={text} onChange={(e) => setText(e.target.value)} />
      </Field>
      <div className="row end">
        <Button variant="primary" disabled={long} onClick={() => void save()}>
          Сохранить
        </Button>
      </div>
    </Dialog>
  );
}

export function FoxSections() {
  const settings: Settings | null = useStore(settingsStore, (s) => s.settings);
  const member = useMember();
  const view = usePluginStatus("fox").view;
  const [testing, setTesting] = useState(false);
  const [binding, setBinding] = useState(false);
  const [wizard, setWizard] = useState(false);
  const [editing, setEditing] = useState<Record<string, unknown> | null>(null);
  const loadCatalog = useCallback(async () => catalogItems(await invoke("fox_catalog")), []);
  const section = pluginSection(settings, "fox");
  const fee = withdrawFeePercent(settings);
  const margin = numberOf(section.minMargin) ?? 0;
  const pricing = {
    cost: (item: { price: number }) => item.price,
    minimum: (item: { price: number }) => minimumPrice(item.price, margin, fee),
    feePercent: fee,
    suggest: true,
    strict: true,
  };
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
              id: "fox",
              title: "Лоты нейросетей и подписок",
              subtitle: "Весь каталог поставщика. Включите товары, которые хотите продавать, и поставьте свою цену",
              currency: "RUB",
              loadCatalog,
              groupOf: foxGroup,
              describe: (item) => item.description ?? `«${item.name}». Данные и инструкция придут в чат сразу после оплаты.`,
              textsOf: (item) => ({
                title: item.name,
                titleEn: item.name,
                description: item.description ?? `«${item.name}». Данные и инструкция придут в чат сразу после оплаты.`,
                descriptionEn: item.descriptionEn ?? "",
              }),
              boundItem: (lot) => lot.productId,
              binding: (item, row) =>
                foxBinding(
                  item,
                  row?.instruction ?? item.instruction ?? "",
                  row ? rowPrice(row, { minimum: () => pricing.minimum(item), suggest: true }) : null,
                ),
              bound: boundLotsOf(settings, "fox"),
              search: true,
              instructions: true,
              pricing,
              texts: {
                none: "Включите товары, которые хотите продавать, и поставьте цену",
                noPrice: "Укажите цену у каждого включённого товара",
                belowMinimum: "Цена ниже минимума: поднимите её или выключите лот",
              },
              head: (
                <div className="pl-wizard-head">
                  <SectionNumber
                    member={member}
                    id="fox"
                    settings={settings}
                    field="minMargin"
                    label="Прибыль не ниже"
                    suffix="%"
                    hint={`Стартовая цена считается от закупки с этой прибылью после комиссии вывода ${formatPercent(fee)}. Комиссию Zuvelo платит покупатель сверх вашей цены`}
                  />
                </div>
              ),
              formCheck: "block",
              sectionPer: "item",
              enabled: section.enabled === true,
              onEnable: () => void savePluginSection("fox", () => ({ enabled: true })),
            } satisfies WizardSetup
          }
          onClose={() => setWizard(false)}
        />
      ) : null}
      {binding ? (
        <CatalogBinding
          id="fox"
          load={loadCatalog}
          binding={(lot, item) => foxBinding(item, item.instruction ?? "", lot.price ?? null)}
          onClose={() => setBinding(false)}
        />
      ) : null}
      {editing ? <InstructionDialog lot={editing} onClose={() => setEditing(null)} /> : null}
      {testing ? (
        <TestPurchase
          loadCatalog={loadCatalog}
          balance={balanceOf(view)}
          currency="RUB"
          noCode="В ответе нет данных товара. Пришлите структуру ответа в поддержку: по ней настроим выдачу"
          buy={async (item) => {
            const answer = await invoke("fox_test", { productId: item.id });
            void statusStores.fox.refresh();
            return answer;
          }}
          onClose={() => setTesting(false)}
        />
      ) : null}
      <WorkSection
        id="fox"
        settings={settings}
        text="Покупатель оплатил, сервер проверяет цену и наличие, покупает товар с баланса поставщика и отправляет данные и инструкцию в чат. Если товар закончился, денег на балансе не хватает или закупка выросла так, что прибыль падает ниже минимума, лот выключится сам, а потом включится обратно."
      />
      <SupplierSection
        plugin="fox"
        view={view}
        member={member}
        currency="RUB"
        fields={[{ name: "key", label: "API-ключ поставщика", secret: true, hint: "В боте: Профиль, API ключ, Создать мой API ключ" }]}
        connect={(v) => invoke("fox_connect", { key: v.key.trim() })}
        balance={() => invoke("fox_balance")}
        forget={() => invoke("fox_forget")}
        open={() => invoke("fox_open")}
        openLabel="Открыть бота поставщика"
        siteLabel="Бот поставщика"
        balanceNote="Деньги на балансе поставщика"
        note="Ключ хранится зашифрованным и нужен серверу, чтобы покупать товары. Баланс пополняется в боте поставщика."
      />
      <SettingsBlock title="Лимиты и прибыль" member={member}>
        <div className="pl-limits">
          <SectionNumber
            member={member}
            id="fox"
            settings={settings}
            field="minMargin"
            label="Прибыль не ниже"
            suffix="%"
            hint={`От закупки, уже после комиссии вывода ${formatPercent(fee)}. Ниже этого лот выключится сам`}
          />
          <SectionNumber
            member={member}
            id="fox"
            settings={settings}
            field="orderLimit"
            label="Не больше за один заказ"
            suffix="₽"
            hint="Заказ дороже лимита не оплатится и попадёт к вам с ошибкой"
          />
          <SectionNumber
            member={member}
            id="fox"
            settings={settings}
            field="dailyLimit"
            label="Не больше за сутки"
            suffix="₽"
            hint="Сколько можно потратить за 24 часа"
          />
          <SectionNumber
            member={member}
            id="fox"
            settings={settings}
            field="balanceAlert"
            label="Предупредить о низком балансе"
            suffix="₽"
            hint="Придёт уведомление, когда на балансе поставщика останется меньше"
          />
        </div>
        <SectionSwitch
          id="fox"
          settings={settings}
          field="autoRefund"
          disabled={member}
          label="Сразу возвращать деньги, если выдать нельзя"
          hint="Поставщик отказал, товар закончился или закупка стала дороже продажи. Без этого заказ попадёт к вам с ошибкой"
        />
      </SettingsBlock>
      <BoundLots
        id="fox"
        settings={settings}
        empty="Нажмите «Создать лоты»: выберите товары из каталога, поставьте цену, и лаунчер сам создаст и привяжет лоты"
        describe={(lot) => {
          const how = howOf(lot);
          return how.trim() ? `Инструкция покупателю · ${charCount(how)} из ${INSTRUCTION_LIMIT}` : "без инструкции";
        }}
        actions={
          member
            ? undefined
            : (lot) => (
                <Button small variant="ghost" onClick={() => setEditing(lot)}>
                  Изменить инструкцию
                </Button>
              )
        }
      />
      <BuyerTemplates
        id="fox"
        settings={settings}
        disabled={member}
        placeholders={[{ token: "{инструкция}", label: "Инструкция товара" }, ...COMMON_PLACEHOLDERS]}
        templates={FOX_TEMPLATES}
      />
    </>
  );
}
