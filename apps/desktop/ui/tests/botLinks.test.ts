// The server's list of linked Telegram accounts, in both of the forms it has sent.
import { describe, expect, it } from "vitest";
import { readLinks } from "../src/settings/botLinks";

describe("readLinks", () => {
  const link = { tgId: 77, name: "me" };
  it.each([
    ["the object with the bot's name", { links: [link], bot: "zbot" }, { links: [link], bot: "zbot" }],
    ["the bare list of older servers", [link], { links: [link], bot: null }],
    ["an object without a list", { bot: "zbot" }, { links: [], bot: "zbot" }],
    ["nothing", null, { links: [], bot: null }],
  ])("reads %s", (_, answer, expected) => {
    expect(readLinks(answer)).toEqual(expected);
  });
});
