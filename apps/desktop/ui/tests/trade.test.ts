import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import {
  MAFILE_MAX_BYTES,
  MAFILE_TEXTS,
  checkLogin,
  checkMafileFile,
  checkMafileText,
  checkPastedMafile,
  type MafileProblem,
} from "../src/plugins/trade/mafile";
import {
  fillCreator,
  groupItems,
  guessGroup,
  inventoryItem,
  lotValues,
  prepareLots,
  refillLots,
  stockText,
  tradeActions,
  tradeBadge,
  tradeSentence,
  type Creator,
  type InventoryItem,
  type TradeLot,
} from "../src/plugins/trade/model";
import type { Settings } from "../src/lib/types";
import { OFFER_LIMIT, offerMessageError } from "../src/plugins/trade/Settings";

// The case file the program's own maFile test reads.
const cases = JSON.parse(readFileSync(new URL("../../../../libs/steam/tests/data/mafile-cases.json", import.meta.url), "utf8")) as {
  mafile: { name: string; text?: string; json?: unknown; error?: string; guard?: { accountName: string; sharedSecret: string; identitySecret: string } }[];
  login: { text: string; login?: string; error?: string }[];
};

// The program's refusal texts and the dialog's problem each stands for.
const PROGRAM_PROBLEMS: [string, MafileProblem][] = [
  ["maFile зашифрован. В Steam Desktop Authenticator откройте «Manage Encryption», снимите шифрование и выберите файл снова", "encrypted"],
  ["Это не maFile: внутри должен быть JSON с shared_secret и identity_secret", "notJson"],
  ["В maFile нет shared_secret, без него не получится входить в Steam", "noShared"],
  ["В maFile нет identity_secret, без него трейды не подтвердить", "noIdentity"],
  ["Логин Steam указан неверно: нужен логин для входа, а не ник в профиле", "badLogin"],
  ["shared_secret указан неверно: это строка из maFile длиной 28 символов, обычно заканчивается на «=»", "badShared"],
  ["identity_secret указан неверно: это строка из maFile длиной 28 символов, обычно заканчивается на «=»", "badIdentity"],
];

describe("maFile checks on the program's case file", () => {
  it("agree with the program on every case", () => {
    expect(cases.mafile.length).toBeGreaterThan(40);
    const problems = new Map(PROGRAM_PROBLEMS);
    for (const c of cases.mafile) {
      const text = c.text ?? JSON.stringify(c.json);
      const got = checkMafileText(text);
      if (c.error) {
        expect(problems.has(c.error), `unknown program text in "${c.name}"`).toBe(true);
        expect(got, c.name).toEqual({ ok: false, problem: problems.get(c.error), text: MAFILE_TEXTS[problems.get(c.error)!] });
      } else {
        expect(got, c.name).toEqual({
          ok: true,
          keys: { accountName: c.guard!.accountName, sharedSecret: c.guard!.sharedSecret, identitySecret: c.guard!.identitySecret },
        });
      }
    }
  });

  it("read logins as the program does", () => {
    for (const c of cases.login) expect(checkLogin(c.text), JSON.stringify(c.text)).toBe(c.error ? null : c.login);
  });

  it("refuse a file over 65,536 bytes before reading it", async () => {
    const good = JSON.stringify({ shared_secret: "AQIDBAUGBwgJCgsMDQ4PEBESExQ=", identity_secret: "ZWZnaGlqa2xtbm9wcXJzdHV2d3g=" });
    const padded = (bytes: number) => good + " ".repeat(bytes - good.length);
    let read = 0;
    const blob = (bytes: number) => {
      const b = new Blob([padded(bytes)]);
      const text = b.text.bind(b);
      return Object.assign(b, { text: () => (read++, text()) });
    };
    expect((await checkMafileFile(blob(MAFILE_MAX_BYTES))).check.ok).toBe(true);
    expect(read).toBe(1);
    const big = await checkMafileFile(blob(MAFILE_MAX_BYTES + 1));
    expect(big.check).toEqual({ ok: false, problem: "tooLarge", text: "Файл слишком большой для maFile" });
    expect(read).toBe(1);
    expect(checkPastedMafile(padded(MAFILE_MAX_BYTES + 1)).ok).toBe(false);
    expect(checkPastedMafile(padded(MAFILE_MAX_BYTES)).ok).toBe(true);
  });

  it("report an unreadable file and keep the order of the checks", async () => {
    const broken = Object.assign(new Blob(["x"]), { text: () => Promise.reject(new Error("io")) });
    expect((await checkMafileFile(broken)).check).toMatchObject({ problem: "unreadable", text: "Файл не прочитался" });
    // No identity_secret gets its own text, not the generic one.
    expect(checkMafileText('{"shared_secret":"AQIDBAUGBwgJCgsMDQ4PEBESExQ="}')).toMatchObject({
      problem: "noIdentity",
      text: "В файле нет identity_secret, без него трейды не подтвердить",
    });
    expect(checkMafileText("{}")).toMatchObject({ text: "В файле нет shared_secret, без него бот не войдёт в Steam" });
    expect(checkMafileText("QUJD")).toMatchObject({
      text: "Файл зашифрован. В Steam Desktop Authenticator откройте Manage Encryption, снимите шифрование и выберите файл снова",
    });
    expect(checkMafileText("{oops")).toMatchObject({ text: "Это не maFile: внутри должен быть JSON" });
  });
});

