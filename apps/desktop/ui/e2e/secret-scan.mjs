// Where a secret the seller typed into a dialog is still held by the page once that dialog
// has closed: its text and fields, its local and session storage, and the script heap
// (after a full collection, so only what the page still reaches counts: a store, a cache,
// a closure). Empty when it is nowhere.
export async function secretPlaces(page, secret) {
  const found = await page.evaluate((secret) => {
    const places = [];
    if (document.body.innerText.includes(secret)) places.push("page text");
    for (const field of document.querySelectorAll("input, textarea")) {
      if (field.value.includes(secret)) places.push(`field ${field.getAttribute("aria-label") ?? field.name ?? ""}`);
    }
    for (const [name, storage] of [["local storage", localStorage], ["session storage", sessionStorage]]) {
      for (let i = 0; i < storage.length; i++) {
        const key = storage.key(i);
        if (key.includes(secret) || (storage.getItem(key) ?? "").includes(secret)) places.push(`${name} ${key}`);
      }
    }
    return places;
  }, secret);
  if (await heapHolds(page, secret)) found.push("script heap");
  return found;
}

// The heap snapshot is streamed in chunks; a secret may straddle two of them.
async function heapHolds(page, secret) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("HeapProfiler.enable");
    await cdp.send("HeapProfiler.collectGarbage");
    await cdp.send("HeapProfiler.collectGarbage");
    let tail = "";
    let seen = false;
    const onChunk = ({ chunk }) => {
      const text = tail + chunk;
      if (text.includes(secret)) seen = true;
      tail = text.slice(-secret.length);
    };
    cdp.on("HeapProfiler.addHeapSnapshotChunk", onChunk);
    await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false, captureNumericValue: false });
    cdp.off("HeapProfiler.addHeapSnapshotChunk", onChunk);
    return seen;
  } finally {
    await cdp.detach().catch(() => undefined);
  }
}

// Fails with the places when the page still holds the secret.
export async function expectForgotten(page, secret, what) {
  const places = await secretPlaces(page, secret);
  if (places.length) throw new Error(`${what} is still held by the page: ${places.join(", ")}`);
}
