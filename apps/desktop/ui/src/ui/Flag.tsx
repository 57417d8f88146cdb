// Country flags from the flag-icons package, each loaded only when shown.
import { useEffect, useState } from "react";

const flags = import.meta.glob<string>("../../node_modules/flag-icons/flags/4x3/*.svg", {
  query: "?url",
  import: "default",
});

export function Flag({ code, size = 16 }: { code: string | null | undefined; size?: number }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    setSrc(null);
    if (!code) return;
    const load = flags[`../../node_modules/flag-icons/flags/4x3/${code.toLowerCase()}.svg`];
    if (!load) return;
    let live = true;
    load()
      .then((url) => live && setSrc(url))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [code]);
  if (!src) return null;
  return <img className="flag" src={src} alt={code ?? ""} width={(size * 4) / 3} height={size} />;
}
