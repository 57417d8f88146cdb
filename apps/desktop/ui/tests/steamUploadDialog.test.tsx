// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { UploadDialog } from "../src/plugins/steam/UploadDialog";
import { MAX_FILE_BYTES, REPLAN_MS, type PlanAnswer } from "../src/plugins/steam/upload";
import { resetSettingsStore, settingsStore } from "../src/stores/settings";
import { toastStore } from "../src/ui/toast";
import { deferred, domHost, flush, installBridge } from "./helpers";

beforeEach(() => {
  resetSettingsStore();
  settingsStore.set({
    settings: {
      steam: {
        enabled: true,
        delivery: "{логин}:{пароль}",
        paymentRu: "",
        paymentEn: "",
        deactivateAfterSale: false,
        skipKnown: true,
        sections: [{ nodeId: 89, gameId: 45, game: "Steam", name: "Аккаунты с играми", titleRu: "Аккаунт Steam", titleEn: "", price: 100, fields: {} }],
      },
    },
  });
});
const dom = domHost();

const text = () => document.body.textContent ?? "";
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label) as HTMLButtonElement | undefined;
const click = async (label: string) => {
  await act(async () => {
    button(label)!.click();
    await flush();
  });
};
const type = async (value: string) => {
  const area = document.querySelector('textarea[aria-label="Строки с аккаунтами"]') as HTMLTextAreaElement;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, value);
    area.dispatchEvent(new Event("input", { bubbles: true }));
    await flush();
  });
};
const advance = async (ms: number) => {
  await act(async () => {
    vi.advanceTimersByTime(ms);
    await flush();
  });
};

const FORM = {
  offerId: 0,
  nodeId: 89,
  currency: "₽",
  stock: null,
  values: [],
  rules: [],
  images: [],
  uploadLimit: null,
  controls: [
    { name: "auto_delivery", label: "Автовыдача", kind: { type: "checkbox" } },
    { name: "fields[payment_msg][ru]", label: "Сообщение", locale: "ru", kind: { type: "textarea" } },
  ],
};

function answerFor(lines: string[], bad = 0): PlanAnswer {
  const rows = lines.map((l, i) => ({ line: i + 1, cells: l.split(":"), problem: i < bad ? "Нет пароля" : null }));
  const good = rows.filter((r) => !r.problem);
  return {
    table: {
      separators: [":"],
      header: false,
      columns: [
        { role: "login", key: "логин", title: "" },
        { role: "password", key: "пароль", title: "" },
      ],
      rows,
      truncated: false,
    },
    plan: {
      lots: good.length
        ? [
            {
              titleRu: "Аккаунт Steam",
              titleEn: "",
              price: 100,
              fields: [],
              secrets: good.map((r) => r.cells.join(":")),
              rows: good.map((_, i) => i),
              fingerprints: good.map((r) => r.cells[0]!),
            },
          ]
        : [],
      rows: rows.map((r) => ({ known: false, problem: r.problem, lot: r.problem ? null : 0 })),
      problems: [],
      notes: [],
      ready: good.length,
    },
  };
}

