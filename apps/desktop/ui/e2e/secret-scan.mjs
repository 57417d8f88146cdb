// Where a secret the seller typed into a dialog is still held by the page once that dialog
// has closed: its text and fields, its local and session storage, and the script heap after a
// full collection. In the heap only what the page reaches outside its components' own state
// counts (a store, a cache, a module's variable, a timer): the framework keeps a component's
// last state and handlers until it draws again, and that is the dialog's field, not a copy.
// Empty when it is nowhere. ZUVELO_SECRET_TRACE=1 prints what holds it.
export async function secretPlaces(page, secret) {
  const found = await page.evaluate((secret) => {
    const places = [];
    if (document.body.innerText.includes(secret)) places.push("page text");
    for (const field of document.querySelectorAll("input, textarea")) {
      if (field.value.includes(secret)) places.push(`field ${field.getAttribute("aria-label") ?? field.name ?? ""}`);
    }
    for (const [name, storage] of [
      ["local storage", localStorage],
      ["session storage", sessionStorage],
    ]) {
      for (let i = 0; i < storage.length; i++) {
        const key = storage.key(i);
        if (key.includes(secret) || (storage.getItem(key) ?? "").includes(secret)) places.push(`${name} ${key}`);
      }
    }
    return places;
  }, secret);
  const heap = await heapSnapshot(page, secret);
  if (heap.seen) {
    const chain = heldOutsideComponents(JSON.parse(heap.text), secret);
    if (chain) {
      found.push("script heap");
      if (process.env.ZUVELO_SECRET_TRACE === "1") console.log(`--- what holds ${secret}\n${chain.join("\n   ")}\n---`);
    }
  }
  return found;
}

// The snapshot comes in chunks; a secret may straddle two of them.
async function heapSnapshot(page, secret) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("HeapProfiler.enable");
    await cdp.send("HeapProfiler.collectGarbage");
    await cdp.send("HeapProfiler.collectGarbage");
    const chunks = [];
    const onChunk = ({ chunk }) => chunks.push(chunk);
    cdp.on("HeapProfiler.addHeapSnapshotChunk", onChunk);
    await cdp.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false, captureNumericValue: false });
    cdp.off("HeapProfiler.addHeapSnapshotChunk", onChunk);
    const text = chunks.join("");
    return { seen: text.includes(secret), text };
  } finally {
    await cdp.detach().catch(() => undefined);
  }
}

// A component's own state: its hooks, props and handlers, reached through these fields of
// the framework's fibers and of the elements it draws.
const COMPONENT_EDGES = new Set(["memoizedState", "memoizedProps", "pendingProps", "updateQueue", "alternate"]);
const isComponentEdge = (name) => COMPONENT_EDGES.has(name) || /^__react(Props|Fiber)\$/.test(name);

// A chain of holders from the snapshot's root to a string holding the secret that passes no
// component's own state, or null when there is none.
function heldOutsideComponents(snapshot, secret) {
  const { meta } = snapshot.snapshot;
  const nodeFields = meta.node_fields.length;
  const edgeFields = meta.edge_fields.length;
  const nodeTypes = meta.node_types[0];
  const edgeTypes = meta.edge_types[0];
  const { nodes, edges, strings } = snapshot;
  const count = nodes.length / nodeFields;
  // Breadth first from the root along strong edges, never into a component's state.
  const parent = new Int32Array(count).fill(-1);
  const via = new Array(count);
  const firstEdge = new Uint32Array(count + 1);
  for (let n = 0; n < count; n++) firstEdge[n + 1] = firstEdge[n] + nodes[n * nodeFields + 4] * edgeFields;
  parent[0] = 0;
  const queue = [0];
  for (let q = 0; q < queue.length; q++) {
    const n = queue[q];
    // What only a field reaches is that field's own: its value and what the framework tracks
    // of it, even while a finished transition still holds the detached field.
    if (nodeTypes[nodes[n * nodeFields]] === "native" && /^<(input|textarea)\b/.test(String(strings[nodes[n * nodeFields + 1]]))) continue;
    for (let e = firstEdge[n]; e < firstEdge[n + 1]; e += edgeFields) {
      const type = edgeTypes[edges[e]];
      if (type === "weak" || type === "shortcut") continue;
      const name = type === "element" || type === "hidden" ? `[${edges[e + 1]}]` : String(strings[edges[e + 1]]);
      if (isComponentEdge(name)) continue;

      const to = edges[e + 2] / nodeFields;
      if (parent[to] !== -1) continue;
      parent[to] = n;
      via[to] = name;
      queue.push(to);
    }
  }
  const label = (n) => `${nodeTypes[nodes[n * nodeFields]]} ${String(strings[nodes[n * nodeFields + 1]]).slice(0, 60)}`;
  for (let n = 1; n < count; n++) {
    if (parent[n] === -1 || !String(strings[nodes[n * nodeFields + 1]]).includes(secret)) continue;
    // Script strings only: the page's own code is no copy, and a field the page still shows
    // was looked at above; a detached one is the browser's to drop.
    if (!/string$/.test(nodeTypes[nodes[n * nodeFields]])) continue;
    const chain = [label(n)];
    for (let at = n; at !== 0 && chain.length < 16; at = parent[at]) chain.push(`<-${via[at]}- ${label(parent[at])}`);
    return chain;
  }
  return null;
}

// Fails with the places when the page still holds the secret.
export async function expectForgotten(page, secret, what) {
  const places = await secretPlaces(page, secret);
  if (places.length) throw new Error(`${what} is still held by the page: ${places.join(", ")}`);
}
