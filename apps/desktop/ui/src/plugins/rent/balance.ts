import { formatMoney } from "../../lib/format";
import type { RentBalance } from "./types";

// The supplier's balance in the currency that pays for the rentals.
export function balanceText(balance: RentBalance | null | undefined, payCurrency: string): string | null {
  if (!balance) return null;
  const v = payCurrency === "USD" ? balance.balanceUsd : balance.balanceRub;
  return typeof v === "number" ? formatMoney(v, payCurrency === "USD" ? "USD" : "RUB", { cents: true }) : null;
}