describe("the upload dialog", () => {
  it("replans 180 ms after the last keystroke and ignores a late answer for older text", async () => {
    vi.useFakeTimers();
    const pending: Record<string, ReturnType<typeof deferred<PlanAnswer>>> = {};
    const bridge = installBridge({
      lots_editor: () => FORM,
      accounts_plan: ({ request }: { request: { text: string } }) => (pending[request.text] = deferred<PlanAnswer>()).promise,
    });
    await act(async () => {
      dom.root.render(<UploadDialog onClose={() => undefined} />);
      await flush();
    });
    const plans = () => bridge.calls.filter((c) => c.command === "accounts_plan").map((c) => (c.args as { request: { text: string } }).request.text);
    await type("a:1");
    await advance(REPLAN_MS - 1);
    await type("a:1\nb:2");
    await advance(REPLAN_MS - 1);
    expect(plans()).toEqual([]);
    await advance(1);
    expect(plans()).toEqual(["a:1\nb:2"]);
    await type("a:1\nb:2\nc:3");
    await advance(REPLAN_MS);
    expect(plans()).toEqual(["a:1\nb:2", "a:1\nb:2\nc:3"]);
    await act(async () => {
      pending["a:1\nb:2\nc:3"]!.resolve(answerFor(["a:1", "b:2", "c:3"]));
      await flush();
      pending["a:1\nb:2"]!.resolve(answerFor(["a:1", "b:2"]));
      await flush();
    });
    expect(document.querySelector('[data-testid="upload-counts"]')?.textContent).toContain("Аккаунтов 3 · годных 3");
  });

  it("refuses a file over 5 MB before reading it", async () => {
    installBridge({ lots_editor: () => FORM });
    await act(async () => {
      dom.root.render(<UploadDialog onClose={() => undefined} />);
      await flush();
    });
    const input = document.querySelector('input[type="file"]') as HTMLInputElement;
    for (const [size, refused] of [
      [MAX_FILE_BYTES + 1, true],
      [MAX_FILE_BYTES, false],
    ] as const) {
      const read = vi.fn(() => Promise.resolve("a:1"));
      const file = { name: "accounts.txt", size, text: read };
      await act(async () => {
        Object.defineProperty(input, "files", { value: [file], configurable: true });
        input.dispatchEvent(new Event("change", { bubbles: true }));
        await flush();
      });
      expect(read).toHaveBeenCalledTimes(refused ? 0 : 1);
      expect(document.querySelector('[data-testid="upload-file-error"]')?.textContent ?? null).toBe(refused ? "Файл больше 5 МБ" : null);
    }
  });

  it("hides passwords until asked, then creates the lots and reports the upload", async () => {
    const lines = ["broken", ...Array.from({ length: 49 }, (_, i) => `user${i}:pass${i}`)];
    const bridge = installBridge({
      lots_editor: () => FORM,
      accounts_plan: () => answerFor(lines, 1),
      accounts_create: ({ request }: { request: { lots: { key: number; secrets: string[] }[] } }) => {
        for (const l of request.lots)
          bridge.emit("accounts-item", { key: l.key, title: "Аккаунт Steam", ok: true, appended: false, accounts: l.secrets.length });
        return {
          results: request.lots.map((l) => ({ key: l.key, title: "Аккаунт Steam", ok: true, appended: false, accounts: l.secrets.length, offerId: 501 })),
          stopped: false,
        };
      },
      lots_remember: () => null,
      lots_section: () => [],
    });
    const done = vi.fn();
    await act(async () => {
      dom.root.render(<UploadDialog onClose={() => undefined} onDone={done} />);
      await flush();
    });
    await type(lines.join("\n"));
    await click("Разобрать");
    expect(text()).toContain("Аккаунтов 50 · годных 49");
    expect(text()).toContain("Строки с ошибками: 1. Они не попадут в лоты");
    expect(text()).not.toContain("pass0");
    await click("Показать пароли");
    expect(text()).toContain("pass0");
    await click("Скрыть пароли");
    await click("Дальше");
    expect(text()).toContain("Steam · Аккаунты с играми");
    await click("Проверить");
    expect(button("Создать 1 лот")).toBeTruthy();
    await click("Создать 1 лот");
    const create = bridge.calls.find((c) => c.command === "accounts_create")!.args as { request: Record<string, unknown> };
    expect(create.request).toMatchObject({ nodeId: 89, game: "Steam", section: "Аккаунты с играми", deactivateAfterSale: false });
    expect((create.request.lots as { values: [string, string][] }[])[0]!.values).toContainEqual(["price", "100"]);
    expect(toastStore.get().items.map((t) => t.title)).toContain("Выгружено аккаунтов: 49");
    expect(text()).toContain("Готово: 1");
    expect(done).toHaveBeenCalledWith(89);
  });

  it("refuses a section without auto-delivery", async () => {
    installBridge({ lots_editor: () => ({ ...FORM, controls: [] }), accounts_plan: () => answerFor(["a:1"]) });
    await act(async () => {
      dom.root.render(<UploadDialog onClose={() => undefined} />);
      await flush();
    });
    await type("a:1");
    await click("Разобрать");
    await click("Дальше");
    expect(text()).toContain(
      "Zuvelo не даёт включить автовыдачу в «Steam · Аккаунты с играми», поэтому выгрузить аккаунты сюда не получится. Выберите другой раздел.",
    );
    expect(button("Проверить")!.disabled).toBe(true);
  });

  it("retries only the failed lots and shows Zuvelo's wait", async () => {
    const two = answerFor(["a:1", "b:2"]);
    two.plan.lots = [
      { ...two.plan.lots[0]!, titleRu: "Лот A", secrets: ["a:1"], fingerprints: ["a"] },
      { ...two.plan.lots[0]!, titleRu: "Лот B", secrets: ["b:2"], fingerprints: ["b"] },
    ];
    const wait = deferred<unknown>();
    let round = 0;
    const bridge = installBridge({
      lots_editor: () => FORM,
      accounts_plan: () => two,
      accounts_create: async ({ request }: { request: { lots: { key: number; title: string }[] } }) => {
        round += 1;
        if (round === 1) {
          bridge.emit("lots-wait", 30);
          await wait.promise;
        }
        return {
          results: request.lots.map((l) => ({
            key: l.key,
            title: l.title,
            ok: round > 1 || l.key === 0,
            appended: false,
            accounts: 1,
            message: round > 1 || l.key === 0 ? null : "Zuvelo отказал",
          })),
          stopped: false,
        };
      },
      lots_remember: () => null,
      lots_section: () => [],
    });
    await act(async () => {
      dom.root.render(<UploadDialog onClose={() => undefined} />);
      await flush();
    });
    await type("a:1\nb:2");
    await click("Разобрать");
    await click("Дальше");
    await click("Проверить");
    await click("Создать 2 лота");
    expect(text()).toContain("Создаём лоты: 0 из 2");
    expect(text()).toContain("Zuvelo попросил подождать, продолжу через 30 сек");
    await act(async () => {
      wait.resolve(null);
      await flush();
    });
    expect(text()).toContain("Готово: 1 · Ошибок: 1");
    expect(toastStore.get().items.map((t) => t.title)).toContain("Часть лотов не создалась");
    await click("Повторить неудачные");
    const second = bridge.calls.filter((c) => c.command === "accounts_create")[1]!.args as { request: { lots: { key: number }[] } };
    expect(second.request.lots.map((l) => l.key)).toEqual([1]);
    expect(text()).toContain("Готово: 1");
    expect(button("Готово")).toBeTruthy();
  });
});
