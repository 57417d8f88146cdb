// The rental page's summary: the key with the balance, the bound lots, the running rentals.
import { recs, isRunningRental } from "./model";
import { balanceText } from "./balance";

type Rec = Record<string, unknown>;
export const RENT_SITE = "dorade.net";

export function rentSummary(section: Rec, view: Rec | null, balance: Rec | null, unknown: string | null): { label: string; value: string; ok: boolean }[] {
  const pay = section.payCurrency === "USD" ? "USD" : "RUB";
  const money = balanceText(balance, pay);
  const key = unknown
    ? { value: unknown === "проверяем" ? "проверяем" : unknown, ok: false }
    : view?.key
      ? { value: money ? `подключён · Баланс ${money}` : "подключён", ok: true }
      : { value: `из профиля ${RENT_SITE}`, ok: false };
  const lots = recs(section.lots).length;
  const running = recs(view?.jobs).filter(isRunningRental).length;
  return [
    { label: "Ключ DORade", ...key },
    { label: "Лоты", value: lots ? `привязано: ${lots}` : "какие сдаёте", ok: lots > 0 },
    { label: "Аренды", value: running ? `идёт сейчас: ${running}` : "ждём заказы", ok: true },
  ];
}
