// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LotEditor } from "../src/lots/editor/LotEditor";
import { steamTemplateFill, titleWithoutColumns, type Control, type EditorForm, type SteamSection } from "../src/lots/editor/model";
import { lots } from "../src/lots/store";
import { settingsStore } from "../src/stores/settings";
import { domHost, flush, installBridge } from "./helpers";

const text = (name: string, locale: string | null, label: string): Control => ({ name, field: name, locale, label, kind: { type: "text" } });
const CONTROLS: Control[] = [
  {
    name: "fields[type]",
    field: "type",
    label: "Тип",
    kind: {
      type: "select",
      options: [
        { value: "", label: "Не выбрано" },
        { value: "prime", label: "Prime" },
        { value: "plain", label: "Обычный" },
      ],
    },
  },
  text("fields[level]", null, "Уровень"),
  text("fields[summary][ru]", "ru", "Название"),
  text("fields[summary][en]", "en", "Title"),
  { name: "price", label: "Цена", kind: { type: "number" } },
  { name: "auto_delivery", label: "Автовыдача", kind: { type: "checkbox" } },
  { name: "secrets", label: "Товары", kind: { type: "textarea" } },
  { name: "active", label: "Активное", kind: { type: "checkbox" } },
];

describe("a section's title template without an accounts file", () => {
  it.each([
    ["[{игра} | ]Аккаунт Steam | Полный доступ", "Аккаунт Steam | Полный доступ"],
    ["Аккаунт {уровень} lvl[, Prime {прайм}]", "Аккаунт {уровень} lvl"],
    ["[без переменных] аккаунт", "[без переменных] аккаунт"],
    ["a [b [{c}] d]", "a [b d]"],
    ["[{}] и {", "[{}] и {"],
    ["  Steam \n  аккаунт ", "Steam аккаунт"],
    ["[{игра}]", ""],
    // A bare placeholder stays by its key; one in brackets goes as the program drops it.
    ["Аккаунт {Уровень} lvl[ | {Пароль почты}]", "Аккаунт {уровень} lvl"],
  ])("%j gives %j", (template, title) => {
    expect(titleWithoutColumns(template)).toBe(title);
  });
});

describe("what the section's template fills", () => {
  const section = (over: Partial<SteamSection>): SteamSection => ({ nodeId: 10, titleRu: "", titleEn: "", price: 0, fields: {}, ...over });
  it.each<[string, SteamSection | undefined, string | null, [string, string][]]>([
    ["no template for the section", undefined, null, []],
    [
      "titles and price",
      section({ titleRu: "[{игра} | ]Аккаунт", titleEn: "Account", price: 150.005 }),
      "Подставить название и цену",
      [
        ["fields[summary][ru]", "Аккаунт"],
        ["fields[summary][en]", "Account"],
        ["price", "150.01"],
      ],
    ],
    [
      "parameters come along",
      section({ titleRu: "Аккаунт", fields: { "fields[type]": " prime ", "fields[level]": "80" }, price: 99 }),
      "Подставить шаблон раздела",
      [
        ["fields[summary][ru]", "Аккаунт"],
        ["price", "99"],
        ["fields[type]", "prime"],
        ["fields[level]", "80"],
      ],
    ],
    [
      "parameters the form lacks, no longer offers or leaves blank",
      section({ titleRu: "Аккаунт", fields: { "fields[gone]": "1", "fields[type]": "legacy", "fields[level]": "  ", price: "5", "fields[summary][ru]": "x" } }),
      "Подставить название и цену",
      [["fields[summary][ru]", "Аккаунт"]],
    ],
    ["nothing left to fill", section({ titleRu: "[{игра}]", price: 0 }), null, []],
  ])("%s", (_, template, label, values) => {
    const fill = steamTemplateFill(template, CONTROLS);
    expect(fill?.label ?? null).toBe(label);
    expect(fill?.values ?? []).toEqual(values);
  });
});

