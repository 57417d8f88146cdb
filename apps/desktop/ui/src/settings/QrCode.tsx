import { encode } from "uqr";

// A QR code drawn as one SVG path of its dark modules.
export function QrCode({ value, size = 180, label }: { value: string; size?: number; label: string }) {
  const { data } = encode(value, { border: 2 });
  const n = data.length;
  let path = "";
  data.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (dark) path += `M${x} ${y}h1v1h-1z`;
    }),
  );
  return (
    <svg className="qr" width={size} height={size} viewBox={`0 0 ${n} ${n}`} role="img" aria-label={label} shapeRendering="crispEdges">
      <rect width={n} height={n} fill="#fff" />
      <path d={path} fill="#000" />
    </svg>
  );
}
