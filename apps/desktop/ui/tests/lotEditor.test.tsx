// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LotEditor, type EditorTarget } from "../src/lots/editor/LotEditor";
import type { EditorForm } from "../src/lots/editor/model";
import { lots } from "../src/lots/store";
import { settingsStore } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import { deferred, domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  vi.useFakeTimers();
  lots.reset();
  lots.store.set({
    snapshot: {
      lots: [
        { id: 5, nodeId: 10, title: "Нож Бабочка", price: 100, currency: "₽", auto: false, active: true },
        { id: 6, nodeId: 10, title: "Перчатки", price: 50, currency: "₽", auto: false, active: true },
      ],
      sections: [{ nodeId: 10, gameId: 1, game: "CS2", name: "Скины", scanned: true }],
      fetchedAt: 1,
      fullAt: 1,
    },
  });
  settingsStore.set({ settings: {} });
  toastStore.set({ items: [] });
});
const dom = domHost();

const FORM = (over: Partial<EditorForm> = {}): EditorForm => ({
  offerId: 5,
  nodeId: 10,
  currency: "₽",
  stock: null,
  values: [
    ["csrf_token", "t"],
    ["offer_id", "5"],
    ["fields[summary][ru]", "Нож Бабочка"],
    ["fields[summary][en]", ""],
    ["price", "100"],
    ["active", "on"],
  ],
  rules: [],
  controls: [
    { name: "fields[summary][ru]", field: "summary", locale: "ru", label: "Название", kind: { type: "text" } },
    { name: "fields[summary][en]", field: "summary", locale: "en", label: "Title", kind: { type: "text" } },
    { name: "fields[images]", field: "images", label: "Картинки", kind: { type: "images" } },
    { name: "price", label: "Цена", kind: { type: "number" } },
    { name: "active", label: "Активное", kind: { type: "checkbox" } },
  ],
  images: [],
  uploadLimit: 1000,
  ...over,
});

const base = (extra: Record<string, (args: any, raw?: any) => unknown> = {}) =>
  installBridge({
    lots_editor: () => FORM(),
    translator_status: () => ({ used: 10, limit: 100, percent: 10, exhausted: false }),
    lots_methods: () => [],
    lots_calc: ({ price }) => [{ name: "Карта", price: price * 1.1, currency: "₽", pos: 0 }],
    lots_market: () => ({
      currency: "₽",
      total: 0,
      similar: 0,
      counted: 0,
      trusted: 0,
      suspicious: 0,
      dumping: 0,
      byTitle: false,
      low: null,
      high: null,
      market: null,
      fast: null,
      optimal: null,
      anchor: null,
      beaten: 0,
      markup: null,
      rivals: [],
    }),
    translate_text: ({ text }) => `EN ${text}`,
    ...extra,
  });

const onClose = vi.fn();
const render = async (target: EditorTarget = { kind: "edit", offerId: 5, nodeId: 10 }) => {
  onClose.mockReset();
  await act(async () => {
    dom.root.render(<LotEditor target={target} onClose={onClose} />);
    await flush(30);
  });
};
const text = () => document.body.textContent ?? "";
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label) as HTMLButtonElement;
const click = async (el: Element) => {
  await act(async () => {
    (el as HTMLElement).click();
    await flush(30);
  });
};
const field = (label: string) =>
  document.querySelector(`[id="${[...document.querySelectorAll("label")].find((l) => l.textContent === label)!.htmlFor}"]`) as HTMLInputElement;
const type = async (el: HTMLInputElement, value: string) => {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
    await flush(10);
  });
};
const tick = async (ms: number) => {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush(30);
  });
};
const addFiles = async (files: File[]) => {
  const input = document.querySelector('input[type="file"]') as HTMLInputElement;
  Object.defineProperty(input, "files", { value: files, configurable: true });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
    await flush(30);
  });
};
const png = (size = 10) => new File([new Uint8Array(size)], "a.png", { type: "image/png" });
const toasts = () => toastStore.get().items.map((t) => [t.title, t.description ?? ""].join(": "));

