export interface LotItem {
  id: number;
  nodeId: number;
  title: string;
  server?: string | null;
  side?: string | null;
  price: number;
  currency: string;
  amount?: number | null;
  auto: boolean;
  active: boolean;
}

export interface SectionView {
  nodeId: number;
  gameId?: number | null;
  game?: string | null;
  region?: string | null;
  name: string;
  scanned: boolean;
  error?: string | null;
}

export interface LotsView {
  lots: LotItem[];
  sections: SectionView[];
  fetchedAt: number;
  fullAt: number;
}

// A section of the marketplace's catalogue.
export interface CatalogSection {
  nodeId: number;
  gameId: number;
  game: string;
  region?: string | null;
  name: string;
}

// One offer of the seller's profile with its section from the catalogue.
export interface MyLot {
  id: number;
  nodeId: number;
  nodeName: string;
  title: string;
  price: number | null;
  currency: string;
  gameId: number | null;
  game: string | null;
  region?: string | null;
  section: string | null;
}

// The marketplace's verdict on a saved or deleted lot: the field errors as [field, message].
export interface SaveAnswer {
  done: boolean;
  error: string | null;
  errors: [string, string][];
}

export interface RaiseOutcome {
  raised: boolean;
  // Seconds until the sections may be raised again.
  wait: number | null;
  message: string | null;
}

// A payment method of a section as another seller's offer shows it.
export interface PaymentMethod {
  name: string;
  price: number;
  unit: string;
  factors: number[];
}

// What a buyer pays by one method, for the calculator's price.
export interface MethodPrice {
  name: string;
  price: number;
  currency: string;
  pos: number;
}

// One lot of a batch as it was made, or why not (the form field blamed, if any).
export interface CreateRow {
  key: number;
  title: string;
  ok: boolean;
  offerId: number | null;
  // The lot's number is still being looked for.
  searching: boolean;
  message: string | null;
  field: string | null;
}
export interface CreateAnswer {
  results: CreateRow[];
  stopped: boolean;
}

// Another seller's offer prepared as the values of a new lot in its section; its images
// are already uploaded into the seller's account.
export interface BorrowResult {
  nodeId: number;
  gameId: number | null;
  game: string | null;
  section: string;
  values: [string, string][];
  matched: string[];
  skipped: string[];
  images: { id: string; thumb: string; full: string }[];
}

// The price picture of a lot against its section's rivals.
export interface Rival {
  offerId: number;
  seller: string;
  title: string;
  price: number;
  online: boolean;
  stars: number | null;
  reviews: number;
  auto: boolean;
  tag: "trusted" | "regular" | "newbie" | "dumping" | "suspicious" | "overpriced";
}
export interface Analysis {
  currency: string;
  total: number;
  similar: number;
  counted: number;
  trusted: number;
  suspicious: number;
  dumping: number;
  byTitle: boolean;
  low: number | null;
  high: number | null;
  market: number | null;
  fast: number | null;
  optimal: number | null;
  anchor: string | null;
  beaten: number;
  markup: number | null;
  rivals: Rival[];
}

// A rental section's prices for one game and term.
export interface RentRival {
  offerId: number;
  seller: string;
  title: string;
  price: number;
  online: boolean;
  reviews: number;
  auto: boolean;
  bait: boolean;
}
export interface RentPoint {
  productId: number;
  hours: number;
  count: number;
  low: number | null;
  median: number | null;
  target: number | null;
  rivals: RentRival[];
  own: number[];
}
export interface RentMarket {
  // The section's commission factor, when it could be measured.
  markup: number | null;
  points: RentPoint[];
}

// An SMM section's per-1000 prices of one service kind.
export interface SmmMarket {
  markup: number | null;
  offers: number;
  low: number | null;
  quarter: number | null;
  median: number | null;
}

// The lots' visibility in the sections, as the server tells it.
export interface LotsVisibility {
  hidden?: boolean;
  partly?: boolean;
}

export interface LotsProgress {
  done: number;
  total: number;
  stage: string;
}

export interface HeldLot {
  lotId: number;
  reason: string;
  quiet?: boolean;
}

export interface BulkResult {
  id: number;
  nodeId: number;
  title: string;
  ok: boolean;
  skipped: boolean;
  message: string | null;
  before: [string, string][];
  after: [string, string][];
}

export interface BulkOutcome {
  results: BulkResult[];
  stopped: boolean;
  undoable: boolean;
}

export type BulkAction =
  | { type: "activate" }
  | { type: "deactivate" }
  | { type: "delete" }
  | { type: "price"; mode: "percent" | "delta" | "set"; value: number }
  | { type: "replace"; find: string; replace: string }
  | { type: "restore"; fields: string[] };
