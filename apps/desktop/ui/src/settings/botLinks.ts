// The linked Telegram accounts as the server lists them, read apart from the bot section so
// that the home page's checklist does not load the section with it.
import type { BotLink, BotLinks } from "../lib/types";

export interface Links {
  links: BotLink[];
  bot: string | null;
}

export function readLinks(answer: BotLinks | null): Links {
  if (Array.isArray(answer)) return { links: answer, bot: null };
  return {
    links: Array.isArray(answer?.links) ? answer.links : [],
    bot: typeof answer?.bot === "string" ? answer.bot : null,
  };
}
