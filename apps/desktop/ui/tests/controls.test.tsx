// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { Button } from "../src/ui/Button";
import { DatePicker, monthGrid } from "../src/ui/DatePicker";
import { Dialog } from "../src/ui/Dialog";
import { Field } from "../src/ui/Field";
import { Money } from "../src/ui/Money";
import { Segmented } from "../src/ui/Segmented";
import { useBusy } from "../src/ui/useBusy";
import { domHost, flush } from "./helpers";

const dom = domHost();
const render = async (node: React.ReactNode) => {
  await act(async () => {
    dom.root.render(node);
    await flush();
  });
};
const buttons = () => [...dom.host.querySelectorAll("button")];

function Choice({ kind, onPick }: { kind: "radio" | "pressed" | "tab"; onPick: (v: string) => void }) {
  const [value, setValue] = useState("a");
  return (
    <Segmented
      kind={kind}
      label="Выбор"
      value={value}
      onChange={(v) => {
        onPick(v);
        setValue(v);
      }}
      options={[
        { value: "a", label: "Первое" },
        { value: "b", label: "₽", title: "Рубли" },
      ]}
    />
  );
}

describe("Segmented", () => {
  const cases: [kind: "radio" | "pressed" | "tab", group: string, role: string | null, state: string][] = [
    ["radio", "radiogroup", "radio", "aria-checked"],
    ["pressed", "group", null, "aria-pressed"],
    ["tab", "tablist", "tab", "aria-selected"],
  ];
  it.each(cases)("%s: roles and the chosen state", async (kind, group, role, state) => {
    const picked: string[] = [];
    await render(<Choice kind={kind} onPick={(v) => picked.push(v)} />);
    const box = dom.host.firstElementChild!;
    expect(box.getAttribute("role")).toBe(group);
    expect(box.getAttribute("aria-label")).toBe("Выбор");
    expect(buttons().map((b) => b.getAttribute("role"))).toEqual([role, role]);
    expect(buttons().map((b) => b.getAttribute(state))).toEqual(["true", "false"]);
    // A sign as label gets a name; the chosen one does not fire again.
    expect(buttons()[1].getAttribute("aria-label")).toBe("Рубли");
    await act(async () => buttons()[0].click());
    expect(picked).toEqual([]);
    await act(async () => buttons()[1].click());
    expect(picked).toEqual(["b"]);
    expect(buttons().map((b) => b.getAttribute(state))).toEqual(["false", "true"]);
    expect(buttons()[1].className).toBe("on");
  });
});

describe("Field", () => {
  it("labels its control, with the hint and error under it", async () => {
    await render(
      <Field label="Сумма" hint="Необязательно" error="Больше нуля">
        <input className="input" />
      </Field>,
    );
    const label = dom.host.querySelector("label.field")!;
    expect(label.querySelector(".field-label")!.textContent).toBe("Сумма");
    // The label names the input it wraps.
    expect(label.contains(dom.host.querySelector("input"))).toBe(true);
    expect([...label.querySelectorAll("small")].map((s) => s.textContent)).toEqual(["Необязательно", "Больше нуля"]);
  });

  it("without a hint or error shows only the label and control", async () => {
    await render(
      <Field label="Имя">
        <input className="input" />
      </Field>,
    );
    expect(dom.host.querySelectorAll("small")).toHaveLength(0);
  });
});

describe("Money", () => {
  it("writes the amount in ru-RU with the sign of the currency", async () => {
    await render(<Money value={-1234.5} currency="usd" signed />);
    expect(dom.host.textContent).toBe("−\u00a01\u00a0234,50\u00a0$");
    expect(dom.host.firstElementChild!.className).toBe("num");
  });
});