describe("lot editor", () => {
  it("saves the edited form, then reads the section and finds the lot", async () => {
    const bridge = base({
      lots_save: () => ({ done: true, error: null, errors: [] }),
      lots_remember: () => null,
      lots_section: () => [{ id: 5, nodeId: 10, title: "Нож Бабочка", price: 120, currency: "₽", auto: false, active: true }],
    });
    await render();
    expect(text()).toContain("Цена и наличие");
    await type(field("Цена, ₽"), "120");
    await click(button("Сохранить"));
    const saved = bridge.calls.find((c) => c.command === "lots_save")!.args as { values: [string, string][] };
    expect(saved.values).toContainEqual(["price", "120"]);
    expect(saved.values[0]).toEqual(["csrf_token", "t"]);
    expect(onClose).toHaveBeenCalled();
    expect(toasts()).toContain("Лот сохранён: Нож Бабочка");
    expect(lots.store.get().snapshot!.lots.find((l) => l.id === 5)!.price).toBe(120);
  });

  it("shows field errors and the general error of a refused save", async () => {
    base({
      lots_save: () => ({
        done: false,
        error: null,
        errors: [
          ["price", "Укажите цену"],
          ["fields[x]", "Нет такого"],
        ],
      }),
    });
    await render();
    await click(button("Сохранить"));
    expect(text()).toContain("Укажите цену");
    expect(text()).toContain("Zuvelo не сохранил лот");
    expect(text()).toContain("Нет такого");
    expect(onClose).not.toHaveBeenCalled();
  });

  it("a duplicate title blocks saving; a phone number warns", async () => {
    base();
    await render();
    await type(field("Название"), "перчатки");
    expect(text()).toContain("В этом разделе уже есть лот с таким названием");
    expect(button("Сохранить").disabled).toBe(true);
    await type(field("Название"), "Перчатки +7 (912) 345-67-89");
    expect(text()).toContain("Похоже на контакт или ссылку");
    expect(button("Сохранить").disabled).toBe(false);
  });

  it("fills English 2 s after the last Russian edit and drops a translation overtaken by a hand edit", async () => {
    const answers: ReturnType<typeof deferred<string>>[] = [];
    const bridge = base({
      translate_text: () => {
        const d = deferred<string>();
        answers.push(d);
        return d.promise;
      },
    });
    await render();
    await type(field("Название"), "Нож Керамбит");
    await tick(1500);
    await type(field("Название"), "Нож Керамбит Градиент");
    await tick(1999);
    expect(bridge.calls.filter((c) => c.command === "translate_text")).toHaveLength(0);
    await tick(1);
    expect(bridge.calls.filter((c) => c.command === "translate_text").map((c) => c.args)).toEqual([{ text: "Нож Керамбит Градиент" }]);
    await act(async () => {
      answers[0].resolve("Karambit Fade");
      await flush(30);
    });
    await click(button("EN"));
    expect(field("Title").value).toBe("Karambit Fade");

    // The seller writes the English title while the next translation runs.
    await click(button("RU"));
    await type(field("Название"), "Нож Керамбит Doppler");
    await tick(2000);
    await click(button("EN"));
    await type(field("Title"), "My own title");
    await act(async () => {
      answers[1].resolve("Karambit Doppler");
      await flush(30);
    });
    expect(field("Title").value).toBe("My own title");
  });

  it("deletes in two steps", async () => {
    const bridge = base({ lots_delete: () => ({ done: true, error: null, errors: [] }) });
    await render();
    await click(button("Удалить"));
    expect(bridge.calls.some((c) => c.command === "lots_delete")).toBe(false);
    await click(button("Не удалять"));
    await click(button("Удалить"));
    await click(button("Точно удалить"));
    expect(bridge.calls.find((c) => c.command === "lots_delete")!.args).toEqual({ offerId: 5 });
    expect(lots.store.get().snapshot!.lots.map((l) => l.id)).toEqual([6]);
  });
});

describe("lot editor images", () => {
  it("refuses the eleventh image", async () => {
    const ten = Array.from({ length: 10 }, (_, i) => ({ id: `f${i}`, thumb: null, full: null }));
    base({ lots_editor: () => FORM({ images: ten }) });
    await render();
    await addFiles([png()]);
    expect(toasts()).toContain("В лоте может быть до 10 картинок: Удалите лишние, чтобы добавить новые");
    expect(document.querySelectorAll(".image-item")).toHaveLength(10);
  });

  it("refuses a file over the form's limit", async () => {
    base();
    await render();
    await addFiles([png(1001)]);
    expect(toasts()[0]).toBe("Слишком большая картинка: Zuvelo принимает файлы до 0,0 МБ");
    expect(document.querySelectorAll(".image-item")).toHaveLength(0);
  });

  it("uploads one at a time, keeps a failed image with «Ещё раз», and holds saving until all are up", async () => {
    const uploads: { d: ReturnType<typeof deferred<string>>; type: string }[] = [];
    const bridge = base({
      lots_upload_image: (_args, raw) => {
        const d = deferred<string>();
        uploads.push({ d, type: raw.type });
        return d.promise;
      },
      lots_save: () => ({ done: false, error: "стоп", errors: [] }),
    });
    await render();
    await addFiles([png(), png()]);
    expect(uploads).toHaveLength(1);
    expect(uploads[0].type).toBe("image/png");
    expect(button("Сохранить").disabled).toBe(true);
    await act(async () => {
      uploads[0].d.reject({ kind: "network", message: "Zuvelo не ответил" });
      await flush(30);
    });
    expect(uploads).toHaveLength(2);
    expect(text()).toContain("Zuvelo не ответил");
    await act(async () => {
      uploads[1].d.resolve("img-2");
      await flush(30);
    });
    expect(button("Сохранить").disabled).toBe(false);
    await click(button("Ещё раз"));
    expect(uploads).toHaveLength(3);
    await act(async () => {
      uploads[2].d.resolve("img-1");
      await flush(30);
    });
    expect(document.querySelector(".image-item .badge")?.closest("li")?.dataset.state).toBe("ready");
    await click(button("Сохранить"));
    const values = (bridge.calls.find((c) => c.command === "lots_save")!.args as { values: [string, string][] }).values;
    expect(values).toContainEqual(["fields[images]", "img-1,img-2"]);
  });
});

