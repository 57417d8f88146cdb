export interface LotItem {
  id: number;
  nodeId: number;
  title: string;
  server?: string | null;
  side?: string | null;
  price: number | null;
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
