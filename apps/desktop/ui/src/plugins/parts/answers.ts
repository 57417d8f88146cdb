// The supplier plugins' answers as the server sends them and the pages read them: the status
// (every order action answers with it too), the catalogue and a test purchase. The pages
// read each key defensively: any of them may be missing.
import type { Job } from "./orders";

export type SupplierStatus = {
  connected?: boolean;
  balance?: number | null;
  currency?: string | null;
  balanceAt?: number | null;
  spentToday?: number | null;
  jobs?: Job[];
  message?: string | null;
};

// One catalogue entry under the names either supplier uses.
export type CatalogEntry = {
  id?: number;
  serviceId?: number;
  productId?: number;
  name?: string;
  title?: string;
  price?: number | string;
  stock?: number | null;
  available?: number | null;
  kind?: string;
  group?: string | null;
  category?: string | null;
  country?: string | null;
  region?: string | null;
  currency?: string | null;
  description?: string | null;
  descriptionRu?: string | null;
  descriptionEn?: string | null;
  instruction?: string | null;
  how?: string | null;
};

export type CatalogAnswer = CatalogEntry[] | { items?: CatalogEntry[]; services?: CatalogEntry[]; products?: CatalogEntry[] };

// A test purchase: the code under one of the usual names; the rest is shown as its structure.
export type TestPurchaseAnswer = {
  orderId?: string;
  order?: number;
  status?: string;
  price?: number;
  code?: string;
  codes?: string[];
  key?: string;
  data?: string | string[];
  [key: string]: unknown;
};
