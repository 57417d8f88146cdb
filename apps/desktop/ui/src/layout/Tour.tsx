// The guided tour: a few hand-written hints pointing at the parts of the window.
import "@fontsource/caveat/600.css";
import { useEffect, useLayoutEffect, useState } from "react";
import { useStore } from "../lib/store";
import { tour, tourStore } from "../stores/tour";
import { Button } from "../ui/Button";

interface Step {
  target: string[];
  text: string;
}

export const TOUR_INTRO = "Привет! Я покажу, что тут где. Это займёт полминуты";

export const TOUR_STEPS: Step[] = [
  { target: ['[data-tour="home-stats"]'], text: "Это главная. Здесь видно деньги, заказы и сообщения" },
  { target: ['[data-tour="dock-lots"]'], text: "Здесь ваши товары на Zuvelo. Тут их можно создавать и менять" },
  {
    target: ['[data-tour="dock-plugins"]'],
    text: "А тут выбираете, что бот будет продавать сам. Покупатель оплатил, бот сразу выдал товар",
  },
  { target: ['[data-tour="dock-settings"]'], text: "В настройках живут автоподнятие, автоответы и автовывод" },
  { target: ['[data-tour="home-next"]', '[data-tour="automation-card"]'], text: "" },
];

function lastStepText(found: Element | null): string {
  return found?.matches('[data-tour="home-next"]')
    ? "Начните отсюда! Идите по шагам сверху вниз, и бот заработает за вас"
    : "А здесь видно, что бот уже делает за вас. Удачных продаж!";
}

const reduced = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

// Typed out at 45 characters a second.
function useTyped(text: string): string {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (reduced()) {
      setCount(text.length);
      return;
    }
    setCount(0);
    const timer = setInterval(() => setCount((n) => (n >= text.length ? n : n + 1)), 1000 / 45);
    return () => clearInterval(timer);
  }, [text]);
  return text.slice(0, count);
}

function findTarget(selectors: string[]): Element | null {
  for (const s of selectors) {
    const el = document.querySelector(s);
    if (el) return el;
  }
  return null;
}

export function Tour() {
  const mode = useStore(tourStore, (s) => s.open);
  const [step, setStep] = useState(-1);
  const [rect, setRect] = useState<DOMRect | null>(null);
  useEffect(() => setStep(-1), [mode]);

  const current = step >= 0 ? TOUR_STEPS[step] : null;
  const target = current ? findTarget(current.target) : null;
  const text = step < 0 ? TOUR_INTRO : current!.text || lastStepText(target);
  const typed = useTyped(text);

  useLayoutEffect(() => {
    setRect(target ? target.getBoundingClientRect() : null);
    const onResize = () => setRect(target ? target.getBoundingClientRect() : null);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [target, step]);

  if (!mode) return null;
  const total = TOUR_STEPS.length;

  // The hint sits 72 px above or below its target and 16 px inside the window.
  let style: React.CSSProperties = { left: "50%", top: "40%", transform: "translate(-50%, -50%)" };
  let arrow: { x1: number; y1: number; x2: number; y2: number } | null = null;
  if (rect) {
    const below = rect.top < window.innerHeight / 2;
    const width = 340;
    const left = Math.min(Math.max(16, rect.left + rect.width / 2 - width / 2), window.innerWidth - width - 16);
    const top = below ? rect.bottom + 72 : Math.max(16, rect.top - 72 - 110);
    style = { left, top, width };
    const tx = rect.left + rect.width / 2;
    const ty = below ? rect.bottom + 6 : rect.top - 6;
    const hx = left + width / 2;
    const hy = below ? top : top + 110;
    if (Math.hypot(hx - tx, hy - ty) >= 28) arrow = { x1: hx, y1: hy, x2: tx, y2: ty };
  }

  return (
    <div className="tour" role="dialog" aria-label="Знакомство с лаунчером">
      <svg className="tour-ink" width="100%" height="100%" aria-hidden="true">
        {rect ? (
          <ellipse
            cx={rect.left + rect.width / 2}
            cy={rect.top + rect.height / 2}
            rx={rect.width / 2 + 14}
            ry={rect.height / 2 + 12}
            transform={`rotate(-3 ${rect.left + rect.width / 2} ${rect.top + rect.height / 2})`}
          />
        ) : null}
        {arrow ? (
          <path
            d={`M${arrow.x1} ${arrow.y1} Q ${(arrow.x1 + arrow.x2) / 2 + 40} ${(arrow.y1 + arrow.y2) / 2} ${arrow.x2} ${arrow.y2} m -8 -10 l 8 10 l 10 -6`}
          />
        ) : null}
      </svg>
      <div className="tour-hint" style={style}>
        <p className="hand">{typed}</p>
        <div className="row">
          {step >= 0 ? (
            <span className="muted small">
              {step + 1} из {total}
            </span>
          ) : null}
          <span className="grow" />
          {step < 0 ? (
            <>
              <Button small onClick={tour.end}>
                {mode === "welcome" ? "Сам разберусь" : "Пропустить"}
              </Button>
              <Button variant="primary" small onClick={() => setStep(0)}>
                {mode === "welcome" ? "Поехали!" : "Показать"}
              </Button>
            </>
          ) : (
            <>
              {step < total - 1 ? (
                <Button small onClick={tour.end}>
                  Пропустить
                </Button>
              ) : null}
              <Button variant="primary" small onClick={() => (step < total - 1 ? setStep(step + 1) : tour.end())}>
                {step < total - 1 ? "Дальше" : "Поехали!"}
              </Button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
