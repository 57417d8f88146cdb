// What the checker commands answer and what its settings section holds.

export interface CheckerFind {
  id: number;
  ruleId?: number | null;
  state: string;
  offerId?: number | null;
  title?: string | null;
  seller?: string | null;
  reviews?: number | null;
  price?: number | null;
  market?: number | null;
  currency?: string | null;
  at?: number | null;
  auto?: boolean | null;
  risky?: boolean | null;
  // The marketplace order of a bought find.
  order?: string | null;
}

export interface RuleState {
  checkedAt?: number | null;
  matches?: number | null;
  pool?: number | null;
  market?: number | null;
}

export interface CheckerStatus {
  finds: CheckerFind[];
  rules: Record<string, RuleState>;
  // Section checks since the server started.
  checks?: number | null;
  bought?: number | null;
  spent?: number | null;
  balance?: number | null;
  balanceAt?: number | null;
  currency?: string | null;
  // The last find could not be bought for lack of money.
  noMoney?: boolean | null;
}

export interface CheckRule {
  id: number;
  name: string;
  enabled: boolean;
  nodeId: number;
  game: string;
  section: string;
  filters: Record<string, string>;
  include: string;
  exclude: string;
  minPrice: number;
  maxPrice: number;
  minDiscount: number;
  minReviews: number;
  minStars: number;
  minSellerDays: number;
  onlineOnly: boolean;
  autoOnly: boolean;
  skipRisky: boolean;
  onlyNew: boolean;
  quantity: number;
  buyer: Record<string, string>;
  action: "notify" | "buy";
  intervalSecs: number;
  resale: boolean;
  resaleMarkup: number;
  resaleActive: boolean;
}

export interface CheckerSettings {
  enabled: boolean;
  rules: CheckRule[];
  dailyBudget: number;
  dailyLimit: number;
  sellerOnce: boolean;
  currency: string;
}

export interface SectionFilter {
  name: string;
  label: string;
  kind: "choice" | "range" | "flag" | "text";
  options?: { value: string; label: string }[];
  when: { name: string; values: string[] }[];
}

export interface SectionView {
  nodeId: number;
  currency: string | null;
  offers: number;
  filters: SectionFilter[];
  buyerFields: { name: string; label: string }[];
  balance: number | null;
}

export interface PreviewItem {
  offerId: number;
  title: string;
  seller: string;
  reviews: number;
  stars: number | null;
  online: boolean;
  price: number;
  discount: number | null;
  risky: boolean;
}

export interface Preview {
  total: number;
  pool: number;
  matches: number;
  market: number | null;
  currency: string | null;
  items: PreviewItem[];
}

export interface Purchase {
  id: string;
  date: number | null;
  dateText: string;
  title: string;
  category: string;
  amount: number;
  currency: string;
  seller: string;
  sellerId: number | null;
  status: "paid" | "closed" | "refunded";
  resold: { lotId: number; title: string; at: number } | null;
}

export interface ResaleSource {
  order: string;
  offerId: number | null;
  nodeId: number;
  gameId: number | null;
  game: string | null;
  section: string;
  title: string;
  description: string;
  // Form fields as [name, value] pairs, in the order the section's form has them.
  values: [string, string][];
  matched: string[];
  skipped: string[];
  secrets: string[];
  autoDelivery: boolean;
  paid: number | null;
  seller: string | null;
  sellerId: number | null;
  messages: string[];
}
