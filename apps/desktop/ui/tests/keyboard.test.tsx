// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { installInputGuards } from "../src/lib/inputGuards";
import { Dialog, tabStops } from "../src/ui/Dialog";
import { Menu } from "../src/ui/Menu";
import { Segmented } from "../src/ui/Segmented";
import { domHost } from "./helpers";

const dom = domHost();

const press = (key: string, init: KeyboardEventInit = {}, target: Element | null = document.activeElement) =>
  act(() => {
    (target ?? document.body).dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
  });
const focused = () => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? null;

describe("input guards", () => {
  let off: () => void = () => undefined;
  afterEach(() => off());

  it.each([
    ["Ctrl+F", { key: "f", ctrlKey: true }, true],
    ["Ctrl+R", { key: "r", ctrlKey: true }, false],
    ["Ctrl+Shift+F", { key: "F", ctrlKey: true, shiftKey: true }, true],
  ])("%s reaches the page's own listeners: %s", (_name, init, heard) => {
    off = installInputGuards(window);
    let got = false;
    const listen = () => (got = true);
    window.addEventListener("keydown", listen);
    const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    document.body.dispatchEvent(e);
    window.removeEventListener("keydown", listen);
    expect(got).toBe(heard);
    // Both blocked keys lose their browser action; the unblocked one keeps it.
    expect(e.defaultPrevented).toBe(init.key !== "F");
  });
});

function Page({ nested = false }: { nested?: boolean }) {
  const [open, setOpen] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <div>
      <button type="button" onClick={() => setOpen(true)}>
        Открыть
      </button>
      {open ? (
        <Dialog title="Запись" onClose={() => setOpen(false)} footer={<button type="button">Записать</button>}>
          <p>Текст</p>
          <input aria-label="Сумма" />
          {nested ? (
            <button type="button" onClick={() => setInner(true)}>
              Ещё
            </button>
          ) : null}
          {inner ? (
            <Dialog title="Второй" onClose={() => setInner(false)}>
              <input aria-label="Имя" />
            </Dialog>
          ) : null}
        </Dialog>
      ) : null}
    </div>
  );
}

describe("a dialog", () => {
  it("focuses its key field, keeps Tab inside, hides the page behind and gives the focus back on Escape", () => {
    act(() => dom.root.render(<Page />));
    const opener = dom.host.querySelector("button")!;
    act(() => opener.focus());
    act(() => opener.click());
    expect(focused()).toBe("Сумма");
    expect(dom.host.hasAttribute("inert")).toBe(true);
    expect(dom.host.getAttribute("aria-hidden")).toBe("true");
    // Сумма → Записать → Закрыть (the head's button comes first in the box) → Сумма.
    press("Tab");
    expect(focused()).toBe("Записать");
    press("Tab");
    expect(focused()).toBe("Закрыть");
    press("Tab");
    expect(focused()).toBe("Сумма");
    press("Tab", { shiftKey: true });
    expect(focused()).toBe("Закрыть");
    press("Tab", { shiftKey: true });
    expect(focused()).toBe("Записать");
    press("Escape");
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(dom.host.hasAttribute("inert")).toBe(false);
    expect(dom.host.hasAttribute("aria-hidden")).toBe(false);
  });

  it("over another dialog, Escape closes only the top one and the lower one takes the page again", () => {
    act(() => dom.root.render(<Page nested />));
    act(() => dom.host.querySelector("button")!.click());
    const more = [...document.querySelectorAll("button")].find((b) => b.textContent === "Ещё")!;
    act(() => more.focus());
    act(() => more.click());
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(2);
    const lower = document.querySelectorAll(".overlay")[0];
    expect(lower.hasAttribute("inert")).toBe(true);
    expect(focused()).toBe("Имя");
    press("Escape");
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(1);
    expect(lower.hasAttribute("inert")).toBe(false);
    expect(dom.host.hasAttribute("inert")).toBe(true);
    expect(document.activeElement).toBe(more);
  });
});

