// Country flags from the flag-icons package, each loaded only when shown.
import { useEffect, useState } from "react";

export function Flag({ code, size = 16 }: { code: string | null | undefined; size?: number }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    setSrc(null);
    if (!code) return;
    let live = true;
    import("./flagTable")
      .then(({ flagLoader }) => flagLoader(code)?.())
      .then((url) => {
        if (live && url) setSrc(url);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [code]);
  if (!src) return null;
  return <img className="flag" src={src} alt={code ?? ""} width={(size * 4) / 3} height={size} />;
}
