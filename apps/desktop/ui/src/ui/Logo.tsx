import { useState } from "react";

export function LogoMark({ size = 32 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 1024 1024" aria-hidden="true">
      <defs>
        <linearGradient id="zl-logo" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#8b7dff" />
          <stop offset="1" stopColor="#5a46f0" />
        </linearGradient>
      </defs>
      <rect width="1024" height="1024" rx="224" fill="url(#zl-logo)" />
      <path d="M300 300h424v80L420 644h304v80H300v-80l304-264H300z" fill="#fff" />
    </svg>
  );
}

export function Avatar({ url, name, size = 32 }: { url?: string | null; name?: string | null; size?: number }) {
  const letter = (name ?? "?").trim().charAt(0).toUpperCase() || "?";
  // A picture that fails to load gives way to the letter, not the browser's broken image.
  const [failed, setFailed] = useState<string | null>(null);
  const picture = url && failed !== url ? url : null;
  return (
    <span className="avatar" style={{ width: size, height: size, fontSize: size * 0.45 }}>
      {picture ? <img src={picture} alt="" width={size} height={size} referrerPolicy="no-referrer" onError={() => setFailed(picture)} /> : letter}
    </span>
  );
}
