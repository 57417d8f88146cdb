// What the SMM page's parts share: the plugin's status store, the balance read from its
// view, money with kopecks, and an action whose failure is toasted.
import { formatMoney } from "../../lib/format";
import { toastFailure } from "../../ui/toast";
import { statusStores } from "../stores";

export type Rec = Record<string, unknown>;

export const store = statusStores.smm;

export const balanceOf = (view: Rec | null): { amount: number; currency: string } | null => {
  const b = view?.balance;
  if (b && typeof b === "object" && typeof (b as Rec).amount === "number")
    return { amount: (b as Rec).amount as number, currency: String((b as Rec).currency ?? "RUB") };
  if (typeof b === "number") return { amount: b, currency: typeof view?.currency === "string" ? view.currency : "RUB" };
  return null;
};

export const money = (amount: number | null, currency: string) => formatMoney(amount, currency, { cents: true });

export async function guarded(what: () => Promise<void>, failure = "Не получилось") {
  try {
    await what();
  } catch (reason) {
    toastFailure(failure, reason);
  }
}
