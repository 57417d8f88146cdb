// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { Field } from "../src/ui/Field";
import { Money } from "../src/ui/Money";
import { Segmented } from "../src/ui/Segmented";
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
    expect(dom.host.textContent).toBe("− 1\u00a0234,5 $");
    expect(dom.host.firstElementChild!.className).toBe("num");
  });
});
