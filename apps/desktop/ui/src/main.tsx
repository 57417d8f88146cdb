// The entry module: guards the window, picks the root by the window's label and tells the
// program when the first frame is on screen.
import { StrictMode, useLayoutEffect } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/inter/wght.css";
import "./styles.css";
import { detectTransport } from "./ipc/transport";
import { invoke, setTransport } from "./ipc/invoke";
import { markFirstPaint } from "./lib/firstPaint";
import { installInputGuards } from "./lib/inputGuards";
import { ToastHost } from "./ui/ToastHost";

installInputGuards(window);

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("root element missing");

const transport = detectTransport();
setTransport(transport);
const isTray = transport.label === "tray";
document.documentElement.dataset.window = isTray ? "tray" : "main";

// Two frames after the window's first render the page is on screen; the program shows the
// window then. A window that was never shown runs no animation frames, so a hidden page
// reports at once. The frames are asked for as the first render is committed, not after.
let reported = false;
function ReadySignal() {
  useLayoutEffect(() => {
    if (reported) return;
    reported = true;
    const ready = () => {
      performance.mark("app_ready");
      invoke("app_ready").catch(() => undefined);
      markFirstPaint();
    };
    if (document.visibilityState === "hidden") setTimeout(ready, 0);
    else requestAnimationFrame(() => requestAnimationFrame(ready));
  }, []);
  return null;
}

// The window's own module is loaded before the first render rather than behind a Suspense
// fallback: React holds back a boundary's content for a while after showing its fallback,
// which would delay the first real frame for nothing.
const rootModule = isTray ? import("./tray/TrayPopup") : import("./App");
// The first render runs in this task rather than in one the scheduler queues.
rootModule.then(({ default: Root }) => {
  const root = createRoot(rootElement);
  flushSync(() =>
    root.render(
      <StrictMode>
        {isTray ? (
          <Root />
        ) : (
          <>
            <Root />
            <ToastHost />
          </>
        )}
        <ReadySignal />
      </StrictMode>,
    ),
  );
});
