// "Отзывы": answers to new reviews by a template per rating, and the request for a review.
import { BuyerTextField } from "../../ui/BuyerTextField";
import { Toggle } from "../../ui/Toggle";
import { clockTime, saveSection, useSection, useStatus } from "./parts";
import { REVIEW_LIMIT, REVIEW_PLACEHOLDERS, reviewPreview } from "./rules";

interface Template {
  stars: number;
  text: string;
  enabled: boolean;
}
interface Reviews {
  enabled?: boolean;
  replyOld?: boolean;
  templates?: Template[];
  askEnabled?: boolean;
  askText?: string;
  [key: string]: unknown;
}
interface ReviewsState {
  checkedAt?: number | null;
  replied?: number;
}

const STARS = [5, 4, 3, 2, 1];
const save = (change: (r: Reviews) => Reviews) => saveSection<Reviews>("reviews", change);

function changeTemplate(stars: number, patch: Partial<Template>) {
  return save((r) => {
    const list = r.templates ?? [];
    const has = list.some((t) => t.stars === stars);
    const templates = has ? list.map((t) => (t.stars === stars ? { ...t, ...patch } : t)) : [...list, { stars, text: "", enabled: false, ...patch }];
    return { ...r, templates };
  });
}

export function ReviewsSection() {
  const r = useSection<Reviews>("reviews");
  const status = useStatus<ReviewsState>("reviews");
  const checked = clockTime(status?.checkedAt);
  const stateText = checked ? `Проверено в ${checked}, ответов за сессию: ${status?.replied ?? 0}` : r.enabled ? "Проверяем отзывы..." : "Выключено";
  const flag = (key: keyof Reviews) => (value: boolean) => void save((x) => ({ ...x, [key]: value }));

  return (
    <div className="settings-panel">
      <header className="panel-head">
        <h2>Отзывы</h2>
        <p className="muted">Лаунчер сам отвечает на новые отзывы по шаблону для каждой оценки</p>
        <p className="small" data-testid="reviews-state">
          {stateText}
        </p>
      </header>

      <section className="card settings-card">
        <h3>Автоответ</h3>
        <Toggle label="Отвечать на новые отзывы" hint="По шаблону для каждой оценки ниже" checked={r.enabled === true} onChange={flag("enabled")} />
        <Toggle
          label="Ответить и на старые без ответа"
          hint="При включении автоответа лаунчер один раз ответит и на отзывы, которые уже висят без ответа"
          checked={r.replyOld === true}
          onChange={flag("replyOld")}
        />
        <p className="muted small note">
          Отзывы проверяются раз в 5 минут, а при включённом «Всегда в сети» ещё и сразу, когда на Zuvelo появляется новое сообщение. Уже отвеченные отзывы
          лаунчер не трогает.
        </p>
      </section>

      <section className="card settings-card">
        <h3>Просьба об отзыве</h3>
        <Toggle
          label="Просить отзыв после подтверждения"
          hint="Через 2 минуты после подтверждения заказа лаунчер напишет покупателю, если тот ещё не оставил отзыв"
          checked={r.askEnabled === true}
          onChange={flag("askEnabled")}
        />
        <BuyerTextField
          label="Текст просьбы об отзыве"
          value={r.askText ?? ""}
          placeholders={REVIEW_PLACEHOLDERS}
          afterCompletion
          onSave={(askText) => void save((x) => ({ ...x, askText }))}
        />
        <p className="hint">Покупателю без отзыва этот текст придёт вместо сообщения после подтверждения.</p>
      </section>

      <section className="card settings-card">
        <h3>Шаблоны по оценке</h3>
        {STARS.map((stars) => {
          const t = r.templates?.find((x) => x.stars === stars) ?? { stars, text: "", enabled: false };
          return (
            <div key={stars} className="review-template" data-stars={stars}>
              <Toggle
                label={`Ответ на ${stars} ★`}
                hint={t.enabled ? "Включён" : "Выключен"}
                checked={t.enabled}
                onChange={(enabled) => void changeTemplate(stars, { enabled })}
              />
              <BuyerTextField
                label={`Текст ответа на ${stars} ★`}
                value={t.text}
                limit={REVIEW_LIMIT}
                placeholders={REVIEW_PLACEHOLDERS}
                onSave={(text) => void changeTemplate(stars, { text })}
              />
              {t.text && (
                <div className="review-preview">
                  <span className="muted small">Так увидят покупатели</span>
                  <div className="bubble">{reviewPreview(t.text, stars)}</div>
                </div>
              )}
            </div>
          );
        })}
        <p className="muted small note">
          Ответ виден всем в профиле. По правилам Zuvelo в нём нельзя контакты и ссылки (п. 1.1 и 2.1.12), нельзя давить на покупателя или просить поменять
          отзыв (п. 1.2). На плохие отзывы лучше отвечать лично: так проще договориться и не потерять покупателя.
        </p>
      </section>
    </div>
  );
}
