// "Главная": the profile and the bot on the server, the key figures, what needs attention,
// the automations, the getting-started checklist, the latest orders and reviews.
import { useEffect, useMemo, useState } from "react";
import { invoke } from "../ipc/invoke";
import { useStore } from "../lib/store";
import { timeOfDay, toDate } from "../lib/format";
import { documentVisibility } from "../lib/poller";
import type { Profile } from "../lib/types";
import { attention, automationLines, checklist, currentStep, money, ratingText, salesByDay, type Step } from "../home/rules";
import { serverChip, serverStatus } from "../home/serverStatus";
import { dashboard, dashboardStore, type Review, type Sale } from "../home/store";
import { useWallet } from "../layout/Header";
import { automationStore } from "../stores/automation";
import { cloud, cloudStore } from "../stores/cloud";
import { nav, navStore } from "../stores/nav";
import { proxyProblem, proxyStore } from "../stores/proxy";
import { session, sessionStore } from "../stores/session";
import { settingsStore } from "../stores/settings";
import { readLinks } from "../settings/botLinks";
import { EmptyState } from "../ui/EmptyState";
import { Icon } from "../ui/Icon";
import { Avatar } from "../ui/Logo";
import { toast, toastFailure } from "../ui/toast";
import "../home/home.css";
import { Segmented } from "../ui/Segmented";
import { Button } from "../ui/Button";

const PROFILE_REFRESH_MS = 300_000;
const HIDDEN_PREFIX = "start-hidden:";

const open = (path: string) => void invoke("open_zuvelo", { path }).catch((e) => toastFailure("Не получилось", e));

const STATUS_TEXT: Record<string, string> = { paid: "Оплачен", closed: "Закрыт", refunded: "Возврат" };

function useNow(stepMs = 30_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), stepMs);
    return () => clearInterval(t);
  }, [stepMs]);
  return now;
}

function readHidden(userId: number): boolean {
  try {
    return localStorage.getItem(HIDDEN_PREFIX + userId) === "1";
  } catch {
    return false;
  }
}

function writeHidden(userId: number, hidden: boolean): void {
  try {
    if (hidden) localStorage.setItem(HIDDEN_PREFIX + userId, "1");
    else localStorage.removeItem(HIDDEN_PREFIX + userId);
  } catch {
    // Then it stays hidden only until the page is reloaded.
  }
}

export default function HomePage() {
  const state = useStore(sessionStore, (s) => s.state);
  const profile = state.status === "signed-in" ? state.profile : null;
  return profile ? <Home profile={profile} /> : null;
}