const NOW = 1_765_000_000;

describe("deliveries", () => {
  it.each([
    [{ status: "waiting" }, "Ждём ссылку на обмен"],
    [{ status: "waiting", link: true }, "Проверяем ссылку"],
    [{ status: "waiting", link: true, partner: "gaben" }, "Ждём ссылку на обмен"],
    [{ status: "confirming" }, "Ждём «да» от покупателя"],
    [{ status: "confirming", holdDays: 0 }, "Ждём «да» от покупателя"],
    [{ status: "confirming", holdDays: 7 }, "Ждём ответа: Steam задержит на 7 дн."],
    [{ status: "confirming", holdDays: 1 }, "Ждём ответа: Steam задержит на 1 дн."],
    [{ status: "sending" }, "Отправляем трейд"],
    [{ status: "sent" }, "Трейд отправлен"],
    [{ status: "done" }, "Выдан"],
    [{ status: "failed" }, "Нужна ваша помощь"],
    [{ status: "refunded" }, "Деньги возвращены"],
    // A status this version does not know is named as such, never shown raw.
    [{ status: "weird_state" }, "Статус неизвестен"],
  ])("%o reads %s", (job, text) => {
    expect(tradeBadge({ orderId: "A", ...job }).text).toBe(text);
  });

  it("give actions to the owner only", () => {
    expect(tradeActions({ orderId: "A", status: "failed" }, true)).toEqual(["retry", "cancel", "resolve", "open"]);
    expect(tradeActions({ orderId: "A", status: "sent" }, true)).toEqual(["cancel", "resolve", "open"]);
    expect(tradeActions({ orderId: "A", status: "sending" }, true)).toEqual(["open"]);
    expect(tradeActions({ orderId: "A", status: "done" }, true)).toEqual(["open"]);
    expect(tradeActions({ orderId: "A", status: "failed" }, false)).toEqual([]);
  });

  it("sentence follows the switch, lots and jobs", () => {
    const settings = (trade: Record<string, unknown>) => ({ trade }) as unknown as Settings;
    const lot = { lotId: 1, name: "AK" };
    const at = (over: Partial<Parameters<typeof tradeSentence>[0]>) =>
      tradeSentence({ settings: settings({ enabled: true, lots: [lot] }), view: { connected: true, jobs: [] }, failed: false, ...over }).text;
    expect(at({ failed: true })).toBe("Не получилось загрузить VodoZivu");
    expect(at({ settings: settings({ enabled: false }), view: { connected: false } })).toBe("Сначала подключите Steam-аккаунт");
    expect(at({ settings: settings({ enabled: false }) })).toBe("Выключена");
    expect(at({ settings: settings({ enabled: true, lots: [] }) })).toBe("Включена, но лоты не привязаны");
    expect(
      at({
        view: {
          connected: true,
          jobs: [
            { orderId: "1", status: "failed" },
            { orderId: "2", status: "sent" },
          ],
        },
      }),
    ).toBe("Нужна ваша помощь: 1");
    expect(
      at({
        view: {
          connected: true,
          jobs: [
            { orderId: "2", status: "sent" },
            { orderId: "3", status: "waiting" },
            { orderId: "4", status: "done" },
          ],
        },
      }),
    ).toBe("В работе выдач: 2");
    expect(at({ view: { connected: true, jobs: [], message: "Steam отвечает медленно" } })).toBe("Работает · Steam отвечает медленно");
    expect(at({})).toBe("Работает, ждём оплаченные заказы");
    void NOW;
  });
});

