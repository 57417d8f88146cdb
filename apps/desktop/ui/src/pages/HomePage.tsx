import { useStore } from "../lib/store";
import { sessionStore } from "../stores/session";
import { PageStub } from "./PageStub";

export default function HomePage() {
  const state = useStore(sessionStore, (s) => s.state);
  const profile = state.status === "signed-in" ? state.profile : null;
  return (
    <PageStub icon="home" title="Главная" text="Сводка по заказам, деньгам и работе бота появится здесь в одной из следующих версий.">
      <div className="stats" data-tour="home-stats">
        <div className="stat">
          <span className="muted small">Баланс</span>
          <strong className="num">{profile?.balance ?? "—"}</strong>
        </div>
        <div className="stat">
          <span className="muted small">Активные продажи</span>
          <strong>{profile?.activeSales ?? 0}</strong>
        </div>
        <div className="stat">
          <span className="muted small">Непрочитанные чаты</span>
          <strong>{profile?.unreadChats ?? 0}</strong>
        </div>
      </div>
    </PageStub>
  );
}
