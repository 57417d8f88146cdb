// Binding the seller's lots that are already listed in the "Услуги" sections to panel services.
import { useState } from "react";
import type { Settings } from "../../lib/types";
import { useMyLots, type MyLot } from "../../settings/automation/parts";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { toast } from "../../ui/toast";
import { savePluginSection } from "../parts/Sections";
import { pluginSection } from "../registry";
import { smmServices, useCache } from "../stores";
import { PACK_LIMIT, bindingOf, guessService, readServices, refillDays, titlePack, type SmmService } from "./model";

const SERVICES_SECTION = /услуг/i;

export function unboundLots(lots: MyLot[], bound: Set<number>): MyLot[] {
  return lots.filter((l) => !bound.has(l.id) && SERVICES_SECTION.test(l.section ?? l.nodeName ?? ""));
}

export function SmmBinding({ services: given, settings, onClose }: { services: SmmService[] | null; settings: Settings | null; onClose: () => void }) {
  const mine = useMyLots();
  // Opened before the page had the catalogue: it is asked for here.
  const cache = useCache(smmServices, given === null);
  const services = given ?? (cache.data ? readServices(cache.data) : null);
  const bound = new Set(((pluginSection(settings, "smm").lots ?? []) as { lotId?: number }[]).map((l) => Number(l.lotId)));
  const lots = mine.lots ? unboundLots(mine.lots, bound) : null;
  const [choice, setChoice] = useState<Record<number, { serviceId: number | null; pack: number; on: boolean }>>({});
  const byId = new Map((services ?? []).map((s) => [s.id, s]));
  const chosen = (l: MyLot) =>
    choice[l.id] ?? { serviceId: guessService(l.title, services ?? [], l.game ?? "")?.id ?? null, pack: titlePack(l.title), on: true };
  const ready = (lots ?? []).filter((l) => chosen(l).on && chosen(l).serviceId && byId.has(chosen(l).serviceId!));
  const bind = async () => {
    const add = ready.map((l) => bindingOf(l, byId.get(chosen(l).serviceId!)!, chosen(l).pack));
    const ok = await savePluginSection("smm", (s) => {
      const ids = new Set(add.map((a) => a.lotId));
      return { lots: [...(Array.isArray(s.lots) ? s.lots : []).filter((l: { lotId?: unknown }) => !ids.has(l?.lotId)), ...add] };
    });
    if (ok) {
      toast.success(`Привязано лотов: ${add.length}`);
      onClose();
    }
  };
  return (
    <Dialog
      title="Привязать лоты"
      subtitle="Нашли ваши лоты в разделах «Услуги» и подобрали к ним услуги Twiboost по названию. Проверьте и привяжите"
      onClose={onClose}
      large
    >
      {!services && cache.error ? (
        <p className="error-text">Каталог Twiboost не загрузился: {cache.error.message}</p>
      ) : !lots || !services ? (
        <p className="muted">Загружаем ваши лоты и каталог Twiboost</p>
      ) : !lots.length ? (
        <div>
          <b>Непривязанных лотов нет</b>
          <p className="muted">В разделах «Услуги» Telegram, TikTok, Instagram, YouTube, VK и других нет ваших лотов без привязки</p>
        </div>
      ) : (
        <>
          <ul className="smm-rows">
            {lots.map((l) => {
              const c = chosen(l);
              const set = (change: Partial<typeof c>) => setChoice((all) => ({ ...all, [l.id]: { ...c, ...change } }));
              return (
                <li key={l.id} className="row" data-lot={l.id}>
                  <input type="checkbox" checked={c.on} aria-label={`Привязать «${l.title}»`} onChange={(e) => set({ on: e.target.checked })} />
                  <span className="grow ellipsis">
                    <b>{l.title}</b>
                    <span className="muted small"> · {l.game}</span>
                  </span>
                  <select
                    className="input smm-select"
                    aria-label={`Услуга для «${l.title}»`}
                    value={c.serviceId ?? ""}
                    onChange={(e) => set({ serviceId: e.target.value ? Number(e.target.value) : null })}
                  >
                    <option value="">Выберите услугу Twiboost</option>
                    {services.map((s) => (
                      <option key={s.id} value={s.id}>
                        {s.name}
                        {refillDays(s) ? ` · ♻️ ${refillDays(s)} дн.` : ""}
                      </option>
                    ))}
                  </select>
                  <label className="row small">
                    <input
                      className="input smm-num"
                      inputMode="numeric"
                      aria-label={`шт. в лоте «${l.title}»`}
                      value={c.pack}
                      onChange={(e) => set({ pack: Math.min(Math.max(Number(e.target.value.replace(/\D+/g, "")) || 1, 1), PACK_LIMIT) })}
                    />
                    шт. в лоте
                  </label>
                </li>
              );
            })}
          </ul>
          <div className="row end">
            <Button variant="primary" disabled={!ready.length} onClick={() => void bind()}>
              Привязать · {ready.length}
            </Button>
          </div>
        </>
      )}
    </Dialog>
  );
}
