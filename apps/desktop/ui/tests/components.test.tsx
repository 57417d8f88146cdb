// @vitest-environment jsdom
import { act, useState } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { ToastHost, toastSpot, type Box, type ToastSpot } from "../src/ui/ToastHost";
import { Dialog } from "../src/ui/Dialog";
import { toast, toastFailure, toastStore } from "../src/ui/toast";
import { settingsStore } from "../src/stores/settings";
import TrayPopup from "../src/tray/TrayPopup";
import { NoticesBell } from "../src/layout/Notices";
import { UpdateScreen } from "../src/update/UpdateScreen";
import { resetUpdatesStore, updatesStore } from "../src/stores/updates";
import { domHost, flush, profile, installBridge } from "./helpers";

beforeEach(() => {
  toastStore.replace({ items: [] });
});
const dom = domHost();

const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush();
  });
};
const text = () => dom.host.textContent ?? "";
const button = (name: string) => [...dom.host.querySelectorAll("button")].find((b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name);

describe("toasts", () => {
  const cases: [string, boolean, string][] = [
    ["dock always shown", false, "104px"],
    ["dock hides itself", true, "24px"],
  ];
  it.each(cases)("%s", async (_n, autoHide, bottom) => {
    settingsStore.replace({ settings: { general: { dockAutoHide: autoHide } }, loading: false });
    await render(<ToastHost />);
    expect((document.querySelector(".toast-host") as HTMLElement).style.bottom).toBe(bottom);
  });

  it("over an open dialog only the newest toast shows; the others come back when it closes", async () => {
    let close = () => {};
    function Page() {
      const [open, setOpen] = useState(true);
      close = () => setOpen(false);
      return (
        <>
          {open ? <Dialog title="Лот" onClose={() => setOpen(false)} /> : null}
          <ToastHost />
        </>
      );
    }
    await render(<Page />);
    await act(async () => {
      toast.info("первый");
      toast.info("второй");
      toast.success("третий");
    });
    const shown = () => [...document.querySelectorAll(".toast strong")].map((t) => t.textContent);
    expect(shown()).toEqual(["третий"]);
    await act(async () => close());
    expect(shown()).toEqual(["первый", "второй", "третий"]);
  });

  it("raised while a dialog is open, a toast is announced and can be closed: the dialog's inert page does not hold it", async () => {
    function Page() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Открыть
          </button>
          {open ? <Dialog title="Лот" onClose={() => setOpen(false)} /> : null}
          <ToastHost />
        </>
      );
    }
    await render(<Page />);
    await act(async () => void toast.error("Перевод не получился", "нет связи"));
    const item = [...document.querySelectorAll(".toast")].find((t) => t.textContent?.includes("Перевод не получился"))!;
    expect(dom.host.hasAttribute("inert")).toBe(true);
    expect(item.closest("[inert], [aria-hidden='true']")).toBeNull();
    expect(item.closest("[aria-live]")?.getAttribute("aria-live")).toBe("polite");
    expect(item.getAttribute("role")).toBe("alert");
    const hide = item.querySelector<HTMLButtonElement>('button[aria-label="Скрыть"]')!;
    await act(async () => hide.click());
    expect(toastStore.get().items).toEqual([]);
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
  });

  const box = (left: number, top: number, right: number, bottom: number): Box => ({ left, top, right, bottom });
  const SMALL = { width: 1024, height: 700 };
  const STACK = { width: 360, height: 70 };
  const SAVE = box(800, 520, 900, 556);
  const FIELD = box(130, 440, 900, 476);
  const CLOSE = box(890, 42, 914, 66);
  it.each<[string, { width: number; height: number }, Box[][], ToastSpot]>([
    ["nothing in the way: the usual place", SMALL, [[]], { side: "right", bottom: 104 }],
    ["a dialog ending where the stack begins leaves it in place", { width: 1200, height: 800 }, [[box(380, 180, 820, 640)]], { side: "right", bottom: 104 }],
    ["a dialog one pixel into the stack's column moves it under", { width: 1200, height: 800 }, [[box(380, 180, 821, 640)]], { side: "right", bottom: 82 }],
    ["a dialog over the usual place: just under it, the nearer side of it", SMALL, [[box(292, 100, 732, 560)]], { side: "right", bottom: 62 }],
    ["a dialog filling the window: off its buttons, under «Сохранить»", SMALL, [[box(102, 24, 922, 676)], [SAVE, FIELD, CLOSE]], { side: "right", bottom: 66 }],
    ["the right side taken from top to bottom: the left", SMALL, [[box(600, 0, 1024, 700)]], { side: "left", bottom: 104 }],
    ["no room anywhere: the usual place", SMALL, [[box(0, 0, 1024, 700)]], { side: "right", bottom: 104 }],
  ])("while a dialog is open, %s", (_name, view, avoid, want) => {
    expect(toastSpot(view, STACK, 104, avoid)).toEqual(want);
  });

  it("a cancelled operation is never shown", async () => {
    await render(<ToastHost />);
    await act(async () => {
      toastFailure("Не удалось войти", { kind: "cancelled", message: "Вход отменён" });
      toastFailure("Не удалось войти", { kind: "network", message: "нет связи" });
      toast.info("x");
    });
    expect(toastStore.get().items.map((t) => t.description ?? t.title)).toEqual(["нет связи", "x"]);
  });
});