const item = (over: Record<string, unknown>): InventoryItem =>
  inventoryItem({
    assetId: "1",
    classId: "10",
    name: "AK-47 | Redline (Field-Tested)",
    label: "AK-47 | Красная линия",
    wear: "Немного поношенное",
    rarity: "Засекреченное",
    type: "Винтовка",
    ...over,
  })!;

describe("the lot creator", () => {
  it.each([
    ["item without wear drops the bracketed part", "⭐ {предмет}[ ({износ})] ⚡", { предмет: "Наклейка | Cloud9" }, "⭐ Наклейка | Cloud9 ⚡"],
    ["item with wear keeps it", "⭐ {предмет}[ ({износ})] ⚡", { предмет: "AK", износ: "После полевых" }, "⭐ AK (После полевых) ⚡"],
    ["blank value counts as missing", "{предмет}[ ({износ})]", { предмет: "AK", износ: "  " }, "AK"],
    ["a part without placeholders stays", "{предмет} [new]", { предмет: "AK" }, "AK [new]"],
    [
      "line feeds kept, an optional line goes with its feed",
      "🎁 {предмет}\n[💎 Редкость: {редкость}\n][🏷 Наклейки: {наклейки}\n]\n⚡ Выдача",
      { предмет: "AK", редкость: "Тайное" },
      "🎁 AK\n💎 Редкость: Тайное\n\n⚡ Выдача",
    ],
    ["three or more line feeds become two", "a\n\n\n\nb", {}, "a\n\nb"],
    ["blanks before a line feed and double spaces go", "a  b \t\nc", {}, "a b\nc"],
    ["unknown placeholder is nothing", "{предмет} {нечто}!", { предмет: "AK" }, "AK !"],
    ["English names", "{предмет_en}[ · {редкость_en}]", { предмет_en: "AK", редкость_en: "Covert" }, "AK · Covert"],
  ])("%s", (_, template, values, out) => {
    expect(fillCreator(template, values as Record<string, string>)).toBe(out);
  });

  it("groups like items, a stickered or tagged one alone", () => {
    const items = [
      item({ assetId: "1" }),
      item({ assetId: "2" }),
      item({ assetId: "3", stickers: ["Cloud9"] }),
      item({ assetId: "4", nameTag: "Мой" }),
      item({ assetId: "5", name: "AWP | Asiimov (Field-Tested)" }),
      item({ assetId: "6" }),
    ];
    expect(groupItems(items).map((g) => g.items.map((i) => i.assetId))).toEqual([["1", "2", "6"], ["3"], ["4"], ["5"]]);
  });

  const creator: Creator = {
    titleRu: "{предмет}[ ({износ})]",
    titleEn: "{предмет_en}",
    descRu: "{предмет}\n[Наклейки: {наклейки}\n]Выдача",
    descEn: "",
    active: true,
  };

  it("guesses the item a lot's title names, the longest name winning", () => {
    const groups = groupItems([
      item({ assetId: "1" }),
      item({
        assetId: "2",
        name: "AK-47 | Redline (Minimal Wear)",
        label: "AK-47 | Красная линия (Немного поношенное)",
        values: { предмет_en: "AK-47 | Redline (MW)" },
      }),
      item({ assetId: "3", name: "AWP | Asiimov (Field-Tested)", label: "AWP | Азимов", values: { предмет_en: "AWP | Asiimov" } }),
    ]);
    const guess = (title: string) => guessGroup(title, groups)?.sample.assetId ?? null;
    expect(guess("⭐ AWP | Азимов ⚡ моментально")).toBe("3");
    expect(guess("awp | asiimov (field-tested) 24/7")).toBe("3");
    // The name with its wear is longer than the bare one, so the worn copy wins.
    expect(guess("AK-47 | Красная линия (Немного поношенное)")).toBe("2");
    expect(guess("ak-47 | красная  линия")).toBe("1");
    expect(guess("Нож-бабочка | Градиент")).toBeNull();
  });

  it("fills prepared lots again on a template change, except edited texts", () => {
    const [lot] = prepareLots(groupItems([item({}), item({ assetId: "2" })]), creator);
    expect(lot.texts.titleRu).toBe("AK-47 | Красная линия (Немного поношенное)");
    expect(lot.amount).toBe(2);
    const edited = { ...lot, texts: { ...lot.texts, titleRu: "Мой заголовок" }, edited: { titleRu: true } };
    const again = refillLots([edited], { ...creator, titleRu: "🔥 {предмет}", descRu: "Новое {тип}" });
    expect(again[0].texts.titleRu).toBe("Мой заголовок");
    expect(again[0].texts.descRu).toBe("Новое Винтовка");
  });

  it("leaves empty English texts out of the form and delivers a unique item alone", () => {
    const [lot] = prepareLots(groupItems([item({ stickers: ["Cloud9"] })]), creator);
    expect(lot.single).toBe(true);
    const values = Object.fromEntries(lotValues({ ...lot, price: 450 }, false, "img-1"));
    expect(values).toEqual({
      "fields[summary][ru]": "AK-47 | Красная линия (Немного поношенное)",
      "fields[summary][en]": "AK-47 | Красная линия",
      "fields[desc][ru]": "AK-47 | Красная линия\nНаклейки: Cloud9\nВыдача",
      price: "450",
      amount: "1",
      active: "",
      "fields[images]": "img-1",
    });
  });

  it("counts stock per bound lot", () => {
    const items = [item({ assetId: "1" }), item({ assetId: "2" }), item({ assetId: "3", reserved: true })];
    const any: TradeLot = { lotId: 1, nodeId: 1906, title: "", name: "AK-47 | Redline (Field-Tested)", label: "", classId: "", assets: [] };
    const own: TradeLot = { ...any, lotId: 2, assets: ["2"] };
    expect(stockText(any, [any, own], items, true)).toBe("В наличии 1");
    expect(stockText(own, [any, own], items, true)).toBe("В наличии 1 · этот экземпляр");
    expect(stockText(any, [any], [], true)).toBe("Выключен: нет в наличии");
    expect(stockText(any, [any], [], false)).toBe("Нет в инвентаре");
  });
});

