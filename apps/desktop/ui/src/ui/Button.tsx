import type { ButtonHTMLAttributes } from "react";

export type ButtonVariant = "default" | "primary" | "danger" | "ghost" | "link";

// The page buttons. `link` reads as text, `ghost` as a quiet button; the rest as .button.
// `busy`: its action is under way; the button takes no press until the answer.
export function Button({
  variant = "default",
  small,
  wide,
  busy,
  className,
  type = "button",
  disabled,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: ButtonVariant; small?: boolean; wide?: boolean; busy?: boolean }) {
  const classes =
    variant === "link"
      ? ["link"]
      : ["button", variant === "default" ? "" : variant, small ? "small" : "", wide ? "wide" : ""];
  if (busy) classes.push("busy");
  if (className) classes.push(className);
  return <button type={type} className={classes.filter(Boolean).join(" ")} disabled={disabled || busy} aria-busy={busy || undefined} {...rest} />;
}