describe("the Steam panel in the editor", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    lots.reset();
    lots.store.set({
      snapshot: {
        lots: [
          { id: 5, nodeId: 10, title: "Аккаунт 80 уровня", price: 100, currency: "₽", auto: true, active: true },
          { id: 6, nodeId: 10, title: "Аккаунт Prime", price: 50, currency: "₽", auto: true, active: true },
        ],
        sections: [{ nodeId: 10, gameId: 1, game: "Counter-Strike 2", name: "Аккаунты", scanned: true }],
        fetchedAt: 1,
        fullAt: 1,
      },
    });
  });
  const dom = domHost();

  const FORM: EditorForm = {
    offerId: 5,
    nodeId: 10,
    currency: "₽",
    stock: null,
    values: [
      ["fields[type]", ""],
      ["fields[level]", ""],
      ["fields[summary][ru]", "Аккаунт 80 уровня"],
      ["fields[summary][en]", ""],
      ["price", "100"],
      ["auto_delivery", "on"],
      ["secrets", "a:b"],
      ["active", "on"],
    ],
    rules: [],
    controls: CONTROLS,
    images: [],
    uploadLimit: null,
  };
  const open = async (sections: SteamSection[]) => {
    settingsStore.set({ settings: { steam: { enabled: true, delivery: "{логин}:{пароль}", sections } } });
    const bridge = installBridge({
      lots_editor: () => FORM,
      translator_status: () => ({ percent: 0, exhausted: false }),
      lots_methods: () => [],
      lots_calc: () => [],
      lots_market: () => null,
      translate_text: ({ text }) => `EN ${text}`,
    });
    await act(async () => {
      dom.root.render(<LotEditor target={{ kind: "edit", offerId: 5, nodeId: 10 }} onClose={() => undefined} />);
      await flush(30);
    });
    return bridge;
  };
  const panel = () => document.querySelector('[data-testid="steam-panel"]') as HTMLElement;
  const buttons = () => [...panel().querySelectorAll("button")].map((b) => b.textContent);
  const press = async (label: string) => {
    await act(async () => {
      [...panel().querySelectorAll("button")].find((b) => b.textContent === label)!.click();
      await flush(30);
    });
  };
  const value = (name: string) => (document.getElementById(`f-${name}`) as HTMLInputElement).value;
  const tick = async (ms: number) => {
    await act(async () => {
      vi.advanceTimersByTime(ms);
      await flush(30);
    });
  };
  const english = async () => {
    await act(async () => {
      [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent === "EN")!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      await flush(10);
    });
    return value("fields[summary][en]");
  };

  it("without a template of this section offers the delivery line and the file upload", async () => {
    await open([{ nodeId: 11, titleRu: "Чужой раздел", price: 10 }]);
    expect(buttons()).toEqual(["Добавить в автовыдачу", "Много аккаунтов из файла"]);
  });

  it("fills titles, price and parameters; the template's English title is not translated over", async () => {
    const bridge = await open([
      {
        nodeId: 10,
        titleRu: "[{игра} | ]Аккаунт Steam | Полный доступ",
        titleEn: "Steam account | Full access",
        price: 250,
        fields: { "fields[type]": "prime" },
      },
    ]);
    await press("Подставить шаблон раздела");
    expect([value("fields[summary][ru]"), value("price"), value("fields[type]")]).toEqual(["Аккаунт Steam | Полный доступ", "250", "prime"]);
    await tick(2000);
    expect(bridge.calls.filter((c) => c.command === "translate_text")).toEqual([]);
    expect(await english()).toBe("Steam account | Full access");
  });

  it("a Russian title alone counts as a Russian edit: English follows, and a duplicate blocks saving", async () => {
    const bridge = await open([{ nodeId: 10, titleRu: "Аккаунт Prime", price: 0 }]);
    await press("Подставить название и цену");
    expect(value("price")).toBe("100");
    expect(document.body.textContent).toContain("В этом разделе уже есть лот с таким названием");
    const save = [...document.querySelectorAll("button")].find((b) => b.textContent === "Сохранить") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    await tick(1999);
    expect(bridge.calls.filter((c) => c.command === "translate_text")).toEqual([]);
    await tick(1);
    expect(bridge.calls.filter((c) => c.command === "translate_text").map((c) => c.args)).toEqual([{ text: "Аккаунт Prime" }]);
    expect(await english()).toBe("EN Аккаунт Prime");
  });
});
