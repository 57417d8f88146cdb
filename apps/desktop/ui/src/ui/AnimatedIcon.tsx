// Icons that move: they start moving only once they are on screen, follow their play mode
// and stay still when the user prefers reduced motion.
import { useEffect, useRef, useState } from "react";
import { Icon } from "./Icon";

export type PlayMode = "hover" | "once" | "intro" | "loop" | "auto" | "still";

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

export function AnimatedIcon({ name, mode = "hover", size = 22 }: { name: string; mode?: PlayMode; size?: number }) {
  const ref = useRef<HTMLSpanElement>(null);
  const [visible, setVisible] = useState(false);
  const [playing, setPlaying] = useState(false);
  const effective: PlayMode = reducedMotion() ? "still" : mode;

  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver === "undefined") {
      setVisible(true);
      return;
    }
    const observer = new IntersectionObserver((entries) => setVisible(entries.some((e) => e.isIntersecting)));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (!visible || effective === "still") return;
    if (effective === "once" || effective === "intro") {
      setPlaying(true);
      const t = setTimeout(() => setPlaying(false), 900);
      return () => clearTimeout(t);
    }
    if (effective === "auto") {
      let t: ReturnType<typeof setTimeout>;
      const next = () => {
        t = setTimeout(
          () => {
            setPlaying(true);
            t = setTimeout(() => {
              setPlaying(false);
              next();
            }, 900);
          },
          3000 + Math.random() * 6000,
        );
      };
      next();
      return () => clearTimeout(t);
    }
    if (effective === "hover") {
      const host = ref.current?.closest("[data-icon-hover]") ?? ref.current;
      if (!host) return;
      let t: ReturnType<typeof setTimeout>;
      const enter = () => {
        setPlaying(true);
        clearTimeout(t);
        t = setTimeout(() => setPlaying(false), 900);
      };
      host.addEventListener("pointerenter", enter);
      return () => {
        host.removeEventListener("pointerenter", enter);
        clearTimeout(t);
      };
    }
    return undefined;
  }, [visible, effective]);

  const loop = effective === "loop" && visible && !document.hidden;
  return (
    <span ref={ref} className={`anim-icon${playing ? " play" : ""}${loop ? " loop" : ""}`}>
      <Icon name={name} size={size} />
    </span>
  );
}
