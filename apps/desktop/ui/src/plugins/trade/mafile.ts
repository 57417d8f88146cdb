// The maFile checks of the connect dialog, in the order the program itself reads the file,
// so that the dialog never takes a file the program refuses for another reason, nor the
// reverse. The texts are the dialog's own; `kind` is what the program would answer.

export const MAFILE_MAX_BYTES = 65_536;

export type MafileProblem = "tooLarge" | "unreadable" | "encrypted" | "notJson" | "noShared" | "noIdentity" | "badLogin" | "badShared" | "badIdentity";

export const MAFILE_TEXTS: Record<MafileProblem, string> = {
  tooLarge: "Файл слишком большой для maFile",
  unreadable: "Файл не прочитался",
  encrypted: "Файл зашифрован. В Steam Desktop Authenticator откройте Manage Encryption, снимите шифрование и выберите файл снова",
  notJson: "Это не maFile: внутри должен быть JSON",
  noShared: "В файле нет shared_secret, без него бот не войдёт в Steam",
  noIdentity: "В файле нет identity_secret, без него трейды не подтвердить",
  badLogin: "Логин Steam указан неверно: нужен логин для входа, а не ник в профиле",
  badShared: "shared_secret указан неверно: это строка из maFile длиной 28 символов, обычно заканчивается на «=»",
  badIdentity: "identity_secret указан неверно: это строка из maFile длиной 28 символов, обычно заканчивается на «=»",
};

export const SECRET_HINT = "28 символов, на конце «=»";

export interface MafileKeys {
  // Empty when the file names no account.
  accountName: string;
  sharedSecret: string;
  identitySecret: string;
}

export type MafileCheck = { ok: true; keys: MafileKeys } | { ok: false; problem: MafileProblem; text: string };

const refuse = (problem: MafileProblem): MafileCheck => ({ ok: false, problem, text: MAFILE_TEXTS[problem] });

// Unicode White_Space, which the program trims and drops; JavaScript's own \s differs
// (it counts U+FEFF and misses U+0085).
const WHITE = "\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const EDGES = new RegExp(`^[${WHITE}]+|[${WHITE}]+$`, "g");
const ALL_WHITE = new RegExp(`[${WHITE}]`, "g");

export const trimWhite = (text: string) => text.replace(EDGES, "");
// Runs of white space made one space and the ends dropped, as the program keeps the offer message.
export const collapseWhite = (text: string) => trimWhite(text.replace(new RegExp(`[${WHITE}]+`, "g"), " "));

const ENCRYPTED = /^[A-Za-z0-9+/=\r\n]+$/;
const LOGIN = /^[A-Za-z0-9\-._@]{2,64}$/;
const B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 2 to 64 ASCII letters, digits, "-", ".", "_" and "@" once trimmed.
export function checkLogin(text: string): string | null {
  const login = trimWhite(text);
  return LOGIN.test(login) ? login : null;
}

// White space dropped, then the canonical Base64 of exactly 20 bytes: 27 characters, the
// last one's two spare bits clear, and one "=".
export function checkSecret(text: string): string | null {
  const compact = text.replace(ALL_WHITE, "");
  if (!/^[A-Za-z0-9+/]{27}=$/.test(compact)) return null;
  // The character before the padding carries the two spare bits.
  return (B64.indexOf(compact[compact.length - 2]) & 3) === 0 ? compact : null;
}

function textMember(file: unknown, first: string, second: string): string | null {
  if (!file || typeof file !== "object" || Array.isArray(file)) return null;
  for (const key of [first, second]) {
    const value = (file as Record<string, unknown>)[key];
    if (typeof value !== "string") continue;
    const text = trimWhite(value);
    if (text) return text;
  }
  return null;
}

export function checkMafileText(raw: string): MafileCheck {
  let text = raw;
  while (text.startsWith("\uFEFF")) text = text.slice(1);
  text = trimWhite(text);
  if (text && text[0] !== "{" && ENCRYPTED.test(text)) return refuse("encrypted");
  let file: unknown;
  try {
    file = JSON.parse(text);
  } catch {
    return refuse("notJson");
  }
  const shared = textMember(file, "shared_secret", "sharedSecret");
  if (!shared) return refuse("noShared");
  const identity = textMember(file, "identity_secret", "identitySecret");
  if (!identity) return refuse("noIdentity");
  const name = textMember(file, "account_name", "accountName");
  let accountName = "";
  if (name) {
    const login = checkLogin(name);
    if (!login) return refuse("badLogin");
    accountName = login;
  }
  const sharedSecret = checkSecret(shared);
  if (!sharedSecret) return refuse("badShared");
  const identitySecret = checkSecret(identity);
  if (!identitySecret) return refuse("badIdentity");
  return { ok: true, keys: { accountName, sharedSecret, identitySecret } };
}

export const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

// A chosen or dropped file: the size is checked before a byte is read.
export async function checkMafileFile(file: Blob): Promise<{ check: MafileCheck; text: string | null }> {
  if (file.size > MAFILE_MAX_BYTES) return { check: refuse("tooLarge"), text: null };
  let text: string;
  try {
    text = await file.text();
  } catch {
    return { check: refuse("unreadable"), text: null };
  }
  return { check: checkMafileText(text), text };
}

// Pasted text goes through the same size rule as a file.
export function checkPastedMafile(text: string): MafileCheck {
  if (utf8Bytes(text) > MAFILE_MAX_BYTES) return refuse("tooLarge");
  return checkMafileText(text);
}