describe("a dialog's Tab stops", () => {
  const choice =
    '<div role="radiogroup"><button role="radio" tabindex="-1">₽</button><button role="radio" tabindex="0">$</button><button role="radio" tabindex="-1">€</button></div>';
  it.each([
    ["a closed details: its summary, not what it hides", "<details><summary>Где взять ключ</summary><button>Открыть</button></details>", ["Где взять ключ"]],
    [
      "an open details: the summary and its content",
      "<details open><summary>Где взять ключ</summary><button>Открыть</button></details>",
      ["Где взять ключ", "Открыть"],
    ],
    ["a details' second summary is plain text", "<details open><summary>Раз</summary><summary>Два</summary></details>", ["Раз"]],
    ["a segmented choice: only its chosen option", choice, ["$"]],
    [
      "native radios: the checked one of each name",
      '<input type="radio" name="a" aria-label="a1"><input type="radio" name="a" aria-label="a2" checked><input type="radio" name="b" aria-label="b1"><input type="radio" name="b" aria-label="b2">',
      ["a2", "b1"],
    ],
    [
      "disabled, hidden, inert, tabindex -1 and links without an address are left out",
      '<button disabled>Нет</button><button tabindex="-1">Нет</button><a>Нет</a><div hidden><button>Нет</button></div><div inert><button>Нет</button></div><fieldset disabled><input aria-label="Нет"></fieldset><a href="#x">Ссылка</a><div tabindex="0">Блок</div>',
      ["Ссылка", "Блок"],
    ],
  ])("%s", (_name, html, want) => {
    const box = document.createElement("div");
    box.innerHTML = html;
    document.body.appendChild(box);
    expect(tabStops(box).map((el) => el.getAttribute("aria-label") ?? el.textContent)).toEqual(want);
  });

  it("Tab leaves the key field for the closed details' summary and the close button", () => {
    act(() =>
      dom.root.render(
        <Dialog title="Ключ" onClose={() => undefined}>
          <input aria-label="Ключ" />
          <button type="button" disabled>
            Войти
          </button>
          <details>
            <summary>Где взять ключ</summary>
            <button type="button">Открыть Zuvelo</button>
          </details>
        </Dialog>,
      ),
    );
    expect(focused()).toBe("Ключ");
    const seen = [1, 2, 3].map(() => (press("Tab"), focused()));
    expect(seen).toEqual(["Где взять ключ", "Закрыть", "Ключ"]);
  });
});

function Exports() {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button type="button" onClick={() => setOpen(!open)}>
        Выгрузить продажи
      </button>
      {open ? (
        <Menu label="Таблица" onClose={() => setOpen(false)}>
          {["За месяц", "За квартал", "За год"].map((l) => (
            <button key={l} type="button" role="menuitem">
              {l}
            </button>
          ))}
        </Menu>
      ) : null}
    </div>
  );
}

describe("a menu", () => {
  it("starts on its first item, moves with the arrows, Home and End, and Escape hands the focus back", () => {
    act(() => dom.root.render(<Exports />));
    const opener = dom.host.querySelector("button")!;
    act(() => opener.focus());
    act(() => opener.click());
    expect(focused()).toBe("За месяц");
    const steps: [string, string][] = [
      ["ArrowDown", "За квартал"],
      ["ArrowDown", "За год"],
      ["ArrowDown", "За месяц"],
      ["ArrowUp", "За год"],
      ["Home", "За месяц"],
      ["End", "За год"],
    ];
    for (const [key, want] of steps) {
      press(key);
      expect(focused(), key).toBe(want);
    }
    press("Escape");
    expect(dom.host.querySelector('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("closes on a press outside it", () => {
    act(() => dom.root.render(<Exports />));
    act(() => dom.host.querySelector("button")!.click());
    act(() => {
      document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(dom.host.querySelector('[role="menu"]')).toBeNull();
  });
});

function Tabs({ kind }: { kind: "tab" | "pressed" }) {
  const [value, setValue] = useState("ops");
  return (
    <Segmented
      kind={kind}
      value={value}
      onChange={setValue}
      options={[
        { value: "ops", label: "Операции" },
        { value: "profit", label: "Прибыль" },
        { value: "ledger", label: "Партнёры" },
      ]}
    />
  );
}

describe("segmented tabs", () => {
  it("are one Tab stop; the arrows, Home and End choose and focus the next tab", () => {
    act(() => dom.root.render(<Tabs kind="tab" />));
    const tabs = [...dom.host.querySelectorAll("button")];
    expect(tabs.map((t) => t.tabIndex)).toEqual([0, -1, -1]);
    act(() => tabs[0].focus());
    const steps: [string, string][] = [
      ["ArrowRight", "Прибыль"],
      ["ArrowRight", "Партнёры"],
      ["ArrowRight", "Операции"],
      ["ArrowLeft", "Партнёры"],
      ["Home", "Операции"],
      ["End", "Партнёры"],
    ];
    for (const [key, want] of steps) {
      press(key);
      expect(focused(), key).toBe(want);
      expect(dom.host.querySelector('[aria-selected="true"]')?.textContent).toBe(want);
    }
    expect([...dom.host.querySelectorAll("button")].map((t) => t.tabIndex)).toEqual([-1, -1, 0]);
  });

  it("a row of filters keeps every button a Tab stop and ignores the arrows", () => {
    act(() => dom.root.render(<Tabs kind="pressed" />));
    const buttons = [...dom.host.querySelectorAll("button")];
    act(() => buttons[0].focus());
    press("ArrowRight");
    expect(dom.host.querySelector('[aria-pressed="true"]')?.textContent).toBe("Операции");
    expect(buttons.map((b) => b.tabIndex)).toEqual([0, 0, 0]);
  });
});
