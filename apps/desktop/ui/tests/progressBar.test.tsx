// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { ProgressBar } from "../src/ui/ProgressBar";
import { domHost } from "./helpers";

const dom = domHost();

describe("the progress bar", () => {
  it.each([
    ["a quarter", 1, 4, "25%", "1", false],
    ["none yet", 0, 4, "0%", "0", false],
    ["all", 4, 4, "100%", "4", false],
    ["more than the total", 5, 4, "100%", "4", false],
    ["a total of zero", 0, 0, "", null, true],
    ["no total", 7, null, "", null, true],
  ])("%s", (_name, done, total, width, now, moving) => {
    act(() => dom.root.render(<ProgressBar label="Загрузка лотов" done={done} total={total} />));
    const bar = dom.host.querySelector('[role="progressbar"]') as HTMLElement;
    expect(bar.getAttribute("aria-label")).toBe("Загрузка лотов");
    expect(bar.getAttribute("aria-valuenow")).toBe(now);
    expect(bar.classList.contains("indeterminate")).toBe(moving);
    expect((bar.firstElementChild as HTMLElement).style.width).toBe(width);
  });
});
