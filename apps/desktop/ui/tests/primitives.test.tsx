// @vitest-environment jsdom
// The shared primitives of src/ui: the button look, the on/off row, the number field at its
// bounds, the notice and the lot choice.
import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { buttonClass } from "../src/ui/Button";
import { LotSelect } from "../src/ui/LotSelect";
import { Notice } from "../src/ui/Notice";
import { NumberField } from "../src/ui/NumberField";
import { Toggle } from "../src/ui/Toggle";
import { domHost, flush } from "./helpers";

const dom = domHost();

describe("buttonClass", () => {
  it.each([
    [{}, "button"],
    [{ variant: "primary" as const }, "button primary"],
    [{ variant: "primary" as const, small: true }, "button primary small"],
    [{ variant: "ghost" as const, small: true, className: "grow" }, "button ghost small grow"],
    [{ wide: true, className: "big" }, "button wide big"],
    [{ small: true, busy: true }, "button small busy"],
    // A link reads as text whatever its size.
    [{ variant: "link" as const, small: true }, "link"],
  ])("%j", (look, want) => {
    expect(buttonClass(look)).toBe(want);
  });
});

describe("Toggle", () => {
  function Host({ disabled, onChange }: { disabled?: boolean; onChange: (v: boolean) => void }) {
    const [on, setOn] = useState(false);
    return (
      <form onSubmit={(e) => (e.preventDefault(), onChange(true))}>
        <Toggle
          label="Всегда в сети"
          hint="Круглосуточно"
          checked={on}
          disabled={disabled}
          onChange={(v) => {
            setOn(v);
            onChange(v);
          }}
        />
      </form>
    );
  }
  const knob = () => dom.host.querySelector('[role="switch"]') as HTMLButtonElement;

  it("is a switch named by its label that reports and flips its state", () => {
    const changes = vi.fn();
    act(() => dom.root.render(<Host onChange={changes} />));
    expect(knob().getAttribute("aria-label")).toBe("Всегда в сети");
    expect(knob().getAttribute("aria-checked")).toBe("false");
    act(() => knob().click());
    expect(changes).toHaveBeenLastCalledWith(true);
    expect(knob().getAttribute("aria-checked")).toBe("true");
    act(() => knob().click());
    expect(changes).toHaveBeenLastCalledWith(false);
    expect(knob().getAttribute("aria-checked")).toBe("false");
  });

  it("takes the keyboard focus and, inside a form, does not submit it", () => {
    const changes = vi.fn();
    act(() => dom.root.render(<Host onChange={changes} />));
    // A native button: Tab reaches it, Space and Enter press it.
    expect(knob().tagName).toBe("BUTTON");
    expect(knob().type).toBe("button");
    knob().focus();
    expect(document.activeElement).toBe(knob());
    act(() => knob().click());
    expect(changes.mock.calls).toEqual([[true]]);
  });

  it("switched off: not pressable, and the row reads as off", () => {
    const changes = vi.fn();
    act(() => dom.root.render(<Host disabled onChange={changes} />));
    expect(knob().disabled).toBe(true);
    act(() => knob().click());
    expect(changes).not.toHaveBeenCalled();
    expect(dom.host.querySelector(".setting-row")!.className).toBe("setting-row disabled");
  });

  it("the plain look is the plugin pages' line", () => {
    act(() => dom.root.render(<Toggle look="plain" label="Автовыдача" hint="Сама" checked onChange={() => undefined} />));
    const row = dom.host.firstElementChild as HTMLElement;
    expect(row.className).toBe("row pl-work");
    expect(row.querySelector("b")!.textContent).toBe("Автовыдача");
    expect(row.querySelector(".pl-block")!.textContent).toBe("Сама");
  });
});

describe("NumberField at its bounds", () => {
  const field = () => dom.host.querySelector("input") as HTMLInputElement;
  const enter = async (value: string) => {
    await act(async () => {
      field().focus();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field(), value);
      field().dispatchEvent(new Event("input", { bubbles: true }));
      field().blur();
      await flush();
    });
  };
  // Out of bounds is refused, never pulled to the bound: the last good value comes back
  // with the reason, and nothing is saved.
  it.each([
    ["0", null, "Не меньше 1"],
    ["1", 1, null],
    ["2", 2, null],
    ["119", 119, null],
    ["120", 120, null],
    ["121", null, "Не больше 120"],
    ["1,5", null, "Нужно целое число"],
  ])("%s", async (typed, saved, why) => {
    const onSave = vi.fn();
    act(() => dom.root.render(<NumberField label="Сколько ждать" value={30} min={1} max={120} integer onSave={onSave} />));
    await enter(typed);
    if (saved === null) {
      expect(onSave).not.toHaveBeenCalled();
      expect(field().value).toBe("30");
      expect(dom.host.querySelector('[role="alert"]')!.textContent).toBe(why);
    } else {
      expect(onSave.mock.calls).toEqual([[saved]]);
      expect(field().value).toBe(String(saved));
      expect(dom.host.querySelector('[role="alert"]')).toBeNull();
    }
  });

  it.each([
    ["0", null],
    ["0,01", 0.01],
  ])("above a minimum of 0: %s", async (typed, saved) => {
    const onSave = vi.fn();
    act(() => dom.root.render(<NumberField label="Лимит" value={5} above onSave={onSave} />));
    await enter(typed);
    expect(onSave.mock.calls).toEqual(saved === null ? [] : [[saved]]);
  });
});

describe("Notice", () => {
  it.each([
    [{}, "P", "notice warn", null],
    [{ alert: true }, "P", "notice warn", "alert"],
    [{ tone: "info" as const }, "P", "notice", null],
    [{ as: "div" as const, alert: true, className: "small" }, "DIV", "notice warn small", "alert"],
  ])("%j", (props, tag, classes, role) => {
    act(() => dom.root.render(<Notice {...props}>Не удалось</Notice>));
    const el = dom.host.firstElementChild as HTMLElement;
    expect([el.tagName, el.className, el.getAttribute("role"), el.textContent]).toEqual([tag, classes, role, "Не удалось"]);
  });
});

describe("LotSelect", () => {
  it("names a lot without a title by its number and gives back the chosen id", () => {
    const chosen = vi.fn();
    act(() =>
      dom.root.render(
        <LotSelect
          label="Лот"
          lots={[
            { id: 7, title: "Аренда" },
            { id: 9, title: "  " },
          ]}
          value={7}
          onChange={chosen}
        />,
      ),
    );
    const select = dom.host.querySelector("select") as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Выберите лот", "Аренда", "Лот #9"]);
    expect(select.value).toBe("7");
    for (const value of ["9", ""]) {
      act(() => {
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
    }
    expect(chosen.mock.calls).toEqual([[9], [null]]);
  });
});
