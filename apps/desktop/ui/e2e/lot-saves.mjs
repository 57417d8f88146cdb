// The lot saves sent so far, oldest first, each as its form: on the program the fake
// marketplace's offer save requests (a new lot's too, with offer id 0), on the fake bridge
// the `lots_save` calls.
export async function lotSaves(t) {
  return t.real
    ? (await t.fake("market").requests()).filter((r) => r.method === "POST" && r.path === "/lots/offerSave").map((r) => new URLSearchParams(String(r.body)))
    : t.calls("lots_save").map((a) => new URLSearchParams(a.values));
}
