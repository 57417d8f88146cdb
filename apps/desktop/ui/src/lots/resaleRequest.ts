// A purchase prepared for re-listing. The checker page's resale dialog fills it and
// switches to the lots page, whose editor opens with it once and then clears it.
import { createStore } from "../lib/store";
import { nav } from "../stores/nav";

export interface ResaleRequest {
  // The order as the marketplace numbers it (upper-case letters and digits).
  order: string;
  // Section of the seller's lot; the editor opens that section's form.
  nodeId: number;
  // Form values to put in the editor: the seller's titles, description and parameters,
  // the price with the markup, and the auto-delivery fields.
  values: Record<string, string>;
  // What the purchase cost, for the editor's header line; absent when unknown.
  paidAmount?: number;
  paidCurrency?: string;
}

export const resaleStore = createStore<{ request: ResaleRequest | null }>({ request: null });

export function openResale(request: ResaleRequest): void {
  resaleStore.set({ request });
  nav.go("lots");
}

// The editor takes the request once; a second open of the page starts clean.
export function takeResale(): ResaleRequest | null {
  const { request } = resaleStore.get();
  if (request) resaleStore.set({ request: null });
  return request;
}
