// Long work's bar: the share done when the total is known, a moving stripe until then.
export function ProgressBar({ label, done, total, thin }: { label: string; done?: number | null; total?: number | null; thin?: boolean }) {
  const known = total != null && total > 0 && done != null;
  const share = known ? Math.min(100, Math.max(0, (done / total) * 100)) : 0;
  return (
    <div
      className={["bar", thin ? "thin" : "", known ? "" : "indeterminate"].filter(Boolean).join(" ")}
      role="progressbar"
      aria-label={label}
      aria-valuemin={known ? 0 : undefined}
      aria-valuemax={known ? total : undefined}
      aria-valuenow={known ? Math.min(done, total) : undefined}
    >
      <span style={known ? { width: `${share}%` } : undefined} />
    </div>
  );
}
