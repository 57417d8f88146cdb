// The own sections of the two supplier plugins: top-ups and gift cards ("topup"), and
// accounts and subscriptions ("fox"). The header, summary and "Выдачи" come from the frame.
import { useCallback, useEffect, useState } from "react";
import type { MyLot } from "../../settings/automation/parts";
import { toastFailure } from "../../ui/toast";
import { LotBinding } from "../parts/LotBinding";
import { LotWizard, type WizardSetup } from "../parts/LotWizard";
import { pluginSection } from "../registry";
import { invoke } from "../../ipc/invoke";
import { Button } from "../../ui/Button";
import type { Settings } from "../../lib/types";
import { useStore } from "../../lib/store";
import { settingsStore } from "../../stores/settings";
import { BoundLots, BuyerTemplates, COMMON_PLACEHOLDERS, WorkSection } from "../parts/Sections";
import { SupplierSection } from "../parts/Supplier";
import { TestPurchase, catalogItems, type CatalogItem } from "../parts/TestPurchase";
import { statusStores } from "../stores";
import { usePluginLine, usePluginStatus, useMember } from "../parts/Frame";

// The action row: a test purchase once the supplier is connected, for the owner.
function Actions({ connected, member, onTest, onBind, onCreate }: { connected: boolean; member: boolean; onTest: () => void; onBind: () => void; onCreate: () => void }) {
  if (member || !connected) return null;
  return (
    <div className="row pl-actions">
      <Button variant="primary" onClick={onCreate}>
        Создать лоты
      </Button>
      <Button onClick={onTest}>Купить для проверки</Button>
      <Button onClick={onBind}>Привязать лот</Button>
    </div>
  );
}

// The binding dialog over the supplier's catalogue, loaded when it opens.
function Binding({ id, load, binding, onClose }: { id: "topup" | "fox"; load: () => Promise<CatalogItem[]>; binding: (lot: MyLot, item: CatalogItem) => Record<string, unknown>; onClose: () => void }) {
  const [items, setItems] = useState<CatalogItem[]>([]);
  useEffect(() => {
    let live = true;
    load()
      .then((list) => live && setItems(list))
      .catch((e) => toastFailure("Каталог поставщика не загрузился", e));
    return () => {
      live = false;
    };
  }, [load]);
  return <LotBinding id={id} items={items} binding={binding} onClose={onClose} />;
}

const boundOf = (settings: Settings | null, id: "topup" | "fox") => {
  const lots = pluginSection(settings, id).lots;
  return (Array.isArray(lots) ? lots : []) as Record<string, unknown>[];
};

const balanceOf = (view: Record<string, unknown> | null) => (typeof view?.balance === "number" ? view.balance : null);

export function TopupSections() {
  const settings: Settings | null = useStore(settingsStore, (s) => s.settings);
  const member = useMember();
  const line = usePluginLine("topup");
  const view = usePluginStatus("topup").view;
  const [testing, setTesting] = useState(false);
  const [binding, setBinding] = useState(false);
  const [wizard, setWizard] = useState(false);
  const loadCatalog = useCallback(async () => catalogItems(await invoke("topup_catalog")), []);
  return (
    <>
      <Actions connected={view?.connected === true} member={member} onTest={() => setTesting(true)} onBind={() => setBinding(true)} onCreate={() => setWizard(true)} />
      {wizard ? (
        <LotWizard
          setup={{
            id: "topup",
            title: "Лоты пополнения и кодов",
            subtitle: "Цены считаются от поставщика и рынка, описания и инструкции уже готовы. Проверьте и создайте",
            currency: "USD",
            loadCatalog,
            groupOf: (item) => (item.perUnit ? "Пополнение Steam" : item.name.split(/\s+/)[0] ?? item.name),
            describe: (item) => (item.perUnit ? "Пополнение баланса Steam по логину. После оплаты пришлите логин Steam (имя для входа, а не ник), бот пополнит баланс автоматически." : `Код «${item.name}». Бот пришлёт код и инструкцию по активации сразу после оплаты.`),
            boundItem: (lot) => lot.serviceId,
            binding: (item) => ({ kind: item.perUnit ? "login" : "code", currency: "USD", serviceId: item.id, product: item.name }),
            bound: boundOf(settings, "topup"),
          } satisfies WizardSetup}
          onClose={() => setWizard(false)}
        />
      ) : null}
      {binding ? <Binding id="topup" load={loadCatalog} binding={(_lot, item) => ({ kind: item.perUnit ? "login" : "code", currency: "USD", serviceId: item.id, product: item.name })} onClose={() => setBinding(false)} /> : null}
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
        blocked={line.blocked}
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
        templates={[
          { field: "askText", label: "Просьба прислать логин", hint: "Если логина нет в заказе" },
          { field: "confirmText", label: "Проверка логина", hint: "Покупатель отвечает «да» или присылает другой логин" },
          { field: "missingText", label: "Логин не найден", hint: "Такого логина нет в Steam" },
          { field: "doneText", label: "После пополнения", hint: "Здесь уже можно попросить подтвердить заказ", afterCompletion: true },
          { field: "codeText", label: "Сообщение с кодом", hint: "Обязательно оставьте {коды}", keep: "{коды}", afterCompletion: true },
          { field: "smallText", label: "Сумма слишком мала", hint: "Уходит вместе с возвратом денег" },
          { field: "emptyText", label: "Возврат денег", hint: "Нет кодов или вы вернули деньги сами" },
          { field: "failText", label: "Ошибка выдачи", hint: "Вы получите уведомление и разберётесь вручную" },
        ]}
      />
    </>
  );
}