describe("price advice", () => {
  it("shows only the latest answer and puts the chosen price in", async () => {
    const asks: ReturnType<typeof deferred<unknown>>[] = [];
    const bridge = base({
      lots_market: () => {
        const d = deferred<unknown>();
        asks.push(d);
        return d.promise;
      },
    });
    const answer = (optimal: number) => ({
      currency: "₽",
      total: 5,
      similar: 5,
      counted: 5,
      trusted: 2,
      suspicious: 0,
      dumping: 0,
      byTitle: true,
      low: 90,
      high: 200,
      market: optimal + 20,
      fast: optimal - 10,
      optimal,
      anchor: null,
      beaten: 1,
      markup: 1.25,
      rivals: [],
    });
    await render();
    await tick(700);
    expect(asks).toHaveLength(1);
    await type(field("Цена, ₽"), "90");
    await tick(699);
    expect(asks).toHaveLength(1);
    await tick(1);
    expect(asks).toHaveLength(2);
    expect((bridge.calls.filter((c) => c.command === "lots_market").at(-1)!.args as { query: { ownPrice: number; refresh: boolean } }).query).toMatchObject({
      ownPrice: 90,
      refresh: false,
    });
    await act(async () => {
      asks[1].resolve(answer(250));
      await flush(30);
    });
    await act(async () => {
      asks[0].resolve(answer(500));
      await flush(30);
    });
    expect(text()).toContain("200\u00a0₽");
    expect(text()).not.toContain("400\u00a0₽");
    await click([...document.querySelectorAll(".advice-choice")].find((b) => b.textContent?.startsWith("Оптимально"))!);
    expect(field("Цена, ₽").value).toBe("200");
    await click(button("Обновить цены конкурентов"));
    expect((bridge.calls.filter((c) => c.command === "lots_market").at(-1)!.args as { query: { refresh: boolean } }).query.refresh).toBe(true);
  });
});

describe("similar lot", () => {
  it("loads the empty form and the source, and edits the numbers as variables", async () => {
    base({
      lots_editor: ({ offerId }) =>
        offerId
          ? FORM({
              values: [
                ["fields[summary][ru]", "100 звёзд по нику"],
                ["fields[summary][en]", "100 stars"],
                ["price", "150"],
                ["amount", "7"],
              ],
            })
          : FORM({
              offerId: 0,
              values: [
                ["csrf_token", "t"],
                ["fields[summary][ru]", ""],
                ["price", ""],
              ],
            }),
    });
    await render({ kind: "similar", offerId: 5, nodeId: 10 });
    expect(text()).toContain("Новый лот по образцу");
    expect(text()).toContain("Оформление взято из лота «100 звёзд по нику»");
    const v = document.querySelector('input[aria-label="100 звёзд"]') as HTMLInputElement;
    await type(v, "500");
    expect(field("Название").value).toBe("500 звёзд по нику");
    expect(field("Цена, ₽").value).toBe("150");
  });
});

