import type { HTMLAttributes, ReactNode } from "react";

// A line that stands out from the page: `warn` for what went wrong or needs care, `info` for
// a plain note. `alert` has a screen reader read it out as it appears.
export function Notice({
  tone = "warn",
  alert,
  as: Tag = "p",
  className,
  children,
  ...rest
}: Omit<HTMLAttributes<HTMLElement>, "role"> & { tone?: "warn" | "info"; alert?: boolean; as?: "p" | "div"; children: ReactNode }) {
  const classes = ["notice", tone === "warn" ? "warn" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <Tag className={classes} role={alert ? "alert" : undefined} {...rest}>
      {children}
    </Tag>
  );
}
