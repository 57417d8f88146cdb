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
