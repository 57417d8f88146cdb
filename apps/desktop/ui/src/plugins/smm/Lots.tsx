// "Лоты": the seller's lots bound to panel services.
import { formatMoney } from "../../lib/format";
import type { Settings } from "../../lib/types";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { EmptyState } from "../../ui/EmptyState";
import { savePluginSection } from "../parts/Sections";
import { pluginSection } from "../registry";
import { packShort, refillDays, type SmmService } from "./model";
import { type Rec } from "./pageParts";
import { openOnce } from "../parts/openOnce";

export function Lots({
  settings,
  services,
  member,
  onCatalogue,
  onBind,
}: {
  settings: Settings | null;
  services: SmmService[] | null;
  member: boolean;
  onCatalogue: () => void;
  onBind: () => void;
}) {
  const lots = (Array.isArray(pluginSection(settings, "smm").lots) ? pluginSection(settings, "smm").lots : []) as Rec[];
  const byId = new Map((services ?? []).map((s) => [s.id, s]));
  const unbind = (lotId: unknown) =>
    void savePluginSection("smm", (s) => ({ lots: (Array.isArray(s.lots) ? s.lots : []).filter((l: Rec) => l?.lotId !== lotId) }));
  if (!lots.length) {
    return (
      <EmptyState icon="cube" title="Лотов с накруткой пока нет" text="Выберите услуги в каталоге и создайте лоты, или привяжите лоты, которые уже выставлены">
        {member ? null : (
          <div className="row">
            <Button onClick={onCatalogue}>Открыть каталог</Button>
            <Button onClick={onBind}>Найти мои лоты</Button>
          </div>
        )}
      </EmptyState>
    );
  }
  return (
    <section className="card pl-section" aria-label="Лоты с накруткой">
      <div className="row">
        <p className="muted small grow">Заказы по этим лотам запускаются сами, лоты без услуги выключаются</p>
        {member ? null : (
          <Button small onClick={onBind}>
            Привязать лоты
          </Button>
        )}
      </div>
      <ul className="pl-lots smm-lots">
        {lots.map((lot) => {
          const service = byId.get(Number(lot.serviceId));
          const pack = Number(lot.pack) || 0;
          const days = service ? refillDays(service) : null;
          return (
            <li key={String(lot.lotId)} className="row" data-lot={String(lot.lotId)}>
              <span className="grow smm-lot-main">
                <b className="ellipsis">{typeof lot.title === "string" && lot.title ? lot.title : `Лот #${String(lot.lotId)}`}</b>
                <span className="muted small">
                  {String(lot.service ?? "")} · {packShort(pack)}
                  {service ? ` · закупка ${formatMoney(service.rate, "RUB", { cents: true })} за 1000` : ""}
                  {days ? ` · ♻️ ${days} дн.` : ""}
                </span>
                {services && !service ? <span className="small tone-warning">Услуги нет в каталоге</span> : null}
              </span>
              <Button small variant="ghost" onClick={() => openOnce(`lots/offer?id=${String(lot.lotId)}`)}>
                Открыть на Zuvelo
              </Button>
              {member ? null : (
                <ConfirmButton className={buttonClass({ small: true })} confirm="Отвязать?" onConfirm={() => unbind(lot.lotId)}>
                  Отвязать
                </ConfirmButton>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
