import type { ButtonHTMLAttributes } from "react";

export type ButtonVariant = "default" | "primary" | "danger" | "ghost" | "link";

export interface ButtonLook {
  variant?: ButtonVariant;
  small?: boolean;
  wide?: boolean;
  busy?: boolean;
  className?: string;
}

// The classes of a button's look, for `Button` and for every element that must look like
// one (a link, a file input's label). `link` reads as text, `ghost` as a quiet button; the
// rest as .button.
export function buttonClass({ variant = "default", small, wide, busy, className }: ButtonLook = {}): string {
  const classes = variant === "link" ? ["link"] : ["button", variant === "default" ? "" : variant, small ? "small" : "", wide ? "wide" : ""];
  if (busy) classes.push("busy");
  if (className) classes.push(className);
  return classes.filter(Boolean).join(" ");
}

// The page buttons. `busy`: its action is under way; the button takes no press until the answer.
export function Button({
  variant,
  small,
  wide,
  busy,
  className,
  type = "button",
  disabled,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & Omit<ButtonLook, "className">) {
  return (
    <button
      type={type}
      className={buttonClass({ variant, small, wide, busy, className })}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      {...rest}
    />
  );
}