describe("after saving", () => {
  const SAVED = { offerId: 0, nodeId: 10, title: "100 звёзд", wantActive: true };
  const bridge = (section: unknown[], extra: Record<string, (args: any) => unknown> = {}) =>
    installBridge({
      lots_remember: () => null,
      lots_section: () => section,
      settings_save: ({ settings }) => settings,
      resale_mark: (a) => a,
      ...extra,
    });

  it("finds the new lot, writes both bindings, marks the resale and warns when it stayed off", async () => {
    settingsStore.set({ settings: { telegram: { enabled: true, lots: [] }, rent: { enabled: false, lots: [{ lotId: 77, productId: 1, hours: 1 }] } } });
    const b = bridge([
      { id: 70, nodeId: 10, title: "100 звёзд", price: 1, currency: "₽", auto: false, active: true },
      { id: 71, nodeId: 10, title: "100  ЗВЁЗД", price: 1, currency: "₽", auto: false, active: false },
    ]);
    const { afterSave } = await import("../src/lots/editor/afterSave");
    const lot = await afterSave({
      ...SAVED,
      telegram: { kind: "stars", quantity: 100 },
      rent: { productId: 730, product: "CS2", hours: 24 },
      resaleOrder: "ABC123",
    });
    expect(lot?.id).toBe(71);
    const saved = b.calls.find((c) => c.command === "settings_save")!.args as { settings: any };
    expect(saved.settings.telegram.lots).toEqual([{ lotId: 71, title: "100  ЗВЁЗД", kind: "stars", months: 0, stars: 100 }]);
    expect(saved.settings.rent.lots).toEqual([
      { lotId: 77, productId: 1, hours: 1 },
      { lotId: 71, nodeId: 10, title: "100  ЗВЁЗД", productId: 730, product: "CS2", hours: 24 },
    ]);
    expect(b.calls.find((c) => c.command === "resale_mark")!.args).toEqual({ order: "ABC123", lotId: 71, title: "100  ЗВЁЗД" });
    expect(toasts()).toEqual(
      expect.arrayContaining([
        "Автовыдача Telegram настроена: ",
        "Лот привязан к аренде: осталось включить плагин аренды",
        "Покупка #ABC123 выставлена лотом #71: ",
        "Zuvelo оставил лот выключенным: Проверьте наличие или товары автовыдачи, либо лимит активных лотов в разделе.",
      ]),
    );
  });

  it("unbinds a lot that no longer fits, and says when the lot is not found", async () => {
    settingsStore.set({ settings: { telegram: { enabled: true, lots: [{ lotId: 5, title: "x", kind: "stars", months: 0, stars: 60 }] } } });
    const b = bridge([{ id: 5, nodeId: 10, title: "Другое", price: 1, currency: "₽", auto: false, active: true }]);
    const { afterSave } = await import("../src/lots/editor/afterSave");
    await afterSave({ ...SAVED, offerId: 5, telegram: null });
    expect((b.calls.find((c) => c.command === "settings_save")!.args as { settings: any }).settings.telegram.lots).toEqual([]);
    expect(toasts()).toContain("Лот отвязан от автовыдачи Telegram: ");

    toastStore.set({ items: [] });
    bridge([]);
    expect(await afterSave({ ...SAVED, telegram: undefined })).toBeNull();
    expect(toasts()).toEqual(["Лот сохранён, но не нашёлся в списке: "]);
  });
});

describe("resale", () => {
  it("opens with the request's values and the resale header", async () => {
    base({
      lots_editor: () =>
        FORM({
          offerId: 0,
          values: [
            ["csrf_token", "t"],
            ["fields[summary][ru]", ""],
            ["price", ""],
          ],
        }),
    });
    await render({
      kind: "resale",
      request: { order: "XYZ9", nodeId: 10, values: { "fields[summary][ru]": "Аккаунт продавца", price: "300" }, paidAmount: 250, paidCurrency: "₽" },
    });
    expect(text()).toContain("Перепродажа заказа #XYZ9");
    expect(text()).toContain(
      "Название, описание и параметры взяты у продавца, куплено за 250\u00a0₽. Проверьте их, цену и данные автовыдачи перед сохранением.",
    );
    expect(field("Название").value).toBe("Аккаунт продавца");
    expect(field("Цена, ₽").value).toBe("300");
  });
});

describe("lots page hooks", () => {
  it("a waiting resale request opens the editor once", async () => {
    const { default: LotsPage } = await import("../src/pages/LotsPage");
    const { resaleStore } = await import("../src/lots/resaleRequest");
    const list = lots.store.get().snapshot!;
    base({
      lots_editor: () => FORM({ offerId: 0 }),
      lots_cached: () => null,
      lots_list: () => list,
      lots_held: () => [],
      lots_visibility: () => ({ hidden: false }),
    });
    resaleStore.set({ request: { order: "Q1", nodeId: 10, values: {} } });
    await act(async () => {
      dom.root.render(<LotsPage />);
      await flush(40);
    });
    expect(text()).toContain("Перепродажа заказа #Q1");
    expect(resaleStore.get().request).toBeNull();
    await click(button("Отмена"));
    await click([...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === "Создать похожий Перчатки")!);
    expect(text()).toContain("Новый лот по образцу");
  });
});
