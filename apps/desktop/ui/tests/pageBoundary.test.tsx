// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { automation, automationStore } from "../src/stores/automation";
import { PageBoundary } from "../src/ui/PageBoundary";
import { domHost, flush, installBridge } from "./helpers";

const dom = domHost();
afterEach(() => vi.restoreAllMocks());

let broken = true;
function Flaky() {
  if (broken) throw new TypeError("Cannot read properties of undefined (reading 'day')");
  return <p>Страница на месте</p>;
}

describe("a page that throws", () => {
  it("shows the Russian panel beside a working frame, journals the fault and comes back with «Повторить»", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    broken = true;
    act(() =>
      dom.root.render(
        <div>
          <button type="button">Лоты</button>
          <PageBoundary page="Финансы">
            <Flaky />
          </PageBoundary>
        </div>,
      ),
    );
    const panel = dom.host.querySelector('[role="alert"]')!;
    expect(panel.textContent).toContain("Страница «Финансы» не открылась");
    expect(panel.textContent).toContain("reading 'day'");
    // The frame around the page is still there.
    expect([...dom.host.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Лоты", "Повторить"]);
    const entry = automationStore.get().journal[0];
    expect(entry).toMatchObject({ area: "app", level: "error" });
    expect(entry.message).toBe("Страница «Финансы» не открылась: Cannot read properties of undefined (reading 'day')");

    // The back end's journal, read again, keeps the interface's entry in its place.
    const server = { id: 3, at: entry.at - 10, area: "lots", level: "success", message: "Лот сохранён" };
    installBridge({ automation_journal: () => [server] });
    automation.loadJournal();
    await act(() => flush());
    expect(automationStore.get().journal).toEqual([entry, server]);

    broken = false;
    act(() => [...dom.host.querySelectorAll("button")].find((b) => b.textContent === "Повторить")!.click());
    expect(dom.host.textContent).toContain("Страница на месте");
    expect(dom.host.querySelector('[role="alert"]')).toBeNull();
  });
});