export function FoxSections() {
  const settings: Settings | null = useStore(settingsStore, (s) => s.settings);
  const member = useMember();
  const line = usePluginLine("fox");
  const view = usePluginStatus("fox").view;
  const [testing, setTesting] = useState(false);
  const [binding, setBinding] = useState(false);
  const [wizard, setWizard] = useState(false);
  const loadCatalog = useCallback(async () => catalogItems(await invoke("fox_catalog")), []);
  return (
    <>
      <Actions connected={view?.connected === true} member={member} onTest={() => setTesting(true)} onBind={() => setBinding(true)} onCreate={() => setWizard(true)} />
      {wizard ? (
        <LotWizard
          setup={{
            id: "fox",
            title: "Лоты нейросетей и подписок",
            subtitle: "Весь каталог поставщика. Включите товары, которые хотите продавать, и поставьте свою цену",
            currency: "RUB",
            loadCatalog,
            groupOf: (item) => item.name.split(/\s+/)[0] ?? item.name,
            describe: (item) => `«${item.name}». Данные и инструкция придут в чат сразу после оплаты.`,
            boundItem: (lot) => lot.productId,
            binding: (item) => ({ productId: item.id, product: item.name }),
            bound: boundOf(settings, "fox"),
          } satisfies WizardSetup}
          onClose={() => setWizard(false)}
        />
      ) : null}
      {binding ? <Binding id="fox" load={loadCatalog} binding={(_lot, item) => ({ productId: item.id, product: item.name })} onClose={() => setBinding(false)} /> : null}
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
        blocked={line.blocked}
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
      <BoundLots
        id="fox"
        settings={settings}
        empty="Нажмите «Создать лоты»: выберите товары из каталога, поставьте цену, и лаунчер сам создаст и привяжет лоты"
        describe={(lot) => (typeof lot.how === "string" && lot.how.trim() ? "своя инструкция" : "без инструкции")}
      />
      <BuyerTemplates
        id="fox"
        settings={settings}
        disabled={member}
        placeholders={[{ token: "{инструкция}", label: "Инструкция товара" }, ...COMMON_PLACEHOLDERS]}
        templates={[
          { field: "doneText", label: "Перед данными заказа", hint: "Сразу после этого текста придут данные товара", afterCompletion: true },
          { field: "howText", label: "Инструкция", hint: "Уходит следом, у каждого товара своя. Оставьте {инструкция}", keep: "{инструкция}", afterCompletion: true },
          { field: "refundText", label: "Возврат денег", hint: "Вместе с возвратом, если выдать нельзя" },
          { field: "failText", label: "Ошибка выдачи", hint: "Вы получите уведомление и разберётесь вручную" },
        ]}
      />
    </>
  );
}