function Home({ profile }: { profile: Profile }) {
  const data = useStore(dashboardStore, (s) => s.data);
  const loading = useStore(dashboardStore, (s) => s.loading);
  const error = useStore(dashboardStore, (s) => s.error);
  const unseen = useStore(dashboardStore, (s) => s.unseen);
  const counters = useStore(dashboardStore, (s) => s.counters);
  const cloudView = useStore(cloudStore, (s) => s.view);
  const status = useStore(automationStore, (s) => s.status);
  const settings = useStore(settingsStore, (s) => s.settings);
  const proxyView = useStore(proxyStore, (s) => s.view);
  const page = useStore(navStore, (s) => s.page);
  const member = proxyView?.member === true;
  const broken = proxyProblem(proxyView) !== "none";
  const now = useNow();
  const nowSeconds = Math.floor(now / 1000);
  const [botLinked, setBotLinked] = useState(false);
  const [fresh, setFresh] = useState<Set<string>>(() => new Set());
  const [refreshedAt, setRefreshedAt] = useState<number | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  useEffect(() => {
    cloud.load().catch(() => undefined);
    const offCloud = cloud.watch();
    invoke("bot_links")
      .then((answer) => setBotLinked(readLinks(answer).links.length > 0))
      .catch(() => undefined);
    // The profile's figures go stale on the marketplace: refresh them quietly.
    const t = setInterval(() => {
      if (!documentVisibility.hidden())
        session.refresh().then(
          () => setRefreshedAt(Date.now()),
          () => undefined,
        );
    }, PROFILE_REFRESH_MS);
    return () => {
      offCloud();
      clearInterval(t);
    };
  }, []);

  // Not while the proxy is broken: the layout holds the dashboard off then.
  useEffect(() => (broken ? undefined : dashboard.watch()), [broken]);

  // Orders that came in while the seller was elsewhere are marked here, then counted as seen.
  useEffect(() => {
    if (page !== "home" || unseen.length === 0) return;
    setFresh((f) => new Set([...f, ...unseen]));
    dashboard.markSeen();
  }, [page, unseen]);

  const refreshAll = async () => {
    setRefreshing(true);
    try {
      await session.refresh();
      setRefreshedAt(Date.now());
      void dashboard.load(true);
      toast.success("Данные обновлены");
    } catch (reason) {
      toastFailure("Не удалось обновить", reason);
    } finally {
      setRefreshing(false);
    }
  };

  const server = serverStatus(cloudView, nowSeconds);
  const sales = data?.sales ?? [];
  const reviews = data?.reviews?.reviews ?? [];

  return (
    <div className="page-inner home">
      <ProfileCard
        profile={profile}
        rating={ratingText(data?.reviews?.rating)}
        chip={serverChip(server)}
        tone={server.tone}
        tooltip={server.text}
        refreshedAt={refreshedAt}
        refreshing={refreshing}
        onRefresh={() => void refreshAll()}
      />
      <Figures profile={profile} sales={sales} loading={loading && !data} failed={!!error && !data} counters={counters} fresh={fresh.size} now={now} />
      {/* The cards flow down two balanced columns: a short card leaves no hole beside a long one. */}
      <div className="home-grid">
        {member ? null : <Checklist profile={profile} steps={checklist({ serverWarning: server.tone === "warning", settings, botLinked })} />}
        <Attention sales={sales} reviews={reviews} nowSeconds={nowSeconds} loaded={!!data} />
        <Orders sales={sales} fresh={fresh} error={error && !data ? error : null} />
        <Automation lines={automationLines({ status, settings, server: server.text, serverGood: server.tone === "good", nowSeconds })} />
        <Reviews
          profile={profile}
          reviews={reviews}
          rated={(data?.reviews?.rating?.count ?? 0) > 0 ? ratingText(data?.reviews?.rating) : null}
          failed={!!data && !!data.reviewsError && reviews.length === 0}
          loadFailed={!!error && !data}
        />
      </div>
    </div>
  );
}

function ProfileCard(p: {
  profile: Profile;
  rating: string;
  chip: string;
  tone: string;
  tooltip: string;
  refreshedAt: number | null;
  refreshing: boolean;
  onRefresh: () => void;
}) {
  return (
    <div className="card home-profile">
      <Avatar url={p.profile.avatarUrl} name={p.profile.username} size={56} />
      <div className="grow">
        <h1 className="page-title">{p.profile.username}</h1>
        <div className="home-profile-line">
          <span className="muted">★ {p.rating}</span>
          <span className={`chip server-chip ${p.tone}`} title={p.tooltip} aria-label={`${p.chip}: ${p.tooltip}`} data-testid="server-chip">
            <span className="dot" />
            {p.chip}
          </span>
        </div>
      </div>
      <div className="home-profile-actions">
        <Button onClick={() => open(`users/${p.profile.id}/`)}>
          <Icon name="external" size={14} /> Профиль на Zuvelo
        </Button>
        <Button disabled={p.refreshing} onClick={p.onRefresh}>
          <Icon name="refresh" size={14} />
          {p.refreshedAt ? `Обновить всё · данные на ${timeOfDay(new Date(p.refreshedAt))}` : "Обновить всё"}
        </Button>
      </div>
    </div>
  );
}

function Figures(p: {
  profile: Profile;
  sales: Sale[];
  loading: boolean;
  failed: boolean;
  counters: { sales: number | null; unread: number | null } | null;
  fresh: number;
  now: number;
}) {
  const wallet = useWallet(p.profile);
  const days = salesByDay(p.sales, p.now);
  const currency = days.currency ?? p.profile.currency ?? null;
  const waiting = p.counters?.sales ?? p.sales.filter((s) => s.status === "paid").length;
  const unread = p.counters?.unread ?? p.profile.unreadChats ?? 0;
  return (
    <div className="stats home-stats" data-tour="home-stats">
      <button type="button" className="stat" onClick={() => nav.go("finance")}>
        <span className="muted small">Баланс</span>
        <strong className="num">{wallet.text || "—"}</strong>
        <span className="muted small">Заработано, пополнено, выведено</span>
      </button>
      <div className="stat" data-testid="today">
        <span className="muted small">Продажи сегодня</span>
        {p.loading ? (
          <span className="muted">Загружаем заказы...</span>
        ) : p.failed ? (
          <span className="muted">Заказы и отзывы не загрузились</span>
        ) : (
          <>
            <strong className="num">
              {money(days.today, currency)}
              <span className="muted small"> · вчера {money(days.yesterday, currency)}</span>
            </strong>
            {p.fresh > 0 ? <span className="small good-text">+{p.fresh} с последнего захода</span> : null}
          </>
        )}
      </div>
      <div className="stat" data-testid="waiting">
        <span className="muted small">{waiting > 0 ? "Оплачены, ждут выдачи" : "Заказы"}</span>
        <strong>{waiting > 0 ? waiting : "Всё выполнено"}</strong>
      </div>
      <button type="button" className="stat" data-testid="messages" onClick={() => open("chat/")}>
        <span className="muted small">Сообщения</span>
        <strong>{unread}</strong>
        <span className="muted small">{unread > 0 ? "Есть непрочитанные" : "Всё прочитано"}</span>
      </button>
    </div>
  );
}

