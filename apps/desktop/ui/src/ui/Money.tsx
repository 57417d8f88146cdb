import { formatMoney, type MoneyOptions } from "../lib/format";

// An amount as the pages show it: ru-RU, the currency's sign, figures of equal width.
export function Money({
  value,
  currency,
  className,
  ...options
}: { value: number | null | undefined; currency?: string | null; className?: string } & MoneyOptions) {
  return <span className={className ? `num ${className}` : "num"}>{formatMoney(value, currency, options)}</span>;
}