describe("offer message", () => {
  const sized = (n: number) => "{заказ}" + "x".repeat(n - "{заказ}".length);
  it.each([
    ["without {заказ}", "Zuvelo заказ #123", "Оставьте {заказ}: по нему бот находит уже отправленный трейд"],
    ["at the limit", sized(OFFER_LIMIT), null],
    ["one past the limit", sized(OFFER_LIMIT + 1), `Не длиннее ${OFFER_LIMIT} символов`],
    ["white space runs count as one, as the program keeps them", `  ${sized(OFFER_LIMIT - 2)}   \n  x `, null],
    ["emoji count as one character", "🎁".repeat(OFFER_LIMIT - 7) + "{заказ}", null],
  ])("%s", (_, text, error) => expect(offerMessageError(text)).toBe(error));
});

describe("trade status store", () => {
  it("drops the kept inventory when a status says Steam is not connected", async () => {
    const { statusStores, tradeInventory, resetPluginStores } = await import("../src/plugins/stores");
    const { installBridge } = await import("./helpers");
    resetPluginStores();
    let loads = 0;
    installBridge({ trade_inventory: () => (loads++, { items: [{ assetId: "1", name: "AK" }] }) });
    await tradeInventory.get();
    await tradeInventory.get();
    expect(loads).toBe(1);
    statusStores.vodozivu.apply({ connected: true, jobs: [] });
    expect(tradeInventory.store.get().data).not.toBeNull();
    statusStores.vodozivu.apply({ connected: false, jobs: [] });
    expect(tradeInventory.store.get().data).toBeNull();
    await tradeInventory.get();
    expect(loads).toBe(2);
  });
});
