// The goods supplier's catalogue as the wizard groups it, and the checks of its lots.
import type { CatalogItem } from "../parts/TestPurchase";
import { INSTRUCTION_LIMIT } from "../parts/wizard";
import { charCount } from "../../lib/textChecks";

const GROUPS: [RegExp, string][] = [
  [/gemini/i, "Gemini, промо"],
  [/подписк|subscription|\bplus\b|\bpro\b|premium|spotify|netflix|youtube|capcut/i, "С подпиской"],
  [/chatgpt|openai|gpt/i, "ChatGPT, аккаунты"],
];

// The catalogue's own group when it has one, else one guessed from the name.
export function foxGroup(item: CatalogItem): string {
  if (item.group?.trim()) return item.group.trim();
  return GROUPS.find(([re]) => re.test(item.name))?.[1] ?? "Прочее";
}

export const foxBinding = (item: CatalogItem, how: string, sale: number | null) => ({ productId: item.id, product: item.name, how, sale: sale ?? 0 });

export function instructionTooLong(text: string): boolean {
  return charCount(text) > INSTRUCTION_LIMIT;
}
