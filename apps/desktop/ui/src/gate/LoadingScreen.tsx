import { LogoMark } from "../ui/Logo";
import { Icon } from "../ui/Icon";

const STEPS = [
  { title: "Обновления", text: "Проверяем обновления" },
  { title: "Вход в Zuvelo", text: "Проверяем сессию Zuvelo" },
];

export function LoadingScreen({ step }: { step: 0 | 1 }) {
  return (
    <main className="screen center" aria-busy="true">
      <div className="loading-card">
        <LogoMark size={56} />
        <h1>Zuvelo Launcher</h1>
        <p className="muted">{STEPS[step].text}</p>
        <ol className="steps">
          {STEPS.map((s, i) => (
            <li key={s.title} className={i < step ? "done" : i === step ? "current" : ""}>
              <span className="dot">{i < step ? <Icon name="check" size={12} /> : null}</span>
              {s.title}
            </li>
          ))}
        </ol>
        <div className="bar indeterminate" role="progressbar" aria-label={STEPS[step].text}>
          <span />
        </div>
      </div>
    </main>
  );
}
