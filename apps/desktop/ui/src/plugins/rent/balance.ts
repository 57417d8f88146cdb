import { formatMoney } from "../../lib/format";

// The supplier's balance in the currency that pays for the rentals.
export function balanceText(balance: Record<string, unknown> | null, payCurrency: string): string | null {
  if (!balance) return null;
  const v = payCurrency === "USD" ? balance.balanceUsd : balance.balanceRub;
  return typeof v === "number" ? formatMoney(v, payCurrency === "USD" ? "USD" : "RUB", { cents: true }) : null;
}
