import type { ButtonHTMLAttributes } from "react";

export type ButtonVariant = "default" | "primary" | "danger" | "ghost" | "link";

// The page buttons. `link` reads as text, `ghost` as a quiet button; the rest as .button.
export function Button({
  variant = "default",
  small,
  wide,
  className,
  type = "button",
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: ButtonVariant; small?: boolean; wide?: boolean }) {
  const classes =
    variant === "link"
      ? ["link"]
      : ["button", variant === "default" ? "" : variant, small ? "small" : "", wide ? "wide" : ""];
  if (className) classes.push(className);
  return <button type={type} className={classes.filter(Boolean).join(" ")} {...rest} />;
}
