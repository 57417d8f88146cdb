// Classifying and totalling a large history, as the operations view does on each period.
// Run: npx vitest bench --run tests/finance.bench.ts (goal: under 100 ms a run).
import { bench } from "vitest";
import { classify, periodTotals, type FinanceSnapshot, type Transaction } from "../src/finance/rules";

const KINDS = ["order", "order", "order", "payment", "withdraw", "other"];
const STATUSES = ["completed", "completed", "completed", "waiting", "cancelled"];
const transactions: Transaction[] = Array.from({ length: 50_000 }, (_, i) => ({
  id: i + 1,
  timestamp: 1_700_000_000 + i * 60,
  dateText: "",
  title: `Заказ #O${Math.floor(i / 3)}`,
  kind: KINDS[i % KINDS.length],
  status: STATUSES[i % STATUSES.length],
  amount: (i % 11 === 0 ? -1 : 1) * (10 + (i % 97) + 0.37),
  currency: i % 13 === 0 ? "$" : "₽",
}));
const snapshot: FinanceSnapshot = { transactions, orders: {}, balances: { accounts: [], inDeals: null }, fetchedAt: 0, coveredSince: null };

bench("classify and total 50,000 transactions", () => {
  periodTotals(classify(snapshot), 1_700_000_000 + 20_000 * 60);
});
