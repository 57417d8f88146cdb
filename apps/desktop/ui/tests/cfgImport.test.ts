import { describe, expect, it } from "vitest";
import { applyImport, defaultChoice, mapVariables, NO_CONFIGS, parseCfg, planImport, readPicked, type ImportItem } from "../src/settings/cfgImport";
import type { Settings } from "../src/lib/types";

const section = (text: string, name: string) => Object.fromEntries(parseCfg(text).get(name) ?? []);

describe(".cfg reading", () => {
  const cases: [string, string, string, Record<string, string>][] = [
    ["key and value, spaces around", "[A]\nkey :  value  \n", "A", { key: "value" }],
    ["first colon splits", "[A]\nurl: http://x:1\n", "A", { url: "http://x:1" }],
    ["comments with # and ;, also indented", "[A]\n# note\n; other\n  # deep\nk: 1\n", "A", { k: "1" }],
    ["continuation lines join with line feeds", "[A]\ntext: one\n  two\n\tthree\nnext: 2\n", "A", { text: "one\ntwo\nthree", next: "2" }],
    ["blank lines inside a value are kept", "[A]\ntext: one\n\n\n  two\nk: v\n", "A", { text: "one\n\n\ntwo", k: "v" }],
    ["trailing blank lines are not", "[A]\ntext: one\n\n\nk: v\n", "A", { text: "one", k: "v" }],
    ["a comment between continuations is dropped", "[A]\ntext: one\n  # c\n  two\n", "A", { text: "one\ntwo" }],
    ["indented key lines continue only deeper", "[A]\n  a: 1\n  b: 2\n", "A", { a: "1", b: "2" }],
    ["CRLF and a byte order mark", "\ufeff[A]\r\nk: v\r\n  w\r\n", "A", { k: "v\nw" }],
    ["lines before any section are ignored", "k: 1\n[A]\nj: 2\n", "A", { j: "2" }],
    ["section names keep their text", "[привет|hi]\nresponse: Здравствуйте\n", "привет|hi", { response: "Здравствуйте" }],
  ];
  it.each(cases)("%s", (_name, text, name, want) => {
    expect(section(text, name)).toEqual(want);
  });

  it("keeps the order of sections", () => {
    expect([...parseCfg("[b]\n[a]\n[10]\n").keys()]).toEqual(["b", "a", "10"]);
  });
});

describe("variables", () => {
  const cases: [string, string, string[]][] = [
    ["Привет, $username! Заказ $order_id", "Привет, {покупатель}! Заказ {заказ}", []],
    ["$order_desc_and_params / $order_desc_or_params / $order_title / $order_desc", "{лот} / {лот} / {лот} / {лот}", []],
    ["$chat_name, сейчас $time $date", "{покупатель}, сейчас {время} {дата}", []],
    ["Время: $full_time, дата $full_date_text", "Время: , дата", ["$full_time", "$full_date_text"]],
    ["$date_text $date", "{дата}", ["$date_text"]],
  ];
  it.each(cases)("%j", (text, want, removed) => {
    expect(mapVariables(text)).toEqual({ text: want, removed });
  });
});

const MAIN = `[Zuvelo]
golden_key: 0123
autoRaise: 1
autoRestore: 0
autoDisable: 1

[Greetings]
sendGreetings: 1
onlyNewChats: 1
greetingsText: Привет, $username!
  Чем помочь?

[OrderConfirm]
sendReply: 1
replyText: Спасибо за $order_id, $full_time

[ReviewReply]
star5Reply: 1
star5ReplyText: Спасибо!
star4Reply: 1
star4ReplyText: Пишите в тг @seller_01
star3Reply: 0
star3ReplyText: не берём

[BlockList]
blockDelivery: 1
`;
const RESPONSE = `[!помощь|!help]
response: Команды: !цена
telegramNotification: 1

[!!!]
response: ничего

[!пусто]
response: $full_time

[наличие]
response: Да, всё, что выставлено, в наличии ✅ Можно сразу оформлять заказ.
`;
const DELIVERY = `[Аккаунт Steam с играми и очень длинным названием лота]
response: Данные: $order_desc

[Ключ]
response: ключ в файле
productsFileName: keys.txt

[ab]
response: коротко

[Подписка]
response: Готово
disable: 1
`;

const SETTINGS: Settings = {
  raise: { enabled: false },
  orders: { restore: false },
  reviews: { enabled: true, templates: [{ stars: 5, enabled: true, text: "Спасибо!" }] },
  autoreply: {
    enabled: false,
    greetingEnabled: true,
    greeting: "старое",
    awayEnabled: true,
    rules: [{ id: 3, enabled: true, name: "Наличие", triggers: "наличие", text: "Да, всё, что выставлено, в наличии ✅ Можно сразу оформлять заказ." }],
    paidVariants: [],
  },
};

const byId = (items: ImportItem[], id: string) => items.find((i) => i.id === id)!;

