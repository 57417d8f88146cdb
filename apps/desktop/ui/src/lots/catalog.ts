// The marketplace catalogue, loaded once per window, and the game search over it.
import { invoke } from "../ipc/invoke";
import { fold } from "./rules";
import type { CatalogSection } from "./types";

export type { CatalogSection };

export interface CatalogGame {
  gameId: number;
  name: string;
  sections: CatalogSection[];
}

let loading: Promise<CatalogGame[]> | null = null;

export function loadCatalog(): Promise<CatalogGame[]> {
  if (!loading) {
    loading = invoke("zuvelo_catalog").then(groupCatalog);
    // A failed load is asked again next time.
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

export function forgetCatalog(): void {
  loading = null;
}

export function groupCatalog(sections: CatalogSection[]): CatalogGame[] {
  const games = new Map<number, CatalogGame>();
  for (const s of sections) {
    const g = games.get(s.gameId) ?? { gameId: s.gameId, name: s.game, sections: [] };
    g.sections.push(s);
    games.set(s.gameId, g);
  }
  return [...games.values()];
}

// Short names and slang sellers type, each to words of the game's name.
export const ALIASES: Record<string, string> = {
  кс: "counter-strike",
  ксго: "counter-strike",
  кс2: "counter-strike 2",
  cs: "counter-strike",
  csgo: "counter-strike",
  дота: "dota",
  дота2: "dota 2",
  роблокс: "roblox",
  тг: "telegram",
  телега: "telegram",
  телеграм: "telegram",
  майн: "minecraft",
  майнкрафт: "minecraft",
  кт: "clash royale",
  кр: "clash royale",
  клеш: "clash",
  бс: "brawl stars",
  бравл: "brawl stars",
  пабг: "pubg",
  пубг: "pubg",
  гта: "grand theft auto",
  gta: "grand theft auto",
  вов: "world of warcraft",
  wow: "world of warcraft",
  танки: "world of tanks",
  вот: "world of tanks",
  варфейс: "warface",
  фортнайт: "fortnite",
  фифа: "fifa",
  раст: "rust",
  валорант: "valorant",
  валик: "valorant",
  геншин: "genshin impact",
  геншн: "genshin impact",
  лол: "league of legends",
  апекс: "apex legends",
  стим: "steam",
  дискорд: "discord",
  дс: "discord",
  тикток: "tiktok",
  тт: "tiktok",
  инста: "instagram",
  ютуб: "youtube",
  вк: "vk",
  спотифай: "spotify",
  нетфликс: "netflix",
  эпик: "epic games",
  хойка: "hearts of iron",
  стандофф: "standoff 2",
  со2: "standoff 2",
  мобла: "mobile legends",
  мл: "mobile legends",
  хонкай: "honkai",
  хср: "honkai: star rail",
  тарков: "escape from tarkov",
  eft: "escape from tarkov",
  доттс: "dead by daylight",
  дбд: "dead by daylight",
  ворзон: "warzone",
  колда: "call of duty",
  кол: "call of duty",
  оверватч: "overwatch",
  ов: "overwatch",
  сталкрафт: "stalcraft",
  лост: "lost ark",
  ла: "lost ark",
  блек: "black desert",
  бдо: "black desert",
  аион: "aion",
  линейка: "lineage",
  ла2: "lineage 2",
  варфрейм: "warframe",
  ева: "eve online",
  ркн: "vpn",
  впн: "vpn",
  чатгпт: "chatgpt",
  гпт: "chatgpt",
};

const compact = (t: string) => fold(t).replace(/[^\p{L}\p{N}]/gu, "");
const acronym = (t: string) =>
  fold(t)
    .split(/[^\p{L}\p{N}]+/u)
    .filter(Boolean)
    .map((w) => w[0])
    .join("");

export const MAX_GAMES = 120;

const words = (t: string) =>
  fold(t)
    .split(/[^\p{L}\p{N}]+/u)
    .filter(Boolean);
// Short words like "кс" must start a word, or they would hit the middle of unrelated ones.
const startsAWord = (text: string, word: string) => words(text).some((w) => w.startsWith(word));

function wordMatches(word: string, game: CatalogGame): boolean {
  if (startsAWord(game.name, word) || compact(game.name).startsWith(compact(word)) || acronym(game.name) === word) return true;
  const alias = ALIASES[word];
  if (alias && fold(game.name).includes(alias)) return true;
  return game.sections.some((s) => startsAWord(s.name, word));
}

// Every word must match; a name starting with the query comes first.
// The regions a game's sections are sold in, to tell apart games of the same name.
export function gameRegions(game: CatalogGame): string {
  return [...new Set(game.sections.map((s) => s.region).filter((r): r is string => !!r))].join(", ");
}

export function searchGames(games: CatalogGame[], query: string): { games: CatalogGame[]; more: boolean } {
  const words = fold(query).split(/\s+/).filter(Boolean);
  if (!words.length) return { games: games.slice(0, MAX_GAMES), more: games.length > MAX_GAMES };
  const found = games.filter((g) => words.every((w) => wordMatches(w, g)));
  const q = fold(query).trim();
  const startsWith = (g: CatalogGame) => {
    const name = fold(g.name);
    const alias = ALIASES[q];
    return name.startsWith(q) || (alias !== undefined && name.startsWith(alias));
  };
  const ranked = [...found.filter(startsWith), ...found.filter((g) => !startsWith(g))];
  return { games: ranked.slice(0, MAX_GAMES), more: ranked.length > MAX_GAMES };
}

export function gameInitials(name: string): string {
  const words = name.split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  return (words.length > 1 ? words[0][0] + words[1][0] : (words[0] ?? "?").slice(0, 2)).toUpperCase();
}

export function gameColour(name: string): string {
  let h = 0;
  for (const ch of name) h = (h * 31 + ch.codePointAt(0)!) % 360;
  return `hsl(${h} 55% 42%)`;
}
