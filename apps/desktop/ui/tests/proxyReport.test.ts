import { describe, expect, it } from "vitest";
import { canSave, reportItems, verdict } from "../src/lib/proxyReport";
import type { ProxyReport } from "../src/lib/types";

const clean: ProxyReport = {
  ok: true,
  latency: 120,
  homeIp: "10.0.0.1",
  zuvelo: 200,
  inspect: {
    ip: "5.6.7.8",
    server: false,
    taken: false,
    reputation: { country: "RU", network: "residential", risk: 5, devices: 1, flags: {} },
  },
};

const withRep = (rep: object, extra: Partial<ProxyReport> = {}): ProxyReport => ({
  ...clean,
  ...extra,
  inspect: { ...clean.inspect, reputation: { ...clean.inspect!.reputation, ...rep } },
});

describe("proxy verdict", () => {
  const cases: [string, ProxyReport, string][] = [
    ["clean", clean, "Отличный"],
    ["slow proxy: one warning", { ...clean, latency: 2500 }, "Хороший"],
    ["slow and hosting: two warnings", withRep({ network: "hosting" }, { latency: 2500 }), "С замечаниями"],
    ["not working", { ok: false, error: "timeout" }, "Не подходит"],
    ["tor", withRep({ flags: { tor: true } }), "Не подходит"],
    ["compromised", withRep({ flags: { compromised: true } }), "Не подходит"],
    ["high risk", withRep({ risk: 67 }), "Опасный"],
    ["public vpn", withRep({ flags: { vpn: true } }), "Опасный"],
    ["medium risk", withRep({ risk: 34 }), "Хороший"],
    ["shared by many devices", withRep({ devices: 21 }), "Опасный"],
    ["a few devices", withRep({ devices: 4 }), "Хороший"],
    ["marketplace refuses", { ...clean, zuvelo: 403 }, "Не подходит"],
    ["marketplace unreachable", { ...clean, zuvelo: null, zuveloError: "reset" }, "Не подходит"],
    ["marketplace odd code", { ...clean, zuvelo: 302 }, "Хороший"],
    ["own server ip", { ...clean, inspect: { ...clean.inspect, server: true } }, "Не подходит"],
    ["taken ip", { ...clean, inspect: { ...clean.inspect, taken: true } }, "Не подходит"],
    ["home ip shows", { ...clean, homeIp: "5.6.7.8" }, "Хороший"],
    ["no reputation", { ...clean, inspect: { ...clean.inspect, reputation: null } }, "Хороший"],
    ["listed proxy", withRep({ flags: { proxy: true } }), "Хороший"],
    ["country outside the CIS is only a note", withRep({ country: "DE" }), "Отличный"],
  ];
  it.each(cases)("%s", (_name, report, expected) => {
    expect(verdict(reportItems(report))).toBe(expected);
  });

  it("a foreign country adds the note", () => {
    const items = reportItems(withRep({ country: "DE" }));
    expect(items).toContainEqual(expect.objectContaining({ level: "note", label: "Не СНГ", title: "IP из страны DE" }));
  });

  it("bound address names its account", () => {
    const items = reportItems({ ...clean, inspect: { ...clean.inspect, ownerName: "shop" } });
    expect(items).toContainEqual(expect.objectContaining({ level: "ok", label: "IP аккаунта shop" }));
  });

  it("tor is not also listed as a proxy", () => {
    const items = reportItems(withRep({ flags: { tor: true, proxy: true } }));
    expect(items.some((i) => i.label === "В базах прокси")).toBe(false);
  });
});

describe("saving by verdict", () => {
  const cases: [string | null, boolean, boolean][] = [
    [null, false, false],
    ["Не подходит", true, false],
    ["Опасный", false, false],
    ["Опасный", true, true],
    ["С замечаниями", false, true],
    ["Хороший", false, true],
    ["Отличный", false, true],
  ];
  it.each(cases)("%s with risk box %s → %s", (v, accepted, expected) => {
    expect(canSave(v as any, accepted)).toBe(expected);
  });
});
