// Lot texts of the top-up plugin, built per service: the Steam top-up by login has its own
// instruction, gift cards say their country and currency and how they are activated.
import type { CatalogItem } from "../parts/TestPurchase";

interface Service {
  group: string;
  match: RegExp;
  // How the buyer uses the code, in both languages.
  ru: string;
  en: string;
}

const SERVICES: Service[] = [
  {
    group: "Apple",
    match: /apple|itunes|app store/i,
    ru: "Активация: App Store, фото профиля, «Погасить подарочную карту или код», введите код. Регион Apple ID должен совпадать с регионом карты.",
    en: "Activation: App Store, your profile picture, “Redeem Gift Card or Code”, enter the code. The Apple ID region must match the card's region.",
  },
  {
    group: "Google Play",
    match: /google/i,
    ru: "Активация: Google Play, меню профиля, «Платежи и подписки», «Использовать подарочный код». Регион аккаунта должен совпадать с регионом карты.",
    en: "Activation: Google Play, profile menu, “Payments & subscriptions”, “Redeem gift code”. The account region must match the card's region.",
  },
  {
    group: "Roblox",
    match: /roblox|robux/i,
    ru: "Активация: roblox.com/redeem, войдите в свой аккаунт и введите код. Робуксы или кредит придут сразу.",
    en: "Activation: roblox.com/redeem, sign in and enter the code. Robux or credit arrive at once.",
  },
  {
    group: "PlayStation",
    match: /playstation|psn|\bps\s?[45]?\b/i,
    ru: "Активация: PlayStation Store, «Активировать код», введите код. Регион аккаунта PSN должен совпадать с регионом карты.",
    en: "Activation: PlayStation Store, “Redeem code”, enter the code. The PSN account region must match the card's region.",
  },
  {
    group: "Xbox",
    match: /xbox/i,
    ru: "Активация: microsoft.com/redeem или Microsoft Store на Xbox, «Использовать код». Регион аккаунта должен совпадать с регионом карты.",
    en: "Activation: microsoft.com/redeem or the Microsoft Store on Xbox, “Redeem a code”. The account region must match the card's region.",
  },
  {
    group: "Nintendo",
    match: /nintendo|eshop/i,
    ru: "Активация: Nintendo eShop, «Активировать код», введите 16 символов кода. Регион аккаунта должен совпадать с регионом карты.",
    en: "Activation: Nintendo eShop, “Redeem code”, enter the 16-character code. The account region must match the card's region.",
  },
  {
    group: "Steam",
    match: /steam/i,
    ru: "Активация: Steam, «Игры», «Активировать в Steam», введите код кошелька. Деньги придут на баланс сразу.",
    en: "Activation: Steam, “Games”, “Activate a Product on Steam”, enter the wallet code. The money arrives at once.",
  },
];

const OTHER: Service = {
  group: "Другие карты",
  match: /.^/,
  ru: "Активация: на сайте или в приложении сервиса, раздел подарочных карт или кодов, введите код.",
  en: "Activation: on the service's site or app, in its gift cards or codes section, enter the code.",
};

// Country by a code or name in the item's name.
const COUNTRIES: [RegExp, string, string][] = [
  [/\b(us|usa)\b|сша/i, "США", "USA"],
  [/\b(eu|europe)\b|европ/i, "Европа", "Europe"],
  [/\b(uk|gb)\b|британ/i, "Великобритания", "UK"],
  [/\b(tr|turkey)\b|турц/i, "Турция", "Turkey"],
  [/\b(kz)\b|казах/i, "Казахстан", "Kazakhstan"],
  [/\b(in|india)\b|инди/i, "Индия", "India"],
  [/\b(pl|poland)\b|польш/i, "Польша", "Poland"],
  [/\b(br|brazil)\b|бразил/i, "Бразилия", "Brazil"],
  [/\b(ae|uae)\b|оаэ/i, "ОАЭ", "UAE"],
];

const CURRENCIES: [RegExp, string][] = [
  [/\$|\busd\b/i, "USD"],
  [/€|\beur\b/i, "EUR"],
  [/£|\bgbp\b/i, "GBP"],
  [/\btry\b|₺/i, "TRY"],
  [/\bkzt\b|₸/i, "KZT"],
  [/\binr\b|₹/i, "INR"],
  [/\bpln\b/i, "PLN"],
  [/\bbrl\b/i, "BRL"],
  [/\baed\b/i, "AED"],
];

export function serviceGroup(item: CatalogItem): string {
  if (item.perUnit) return "Пополнение Steam";
  return (SERVICES.find((s) => s.match.test(item.name)) ?? OTHER).group;
}

export function cardRegion(item: CatalogItem): { ru: string; en: string; currency: string | null } | null {
  const text = `${item.name} ${item.country ?? ""}`;
  const country = COUNTRIES.find(([re]) => re.test(text));
  const currency = item.currency?.toUpperCase() ?? CURRENCIES.find(([re]) => re.test(item.name))?.[1] ?? null;
  if (!country && !currency) return null;
  return { ru: country?.[1] ?? "", en: country?.[2] ?? "", currency };
}

// How the buyer activates a code, sent with it ({активация}); a top-up by login has none.
export function activationOf(item: CatalogItem): string {
  if (item.perUnit) return "";
  return (SERVICES.find((s) => s.match.test(item.name)) ?? OTHER).ru;
}

export interface LotTexts {
  title: string;
  titleEn: string;
  description: string;
  descriptionEn: string;
}

// The ready texts of one catalogue item.
export function topupLotTexts(item: CatalogItem): LotTexts {
  if (item.perUnit) {
    return {
      title: "Пополнение Steam по логину · автоматически за минуту",
      titleEn: "Steam wallet top-up by login · automatic in a minute",
      description:
        "Пополнение баланса Steam по логину, без входа в аккаунт.\nПосле оплаты пришлите логин Steam: это имя для входа, а не ник в профиле. Бот проверит его, спросит подтверждение и пополнит баланс автоматически.\nКоличество в заказе — сумма пополнения в долларах.",
      descriptionEn:
        "Steam wallet top-up by login, no account access needed.\nAfter paying, send your Steam login: the sign-in name, not the profile nickname. The bot checks it, asks you to confirm and tops up the balance automatically.\nThe quantity of the order is the top-up amount in dollars.",
    };
  }
  const service = SERVICES.find((s) => s.match.test(item.name)) ?? OTHER;
  const region = cardRegion(item);
  const where = region?.ru ? ` (${region.ru})` : "";
  const whereEn = region?.en ? ` (${region.en})` : "";
  const money = region?.currency ? `Валюта карты: ${region.currency}. ` : "";
  const moneyEn = region?.currency ? `Card currency: ${region.currency}. ` : "";
  return {
    title: `Код ${item.name}${where} · моментально`,
    titleEn: `${item.name} code${whereEn} · instant delivery`,
    description: `Подарочная карта ${item.name}${where}. ${money}Код придёт в чат автоматически сразу после оплаты.\n${service.ru}`,
    descriptionEn: `${item.name} gift card${whereEn}. ${moneyEn}The code arrives in the chat automatically right after payment.\n${service.en}`,
  };
}
