// A lot without a title is still named: by its number.
export const lotTitle = (lot: { id: number; title?: string | null }) => lot.title?.trim() || `Лот #${lot.id}`;

// The choice of one of the seller's lots; nothing chosen reads "Выберите лот".
export function LotSelect({
  label,
  lots,
  value,
  onChange,
  className,
  disabled,
}: {
  label: string;
  lots: { id: number; title?: string | null }[];
  value: number | null;
  onChange: (id: number | null) => void;
  className?: string;
  disabled?: boolean;
}) {
  return (
    <select
      className={className ? `input ${className}` : "input"}
      aria-label={label}
      value={value ?? ""}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value ? Number(e.target.value) : null)}
    >
      <option value="">Выберите лот</option>
      {lots.map((l) => (
        <option key={l.id} value={l.id}>
          {lotTitle(l)}
        </option>
      ))}
    </select>
  );
}
