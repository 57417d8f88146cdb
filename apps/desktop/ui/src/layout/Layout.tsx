// The frame of the main window around its pages.
import { Suspense, lazy, startTransition, useEffect, useRef, useState, type ComponentType } from "react";
import { listen } from "../ipc/invoke";
import { useStore } from "../lib/store";
import { checker } from "../checker/store";
import { dashboard } from "../home/store";
import { automation } from "../stores/automation";
import { PAGES, isPage, nav, navStore, type PageId } from "../stores/nav";
import { proxyProblem, proxyStore } from "../stores/proxy";
import { sessionStore } from "../stores/session";
import { markTourSeen, tour, tourSeen } from "../stores/tour";
import { ProxyProblemCard } from "../gate/ProxyScreens";
import { Placeholder } from "../ui/EmptyState";
import { dialogsOpen } from "../ui/Dialog";
import { Boundary, PageBoundary } from "../ui/PageBoundary";
import { Dock } from "./Dock";
import { Header } from "./Header";
import { Tour } from "./Tour";
import { UpdatePrompt } from "./UpdatePrompt";

type PageModule = { default: ComponentType };

export const PAGE_LOADERS: Record<PageId, () => Promise<PageModule>> = {
  home: () => import("../pages/HomePage"),
  finance: () => import("../pages/FinancePage"),
  lots: () => import("../pages/LotsPage"),
  checker: () => import("../pages/CheckerPage"),
  plugins: () => import("../pages/PluginsPage"),
  settings: () => import("../pages/SettingsPage"),
};

const LAZY_PAGES = Object.fromEntries(PAGES.map((p) => [p.id, lazy(PAGE_LOADERS[p.id])])) as unknown as Record<PageId, ComponentType>;

const PREFETCH_MS = 2500;
const TOUR_DELAY_MS = 1400;
const GUARDED: PageId[] = ["lots", "finance", "checker"];

export default function Layout() {
  const state = useStore(sessionStore, (s) => s.state);
  const view = useStore(proxyStore, (s) => s.view);
  const page = useStore(navStore, (s) => s.page);
  const [rendered, setRendered] = useState<PageId>(page);
  const [mounted, setMounted] = useState<PageId[]>([page]);
  const content = useRef<HTMLDivElement>(null);
  const member = view?.member === true;
  const broken = proxyProblem(view) !== "none";
  const profile = state.status === "signed-in" ? state.profile : null;

  // The dock answers at once; the page follows in a transition.
  useEffect(() => {
    startTransition(() => {
      setRendered(page);
      setMounted((m) => (m.includes(page) ? m : [...m, page]));
    });
    if (content.current) content.current.scrollTop = 0;
  }, [page]);

  useEffect(() => {
    const stopAutomation = automation.watch();
    const prefetch = setTimeout(() => {
      for (const p of PAGES) if (p.id !== "home") PAGE_LOADERS[p.id]().catch(() => undefined);
    }, PREFETCH_MS);
    const offs = [
      listen<string>("navigate", (target) => {
        if (isPage(target)) nav.go(target);
      }),
    ];
    return () => {
      stopAutomation();
      clearTimeout(prefetch);
      offs.forEach((off) => off());
    };
  }, []);

  // The dashboard follows its events for the badge too, but not while the proxy is broken.
  useEffect(() => (broken ? undefined : dashboard.watch()), [broken]);
  // The checker's finds feed the dock badge on every page, likewise not while it is broken.
  useEffect(() => (broken ? undefined : checker.watch()), [broken]);

  // The welcome tour, once per user on this computer, for the account's owner.
  useEffect(() => {
    if (rendered !== "home" || !profile || member || tourSeen(profile.id)) return;
    const t = setTimeout(() => {
      if (dialogsOpen() || document.hidden || tourSeen(profile.id)) return;
      markTourSeen(profile.id);
      tour.begin("welcome");
    }, TOUR_DELAY_MS);
    return () => clearTimeout(t);
  }, [rendered, profile?.id, member]); // eslint-disable-line react-hooks/exhaustive-deps -- the tour waits for this profile, not for each new copy of it

  if (!profile) return null;
  return (
    <div className="layout">
      <Boundary compact title="Шапка окна не показалась">
        <Header profile={profile} member={member} />
      </Boundary>
      <div className="content" ref={content}>
        {mounted.map((id) => {
          const Page = LAZY_PAGES[id];
          const hidden = id !== rendered;
          const blocked = broken && GUARDED.includes(id);
          const label = PAGES.find((p) => p.id === id)?.label ?? id;
          return (
            <section key={id} className="page" hidden={hidden} aria-label={label}>
              {id === "home" && broken ? <ProxyProblemCard compact /> : null}
              {blocked ? (
                <ProxyProblemCard />
              ) : (
                <PageBoundary page={label}>
                  <Suspense fallback={<Placeholder />}>
                    <Page />
                  </Suspense>
                </PageBoundary>
              )}
            </section>
          );
        })}
      </div>
      <Boundary compact title="Панель разделов не показалась">
        <Dock current={page} />
      </Boundary>
      <UpdatePrompt />
      <Tour />
    </div>
  );
}