describe("item states", () => {
  const plan = planImport({ main: MAIN, response: RESPONSE, delivery: DELIVERY }, SETTINGS);
  const cases: [string, string, ImportItem["state"], string[], string[]][] = [
    ["raise", "Автоподнятие лотов", "ready", [], []],
    ["greeting", "Приветствие", "ready", [], ["Работает только для новых покупателей."]],
    ["confirmed", "Ответ на подтверждение заказа", "ready", ["Уберём то, чего нет в лаунчере: $full_time"], []],
    ["review-5", "Ответ на отзыв 5 ★", "same", [], []],
    [
      "review-4",
      "Ответ на отзыв 4 ★",
      "blocked",
      ["Похоже на контакт или ссылку. Zuvelo запрещает передавать контакты (п. 1.1) и ссылки на сторонние ресурсы в лотах (п. 2.1.12)."],
      [],
    ],
    ["rule-!помощь|!help", "!помощь, !help", "ready", [], []],
    ["rule-!!!", "!!!", "blocked", ["В команде нет букв и цифр, такой триггер не сработает."], []],
    ["rule-!пусто", "!пусто", "blocked", ["После замены переменных текст пустой."], []],
    ["rule-наличие", "наличие", "same", ["Уже есть: «Наличие»."], []],
    [
      "paid-Аккаунт Steam с играми и очень длинным названием лота",
      "Аккаунт Steam с играми и очень длинным названием лота",
      "ready",
      [],
      ["Искать будем по началу названия: «Аккаунт Steam с играми и очень длинным н»."],
    ],
    ["paid-Ключ", "Ключ", "blocked", ["Выдаёт товары из файла, для этого нужен склад."], []],
    ["paid-ab", "ab", "blocked", ["Слишком короткое название лота."], []],
    ["paid-Подписка", "Подписка", "ready", ["Выключено в Кардинале."], []],
  ];
  it.each(cases)("%s", (id, title, state, warnings, notes) => {
    const item = byId(plan.items, id);
    expect([item.title, item.state, item.warnings, item.notes]).toEqual([title, state, warnings, notes]);
  });

  it("offers only what is switched on, in group order, and lists what does not move", () => {
    expect(plan.items.some((i) => i.id === "restore" || i.id === "review-3")).toBe(false);
    expect(plan.notTransferable).toEqual([
      "Ключ Zuvelo и токен Telegram: вход и бот в лаунчере свои, эти данные не используются и никуда не передаются",
      "Прокси: укажите его в разделе «Прокси», у каждого аккаунта должен быть свой IP",
      "Автоотключение лотов по товарам: для него нужен склад",
      "Чёрный список: в лаунчере его пока нет",
      "Уведомления о командах в Telegram: правила переносятся без них",
    ]);
    expect(byId(plan.items, "greeting").text).toBe("Привет, {покупатель}!\nЧем помочь?");
  });

  it("ticks ready items without warnings; applying switches the replies on with their other kinds off", () => {
    const chosen = defaultChoice(plan);
    expect([...chosen].sort()).toEqual(["greeting", "paid-Аккаунт Steam с играми и очень длинным названием лота", "raise", "rule-!помощь|!help"].sort());
    chosen.delete("raise");
    chosen.add("review-4"); // blocked items never apply, even when asked
    const next = applyImport(SETTINGS, plan, chosen);
    const reply = next.autoreply as Record<string, unknown>;
    expect(next.raise).toEqual({ enabled: false });
    expect(reply.enabled).toBe(true);
    expect([reply.greetingEnabled, reply.greeting]).toEqual([true, "Привет, {покупатель}!\nЧем помочь?"]);
    expect([reply.awayEnabled, reply.confirmedEnabled]).toEqual([false, false]);
    expect(reply.paidEnabled).toBe(true);
    expect(reply.rules).toEqual([
      { id: 3, enabled: false, name: "Наличие", triggers: "наличие", text: "Да, всё, что выставлено, в наличии ✅ Можно сразу оформлять заказ." },
      { id: 4, enabled: true, name: "!помощь, !help", triggers: "!помощь, !help", wholeWord: true, text: "Команды: !цена", cooldownMinutes: 60 },
    ]);
    expect(reply.paidVariants).toEqual([{ id: 1, keywords: "Аккаунт Steam с играми и очень длинным н", text: "Данные: {лот}" }]);
    expect((next.reviews as { templates: unknown[] }).templates).toEqual([{ stars: 5, enabled: true, text: "Спасибо!" }]);
    expect(SETTINGS.autoreply).toMatchObject({ enabled: false, greeting: "старое" });
  });

  it("review replies switch reviews on without touching the auto-replies", () => {
    const plan2 = planImport({ main: "[ReviewReply]\nstar3Reply: 1\nstar3ReplyText: Жаль\n", response: "" }, { reviews: { enabled: false, templates: [] } });
    const next = applyImport({ reviews: { enabled: false, templates: [] } }, plan2, defaultChoice(plan2));
    expect(next.reviews).toEqual({ enabled: true, templates: [{ stars: 3, enabled: true, text: "Жаль" }] });
    expect(next.autoreply).toBeUndefined();
  });
});

describe("picking files", () => {
  const file = (name: string, text = "", size = text.length) => ({ name, size, text: async () => text });
  it.each([
    ["only _main.cfg", [file("configs/_main.cfg", "[A]")]],
    ["the response file too big", [file("_main.cfg"), file("auto_response.cfg", "", 2 * 1024 * 1024)]],
    ["other names", [file("main.cfg"), file("auto_response.txt")]],
  ])("%s is refused with the folder message", async (_name, files) => {
    expect(await readPicked(files)).toEqual({ error: NO_CONFIGS });
  });

  it("reads the three files by their base names and nothing else", async () => {
    const picked = [
      file("configs/_main.cfg", "m"),
      file("configs/auto_response.cfg", "r"),
      file("configs/other.cfg", "x"),
      file("configs/auto_delivery.cfg", "d"),
    ];
    expect(await readPicked(picked)).toEqual({ main: "m", response: "r", delivery: "d" });
  });
});
