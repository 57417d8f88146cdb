import { useEffect, useRef, useState, type ReactNode } from "react";
import { Armer } from "../lib/armer";
import { buttonClass } from "./Button";

// For actions that remove, hide, reset or refund: the first press asks, the second acts.
export function ConfirmButton({
  confirm,
  onConfirm,
  children,
  label,
  title,
  className = buttonClass(),
  iconOnly,
  disabled,
  role,
}: {
  confirm: string;
  onConfirm: () => void;
  children: ReactNode;
  label?: string;
  title?: string;
  className?: string;
  iconOnly?: boolean;
  disabled?: boolean;
  // "menuitem" inside a menu.
  role?: string;
}) {
  const [armed, setArmed] = useState(false);
  const armer = useRef<Armer | null>(null);
  if (!armer.current) armer.current = new Armer(setArmed);
  useEffect(() => () => armer.current?.dispose(), []);
  const classes = [className, armed ? "danger armed" : "", armed && iconOnly ? "grow" : ""].join(" ").trim();
  return (
    <button
      type="button"
      role={role}
      className={classes}
      disabled={disabled}
      title={title}
      aria-label={armed ? confirm : label}
      onClick={() => {
        if (armer.current!.press()) onConfirm();
      }}
    >
      {armed ? <span className="small">{confirm}</span> : children}
    </button>
  );
}
