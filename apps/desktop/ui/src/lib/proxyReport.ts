// The proxy check report: what each finding means for the account, and the verdict.
import type { ProxyReport } from "./types";

export type Level = "ok" | "note" | "warn" | "risk" | "fail";

export interface ReportItem {
  level: Level;
  label: string;
  title: string;
  detail?: string;
}

export type Verdict = "Не подходит" | "Опасный" | "С замечаниями" | "Хороший" | "Отличный";

const CIS = new Set(["RU", "BY", "KZ", "KG", "AM", "AZ", "MD", "TJ", "UZ", "TM", "UA", "GE"]);

export const NETWORK_WORDS: Record<string, string> = {
  residential: "Домашний интернет",
  wireless: "Мобильная сеть",
  business: "Сеть компании",
  hosting: "Дата-центр",
};

export function reportItems(report: ProxyReport): ReportItem[] {
  const items: ReportItem[] = [];
  const inspect = report.inspect ?? null;
  const rep = inspect?.reputation ?? null;

  // 1. Works at all, and how fast.
  if (!report.ok) {
    items.push({ level: "fail", label: "Не работает", title: "Прокси не работает", detail: report.error ?? undefined });
  } else if ((report.latency ?? 0) > 2000) {
    items.push({ level: "warn", label: `${report.latency} мс`, title: "Прокси медленный", detail: `ответ за ${report.latency} мс` });
  } else if (report.latency != null) {
    items.push({ level: "ok", label: `${report.latency} мс`, title: "Прокси работает" });
  }
  if (!report.ok) return items;

  // 2. Our own server.
  if (inspect?.server) {
    items.push({ level: "fail", label: "IP сервера", title: "Это IP нашего сервера", detail: "нужен внешний прокси" });
  }

  // 3. Whose the address is.
  if (inspect?.taken) {
    items.push({ level: "fail", label: "IP занят", title: "IP занят другим аккаунтом лаунчера", detail: "Zuvelo свяжет аккаунты на одном IP" });
  } else if (inspect?.ownerName) {
    items.push({
      level: "ok",
      label: `IP аккаунта ${inspect.ownerName}`,
      title: `IP закреплён за аккаунтом ${inspect.ownerName}`,
      detail: "через этот прокси можно войти только в него",
    });
  } else if (inspect) {
    items.push({ level: "ok", label: "IP свободен", title: "IP свободен" });
  }

  // 4. The home address shows through.
  if (inspect?.ip && report.homeIp && inspect.ip === report.homeIp) {
    items.push({ level: "warn", label: "Домашний IP", title: "IP совпадает с вашим домашним", detail: "прокси не меняет адрес" });
  }

  // 5. The marketplace through the proxy.
  const code = report.zuvelo;
  if (code === 200) {
    items.push({ level: "ok", label: "Zuvelo открывается", title: "Zuvelo открывается" });
  } else if (code === 403 || code === 429 || code === 503) {
    items.push({ level: "fail", label: `Zuvelo: ${code}`, title: "Zuvelo не пускает этот IP", detail: "адрес уже под подозрением" });
  } else if (code === null || code === undefined) {
    items.push({ level: "fail", label: "Zuvelo недоступен", title: "Zuvelo не открылся через прокси", detail: report.zuveloError ?? undefined });
  } else {
    items.push({ level: "warn", label: `Zuvelo ${code}`, title: `Zuvelo ответил кодом ${code}` });
  }

  // 6. Country and network kind.
  const country = rep?.country?.toUpperCase() ?? null;
  if (!country) {
    items.push({ level: "note", label: "Страна неизвестна", title: "Страну определить не удалось" });
  } else if (!CIS.has(country)) {
    items.push({
      level: "note",
      label: "Не СНГ",
      title: `IP из страны ${country}`,
      detail: "можно работать, но мы советуем IP из СНГ, ближе к вашим обычным входам в Zuvelo",
    });
  }
  if (rep?.network === "hosting") {
    items.push({ level: "warn", label: "Дата-центр", title: "Адрес дата-центра", detail: "домашний или мобильный IP выглядит естественнее" });
  }

  // 7. Reputation.
  if (!rep) {
    items.push({ level: "warn", label: "Репутация неизвестна", title: "Репутацию проверить не удалось", detail: "сервис проверки не ответил" });
  } else {
    const flags = rep.flags ?? {};
    const risk = typeof rep.risk === "number" ? rep.risk : null;
    if (flags.tor) {
      items.push({ level: "fail", label: "Tor", title: "IP из сети Tor", detail: "с таким адресом аккаунт блокируют" });
    } else if (flags.compromised) {
      items.push({ level: "fail", label: "Взломан", title: "IP числится взломанным", detail: "с него шли атаки" });
    } else if (risk !== null && risk >= 67) {
      items.push({ level: "risk", label: `Риск ${risk}`, title: `Плохая репутация, риск ${risk} из 100`, detail: "IP замечен в спаме или атаках" });
    } else if (flags.vpn) {
      items.push({ level: "risk", label: "Публичный VPN", title: "IP публичного VPN", detail: "через него сидят тысячи людей" });
    } else if (risk !== null && risk >= 34) {
      items.push({ level: "warn", label: `Риск ${risk}`, title: `Средняя репутация, риск ${risk} из 100` });
    } else {
      items.push({ level: "ok", label: risk === null ? "Чистая репутация" : `Риск ${risk}`, title: "Чистая репутация" });
    }
    if (flags.proxy && !flags.vpn && !flags.tor) {
      items.push({ level: "warn", label: "В базах прокси", title: "IP есть в базах прокси", detail: "для купленного прокси это обычно" });
    }
  }

  // 8. Neighbours on the address.
  const devices = rep?.devices;
  if (typeof devices === "number") {
    if (devices > 20) {
      items.push({ level: "risk", label: "Общий IP", title: `Общий IP, на нём ${devices} устройств`, detail: "можно оказаться рядом с чужими аккаунтами" });
    } else if (devices >= 4) {
      items.push({ level: "warn", label: `Устройств: ${devices}`, title: `Устройств: ${devices}` });
    } else {
      items.push({ level: "ok", label: "Отдельный IP", title: "Отдельный IP" });
    }
  }
  return items;
}

export function verdict(items: ReportItem[]): Verdict {
  if (items.some((i) => i.level === "fail")) return "Не подходит";
  if (items.some((i) => i.level === "risk")) return "Опасный";
  const warnings = items.filter((i) => i.level === "warn").length;
  if (warnings >= 2) return "С замечаниями";
  if (warnings === 1) return "Хороший";
  return "Отличный";
}

// Whether the report allows saving: never for an unusable proxy, and for a dangerous one
// only once the user accepted the risk.
export function canSave(v: Verdict | null, riskAccepted: boolean): boolean {
  if (!v || v === "Не подходит") return false;
  if (v === "Опасный") return riskAccepted;
  return true;
}