describe("DatePicker", () => {
  it.each([
    // year, month (0-based), first cell, last cell, weeks
    [2026, 11, "2026-11-30", "2027-01-03", 5], // December 2026 starts on a Tuesday
    [2026, 5, "2026-06-01", "2026-07-05", 5], // June 2026 starts on a Monday
    [2027, 1, "2027-02-01", "2027-02-28", 4], // February 2027: four whole weeks
    [2026, 2, "2026-02-23", "2026-04-05", 6], // March 2026 starts on a Sunday
  ] as const)("the page of %i-%i", (year, month, first, last, weeks) => {
    const grid = monthGrid(year, month);
    expect([grid[0].key, grid.at(-1)!.key, grid.length / 7]).toEqual([first, last, weeks]);
    expect(grid.filter((c) => c.inMonth)).toHaveLength(new Date(year, month + 1, 0).getDate());
  });

  function Picker({ onPick }: { onPick: (v: string) => void }) {
    const [value, setValue] = useState("2026-12-18");
    return (
      <DatePicker
        label="Начало периода"
        value={value}
        today={() => new Date(2026, 11, 20)}
        onChange={(v) => {
          onPick(v);
          setValue(v);
        }}
      />
    );
  }
  const byName = (name: string) => buttons().find((b) => b.getAttribute("aria-label") === name || b.textContent === name)!;

  it("speaks Russian, moves by months and years and picks, clears and takes today", async () => {
    const picked: string[] = [];
    await render(<Picker onPick={(v) => picked.push(v)} />);
    expect(byName("Начало периода").textContent).toBe("18.12.2026");
    await act(async () => byName("Начало периода").click());
    expect(dom.host.textContent).toContain("Декабрь 2026");
    expect(dom.host.textContent).toContain("ПнВтСрЧтПтСбВс");
    await act(async () => byName("Предыдущий месяц").click());
    expect(dom.host.textContent).toContain("Ноябрь 2026");
    await act(async () => byName("Следующий год").click());
    expect(dom.host.textContent).toContain("Ноябрь 2027");
    await act(async () => byName("Предыдущий год").click());
    await act(async () => byName("Следующий месяц").click());
    await act(async () => byName("Следующий месяц").click());
    expect(dom.host.textContent).toContain("Январь 2027");
    await act(async () => byName("5 января 2027 г.").click());
    expect(picked).toEqual(["2027-01-05"]);
    expect(byName("Начало периода").textContent).toBe("05.01.2027");
    await act(async () => byName("Начало периода").click());
    await act(async () => byName("Очистить").click());
    expect(byName("Начало периода").textContent).toBe("Выберите дату");
    await act(async () => byName("Начало периода").click());
    await act(async () => byName("Сегодня").click());
    expect(picked).toEqual(["2027-01-05", "", "2026-12-20"]);
  });
});

// A writing button takes one press from the click to the answer, even two presses that
// come before the page has drawn it busy.
function Saver({ save }: { save: () => Promise<void> }) {
  const [busy, run] = useBusy();
  return (
    <Button busy={busy} onClick={() => void run(save)}>
      Записать
    </Button>
  );
}

describe("Button busy", () => {
  it("is disabled and marked while busy", async () => {
    await render(
      <>
        <Button busy>Идёт</Button>
        <Button>Готово</Button>
      </>,
    );
    const [busy, idle] = buttons();
    expect(busy.disabled).toBe(true);
    expect(busy.getAttribute("aria-busy")).toBe("true");
    expect(busy.className).toContain("busy");
    expect(idle.disabled).toBe(false);
    expect(idle.hasAttribute("aria-busy")).toBe(false);
  });

  it("runs one save for two presses and takes the next after the answer", async () => {
    let calls = 0;
    let answer: () => void = () => undefined;
    const save = () =>
      new Promise<void>((resolve) => {
        calls += 1;
        answer = resolve;
      });
    await render(<Saver save={save} />);
    const [button] = buttons();
    await act(async () => {
      // Both presses before React draws anything.
      button.click();
      button.click();
    });
    expect(calls).toBe(1);
    expect(button.disabled).toBe(true);
    await act(async () => {
      answer();
      await flush();
    });
    expect(button.disabled).toBe(false);
    await act(async () => {
      button.click();
    });
    expect(calls).toBe(2);
  });
});

describe("a dialog that starts with a file input", () => {
  // A focused file input opens the chooser on Enter or Space: the seller starts on the next
  // field, or on the dialog itself when there is none.
  it.each([
    ["a field after it", true, "Название"],
    ["nothing after it", false, "Загрузка"],
  ])("with %s, focus lands where typing starts", async (_name, more, want) => {
    await render(
      <Dialog title="Загрузка" onClose={() => undefined}>
        <input type="file" aria-label="Файл" />
        {more ? <input aria-label="Название" /> : null}
      </Dialog>,
    );
    const el = document.activeElement!;
    expect(el.getAttribute("aria-label") ?? el.querySelector("h2")?.textContent).toBe(want);
  });
});