function Attention({ sales, reviews, nowSeconds, loaded }: { sales: Sale[]; reviews: Review[]; nowSeconds: number; loaded: boolean }) {
  const items = useMemo(() => attention(sales, reviews, nowSeconds), [sales, reviews, nowSeconds]);
  return (
    <section className="card home-card" aria-label="Требуют внимания">
      <header>
        <h2>Требуют внимания</h2>
        <p className="muted small">Долгие заказы, возвраты и плохие отзывы без ответа</p>
      </header>
      {loaded && items.length === 0 ? (
        <EmptyState icon="check" title="Всё спокойно" text="Ни долгих заказов, ни возвратов за месяц, ни плохих отзывов без ответа" />
      ) : (
        <ul className="home-list">
          {items.map((i) => (
            <li key={`${i.kind}-${i.orderId}`}>
              <button type="button" className={`home-row ${i.kind}`} onClick={() => open(`orders/${i.orderId}/`)}>
                <span className="ellipsis grow">{i.title}</span>
                <span className={i.kind === "late" ? "pill warn" : "pill bad"}>{i.note}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <p className="muted small">
        Отдельного статуса «спор» у Zuvelo нет: арбитраж идёт в чате заказа. Здесь собраны заказы, из-за которых споры обычно и начинаются.
      </p>
    </section>
  );
}

function Checklist({ profile, steps }: { profile: Profile; steps: Step[] }) {
  const [hidden, setHidden] = useState(() => readHidden(profile.id));
  useEffect(() => setHidden(readHidden(profile.id)), [profile.id]);
  const done = steps.filter((s) => s.done).length;
  const next = currentStep(steps);
  if (!next) return null;
  if (hidden) {
    return (
      <Button
        variant="ghost"
        small
        onClick={() => {
          writeHidden(profile.id, false);
          setHidden(false);
        }}
      >
        Показать «С чего начать»
      </Button>
    );
  }
  const go = (target: string) => (target === "plugins" ? nav.go("plugins") : nav.open(target));
  return (
    <section className="card home-card" aria-label="С чего начать">
      <header className="row">
        <div className="grow">
          <h2>С чего начать</h2>
          <p className="muted small">
            Готово {done} из {steps.length}. Настройте бота, и он будет работать за вас
          </p>
        </div>
        <Button
          variant="ghost"
          small
          onClick={() => {
            writeHidden(profile.id, true);
            setHidden(true);
          }}
        >
          Скрыть
        </Button>
      </header>
      <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={steps.length} aria-valuenow={done}>
        <span style={{ width: `${(done / steps.length) * 100}%` }} />
      </div>
      <ol className="home-steps">
        {steps.map((s) => (
          <li key={s.id} className={s.done ? "done" : s === next ? "next" : ""} data-tour={s === next ? "home-next" : undefined}>
            <span className="step-mark">{s.done ? <Icon name="check" size={14} /> : null}</span>
            <span className="grow">
              <strong>{s.title}</strong>
              <span className="muted small">{s.text}</span>
            </span>
            {s.done ? null : (
              <Button small variant={s === next ? "primary" : "default"} onClick={() => go(s.target)}>
                {s.action}
              </Button>
            )}
          </li>
        ))}
      </ol>
    </section>
  );
}

function Automation({ lines }: { lines: ReturnType<typeof automationLines> }) {
  return (
    <section className="card home-card" aria-label="Автоматизация" data-tour="automation-card">
      <header>
        <h2>Автоматизация</h2>
        <p className="muted small">Работает на сервере, компьютер можно выключить</p>
      </header>
      <ul className="home-list">
        {lines.map((l) => (
          <li key={l.id}>
            <button type="button" className="home-row" data-automation={l.id} onClick={() => nav.open(l.target)}>
              <span className={l.on ? "dot on" : "dot"} />
              <strong>{l.title}</strong>
              {/* Two lines at most; the whole text on hover. */}
              <span className="muted small clamp2 grow" title={l.text}>
                {l.text}
              </span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function saleTime(s: Sale): string {
  if (s.dateText) return s.dateText;
  return s.date != null ? timeOfDay(toDate(s.date)) : "";
}

function Orders({ sales, fresh, error }: { sales: Sale[]; fresh: Set<string>; error: string | null }) {
  const [filter, setFilter] = useState<"waiting" | "all">("waiting");
  const shown = filter === "waiting" ? sales.filter((s) => s.status === "paid") : sales;
  return (
    <section className="card home-card" aria-label="Заказы">
      <header className="row">
        <div className="grow">
          <h2>Заказы</h2>
          <p className="muted small">Последние продажи на Zuvelo</p>
        </div>
        <Segmented
          small
          label="Заказы"
          value={filter}
          onChange={setFilter}
          options={[
            { value: "waiting", label: "Ждут выполнения" },
            { value: "all", label: "Все" },
          ]}
        />
        <Button variant="ghost" small onClick={() => open("orders/trade")}>
          На Zuvelo
        </Button>
      </header>
      {error ? (
        <EmptyState icon="warning" title="Заказы и отзывы не загрузились" text={error} />
      ) : shown.length === 0 ? (
        filter === "waiting" && sales.length > 0 ? (
          <EmptyState icon="check" title="Все заказы выполнены" text="Новые заказы появятся здесь сразу после оплаты" />
        ) : (
          <EmptyState icon="orders" title="Продаж пока нет" text="Когда покупатели оплатят ваши лоты, они появятся здесь" />
        )
      ) : (
        <ul className="home-list">
          {shown.map((s) => (
            <li key={s.id}>
              <button type="button" className="home-row order" data-order={s.id} onClick={() => open(`orders/${s.id}/`)}>
                <span className={`pill ${s.status === "paid" ? "warn" : s.status === "refunded" ? "bad" : "good"}`}>{STATUS_TEXT[s.status] ?? s.status}</span>
                {fresh.has(String(s.id)) ? <span className="pill brand">новый</span> : null}
                <span className="ellipsis grow">
                  {s.title || `Заказ #${s.id}`}
                  <span className="muted small"> · {s.buyer ?? ""}</span>
                </span>
                <span className="num">{typeof s.amount === "number" ? money(s.amount, s.currency) : ""}</span>
                <span className="muted small">{saleTime(s)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

// `rated`: the rating line when the account has reviews, though none of the recent ones came.
function Reviews({
  profile,
  reviews,
  rated,
  failed,
  loadFailed,
}: {
  profile: Profile;
  reviews: Review[];
  rated: string | null;
  failed: boolean;
  loadFailed: boolean;
}) {
  return (
    <section className="card home-card" aria-label="Отзывы">
      <header className="row">
        <div className="grow">
          <h2>Отзывы</h2>
          <p className="muted small">Рейтинг и свежие отзывы</p>
        </div>
        <Button variant="ghost" small onClick={() => open(`users/${profile.id}/`)}>
          Отзывы на Zuvelo
        </Button>
      </header>
      {failed || loadFailed ? (
        <EmptyState icon="warning" title="Отзывы не загрузились" />
      ) : reviews.length === 0 && rated ? (
        <EmptyState icon="gift" title="Свежих отзывов нет" text={`★ ${rated}. Новые появятся здесь, когда покупатели оценят заказы`} />
      ) : reviews.length === 0 ? (
        <EmptyState icon="gift" title="Отзывов пока нет" text="Они появятся здесь, когда покупатели оценят заказы" />
      ) : (
        <ul className="home-list">
          {reviews.map((r, i) => (
            <li key={`${r.orderId}-${i}`} className="home-review">
              <div className="row">
                <span className="stars" aria-label={`${r.stars ?? 0} из 5`}>
                  {"★".repeat(Math.max(0, Math.min(5, Math.round(r.stars ?? 0))))}
                </span>
                <span className={r.reply ? "pill good" : "pill warn"}>{r.reply ? "ответ дан" : "без ответа"}</span>
                <span className="grow" />
                <span className="muted small">
                  {r.author ?? ""} · {r.dateText ?? (r.date != null ? timeOfDay(toDate(r.date)) : "")}
                </span>
              </div>
              <p>{r.text?.trim() || "Без текста"}</p>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
