// The bar above the lots table: the filters and the order, or the actions on the selected
// lots while some are selected.
import type { BulkMode } from "../../lots/bulk";
import { FILTERS, type Filter, type Sort } from "../../lots/rules";
import { Button } from "../../ui/Button";
import { Segmented } from "../../ui/Segmented";

const FILTER_NAMES: Record<Filter, string> = {
  all: "Все",
  active: "Активные",
  inactive: "Выключенные",
  auto: "Автовыдача",
  low: "Мало товара",
  rent: "Аренда",
};
const SORTS: [Sort, string][] = [
  ["default", "По разделам"],
  ["priceAsc", "Сначала дешёвые"],
  ["priceDesc", "Сначала дорогие"],
  ["title", "По названию"],
];

export function SelectionBar({ count, onBulk, onClear }: { count: number; onBulk: (mode: BulkMode) => void; onClear: () => void }) {
  return (
    <div className="lots-toolbar">
      <span>Выбрано {count}</span>
      <Button small onClick={() => onBulk("activate")}>
        Включить
      </Button>
      <Button small onClick={() => onBulk("deactivate")}>
        Выключить
      </Button>
      <Button small onClick={() => onBulk("price")}>
        Цена
      </Button>
      <Button small onClick={() => onBulk("replace")}>
        Заменить текст
      </Button>
      <Button small onClick={() => onBulk("delete")}>
        Удалить
      </Button>
      <Button small onClick={onClear}>
        Снять выделение
      </Button>
    </div>
  );
}

export function FilterBar({
  title,
  counts,
  filter,
  setFilter,
  sort,
  setSort,
}: {
  title: string;
  counts: Record<Filter, number>;
  filter: Filter;
  setFilter: (f: Filter) => void;
  sort: Sort;
  setSort: (s: Sort) => void;
}) {
  return (
    <div className="lots-toolbar">
      <strong>{title}</strong>
      <div className="filters">
        <Segmented
          small
          label="Фильтр"
          value={filter}
          onChange={setFilter}
          options={FILTERS.filter((f) => ["all", "active", "inactive"].includes(f) || counts[f] > 0 || filter === f).map((f) => ({
            value: f,
            label: `${FILTER_NAMES[f]} ${counts[f]}`,
          }))}
        />
      </div>
      <select className="input" aria-label="Сортировка" value={sort} onChange={(e) => setSort(e.target.value as Sort)}>
        {SORTS.map(([s, label]) => (
          <option key={s} value={s}>
            {label}
          </option>
        ))}
      </select>
    </div>
  );
}
