// The window's first real frame. The entry module reports it (when it calls app_ready);
// work that the first screen does not show waits for it, so the frame comes sooner.
let painted = false;
const waiting = new Set<() => void>();

export function markFirstPaint(): void {
  if (painted) return;
  painted = true;
  const runs = [...waiting];
  waiting.clear();
  for (const run of runs) run();
}

// Runs `run` once the first frame is on screen (at once when it already is); the returned
// function cancels a run that has not happened yet.
export function afterFirstPaint(run: () => void): () => void {
  if (painted) {
    run();
    return () => undefined;
  }
  waiting.add(run);
  return () => {
    waiting.delete(run);
  };
}
