// The main window: the gate (update check, proxy, session), then the main layout.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { afterFirstPaint } from "./lib/firstPaint";
import { useStore } from "./lib/store";
import { decideGate, shouldRestore } from "./gate/decide";
import { LoadingScreen } from "./gate/LoadingScreen";
import { AccountChoice, ProxyScreen } from "./gate/ProxyScreens";
import { BanScreen, OfflineScreen, SignInScreen } from "./gate/SignIn";
import { InviteDialog } from "./gate/InviteDialog";
import { UpdateScreen } from "./update/UpdateScreen";
import { Boundary } from "./ui/PageBoundary";
import { proxy, proxyStore } from "./stores/proxy";
import { followSessionSignals, session, sessionStore } from "./stores/session";
import { followSettingsEvents, settings } from "./stores/settings";
import { updates, updatesStore } from "./stores/updates";

const Layout = lazy(() => import("./layout/Layout"));

export default function App() {
  const boot = useStore(updatesStore, (s) => s.boot);
  const view = useStore(proxyStore, (s) => s.view);
  const state = useStore(sessionStore, (s) => s.state);
  const [wantsNewAccount, setWantsNewAccount] = useState(false);
  const restored = useRef(false);

  // The stores start once the loading screen is on screen: their calls and subscriptions
  // are not what the first frame shows.
  useEffect(() => {
    let offs: (() => void)[] = [];
    const cancel = afterFirstPaint(() => {
      offs = [followSessionSignals(), followSettingsEvents(), proxy.watch()];
      void updates.startup();
      void settings.load();
    });
    return () => {
      cancel();
      offs.forEach((off) => off());
    };
  }, []);

  // The proxy status, once the update check is over; retried while the program has none.
  useEffect(() => {
    if (boot !== "ready" || view) return;
    let live = true;
    let delay = 1000;
    let timer: ReturnType<typeof setTimeout>;
    const attempt = () => {
      proxy.load().catch(() => {
        if (!live) return;
        timer = setTimeout(attempt, delay);
        delay = Math.min(delay * 2, 10000);
      });
    };
    attempt();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [boot, view === null]); // eslint-disable-line react-hooks/exhaustive-deps -- tried again only when the boot ends or the status is gone, not on each new status

  const input = { boot, proxy: view, wantsNewAccount, session: state };
  useEffect(() => {
    if (!restored.current && shouldRestore(input)) {
      restored.current = true;
      void session.restore();
    }
  });

  const screen = decideGate(input);
  const accountsKnown = (view?.accounts?.length ?? 0) > 0;
  const backToAccounts = () => {
    setWantsNewAccount(false);
    if (view?.owner != null) void proxy.release().catch(() => undefined);
  };

  let content;
  switch (screen) {
    case "checking-updates":
      content = <LoadingScreen step={0} />;
      break;
    case "updating":
      content = <UpdateScreen />;
      break;
    case "checking-session":
      content = <LoadingScreen step={1} />;
      break;
    case "accounts":
      content = <AccountChoice onNewAccount={() => setWantsNewAccount(true)} />;
      break;
    case "proxy":
      content = <ProxyScreen onBack={accountsKnown && !view?.signedIn ? backToAccounts : null} />;
      break;
    case "offline":
      content = <OfflineScreen />;
      break;
    case "sign-in":
      content = <SignInScreen />;
      break;
    case "banned":
      content = <BanScreen />;
      break;
    case "app":
      content = (
        <Suspense fallback={<LoadingScreen step={1} />}>
          <Layout />
        </Suspense>
      );
      break;
  }
  return (
    <div className="app" data-screen={screen}>
      {/* Keyed by the screen: the next screen starts without the last one's fault. */}
      <Boundary key={screen} title="Экран не показался" text="Что-то пошло не так при показе экрана. Ошибка записана в журнал действий.">
        {content}
      </Boundary>
      {screen !== "checking-updates" && screen !== "updating" ? <InviteDialog /> : null}
    </div>
  );
}
