// The entry module: guards the window, picks the root by the window's label and tells the
// program when the first frame is on screen.
import { StrictMode, Suspense, lazy } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/inter/wght.css";
import "./styles.css";
import { detectTransport } from "./ipc/transport";
import { invoke, setTransport } from "./ipc/invoke";
import { installInputGuards } from "./lib/inputGuards";
import { ToastHost } from "./ui/ToastHost";

installInputGuards(window);

const rootElement = document.getElementById("root");
if (!rootElement) throw new Error("root element missing");

const transport = detectTransport();
setTransport(transport);
const isTray = transport.label === "tray";
document.documentElement.dataset.window = isTray ? "tray" : "main";

const Main = lazy(() => import("./App"));
const Tray = lazy(() => import("./tray/TrayPopup"));

createRoot(rootElement).render(
  <StrictMode>
    {isTray ? (
      <Suspense fallback={null}>
        <Tray />
      </Suspense>
    ) : (
      <>
        <Suspense fallback={null}>
          <Main />
        </Suspense>
        <ToastHost />
      </>
    )}
  </StrictMode>,
);

// Two frames after the first render the page is on screen; the program shows the window.
// A window that was never shown runs no animation frames, so a hidden page reports at once.
const ready = () => {
  performance.mark("app_ready");
  invoke("app_ready").catch(() => undefined);
};
if (document.visibilityState === "hidden") setTimeout(ready, 0);
else requestAnimationFrame(() => requestAnimationFrame(ready));