describe("tray popup", () => {
  it("shows no switches while banned", async () => {
    installBridge(
      {
        tray_snapshot: () => ({ profile: profile(), waiting: 1, banned: true }),
        settings_get: () => ({ general: { keepOnline: true } }),
      },
      "tray",
    );
    await render(<TrayPopup />);
    expect(text()).toContain("Аккаунт заблокирован");
    expect(text()).toContain("бан");
    expect(dom.host.querySelectorAll('[role="switch"]')).toHaveLength(0);
  });

  it("signed in: counts, switches and the online pill; a failed save reloads", async () => {
    let saved = 0;
    const bridge = installBridge(
      {
        tray_snapshot: () => ({ profile: profile(), waiting: null, banned: false }),
        settings_get: () => ({ general: { keepOnline: false }, raise: { enabled: true }, reviews: { enabled: false } }),
        settings_save: () => {
          saved++;
          return Promise.reject({ kind: "invalid", message: "x" });
        },
      },
      "tray",
    );
    await render(<TrayPopup />);
    expect(text()).toContain("не в сети");
    expect(text()).toContain("Ждут выполнения2"); // falls back to the profile's active sales
    expect(dom.host.querySelectorAll('[role="switch"]')).toHaveLength(3);
    await act(async () => {
      (dom.host.querySelector('[aria-label="Всегда в сети"]') as HTMLButtonElement).click();
      await flush();
    });
    expect(saved).toBe(1);
    expect(bridge.calls.filter((c) => c.command === "tray_snapshot")).toHaveLength(2);
    expect(dom.host.querySelector('[aria-label="Всегда в сети"]')!.getAttribute("aria-checked")).toBe("false");
  });
});

describe("notices panel", () => {
  it("a notice without a link cannot be clicked; closing marks read once", async () => {
    const bridge = installBridge({
      notices_list: () => [
        { id: 1, at: Date.now() / 1000, kind: "order", title: "С ссылкой", body: "", link: "orders/1/", read: false },
        { id: 2, at: Date.now() / 1000, kind: "withdraw", title: "Без ссылки", body: "", link: null, read: false },
      ],
      notices_read: () => null,
    });
    await render(<NoticesBell />);
    const bell = () => dom.host.querySelector('button[aria-label^="Уведомления"]') as HTMLButtonElement;
    expect(bell().getAttribute("aria-label")).toBe("Уведомления, новых: 2");
    await act(async () => bell().click());
    const rows = [...dom.host.querySelectorAll(".notice-row")];
    expect(rows.map((r) => !!r.querySelector("button"))).toEqual([true, false]);
    await act(async () => bell().click());
    await act(async () => bell().click());
    await act(async () => bell().click());
    expect(bridge.calls.filter((c) => c.command === "notices_read")).toHaveLength(1);
    expect(bell().getAttribute("aria-label")).toBe("Уведомления");
  });
});

describe("update screen", () => {
  beforeEach(() => resetUpdatesStore());

  it("a failed install offers retry and starting without the update", async () => {
    const bridge = installBridge({ updates_install: () => null });
    updatesStore.set({ boot: "updating", target: { version: "0.2.0", notes: "- a\n- b" }, error: "Подпись не сошлась" });
    await render(<UpdateScreen />);
    expect(text()).toContain("Обновление не установилось");
    expect(text()).toContain("Подпись не сошлась");
    await act(async () => button("Повторить")!.click());
    expect(bridge.calls.map((c) => c.command)).toEqual(["updates_install"]);
    await act(async () => updatesStore.set({ error: "снова" }));
    await act(async () => button("Запустить без обновления")!.click());
    expect(updatesStore.get().boot).toBe("ready");
  });

  it("shows progress and at most five note lines", async () => {
    installBridge({});
    updatesStore.set({
      boot: "updating",
      target: { version: "0.2.0", notes: "1\n2\n3\n4\n5\n6" },
      progress: { downloaded: 2_000_000, total: 10_000_000, done: false },
    });
    await render(<UpdateScreen />);
    expect(text()).toContain("Обновляем до версии 0.2.0");
    expect(text().replace(/\s/g, " ")).toContain("2,0 из 10,0 МБ");
    expect(dom.host.querySelectorAll(".whats-new li")).toHaveLength(5);
  });
});
