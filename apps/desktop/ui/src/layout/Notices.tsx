import { useEffect, useRef, useState } from "react";
import { invoke } from "../ipc/invoke";
import { useStore } from "../lib/store";
import { badgeText, dayGroup, noticeTime, toDate } from "../lib/format";
import { notices, noticesStore, unreadCount } from "../stores/notices";
import type { Notice } from "../lib/types";
import { Icon } from "../ui/Icon";
import { toastFailure } from "../ui/toast";

export const NOTICE_KINDS: Record<string, { label: string; tone: string }> = {
  order: { label: "Заказ", tone: "brand" },
  purchase: { label: "Покупка", tone: "success" },
  find: { label: "Чекер", tone: "brand" },
  problem: { label: "Проблема", tone: "warning" },
  review: { label: "Отзыв", tone: "warning" },
  withdraw: { label: "Вывод", tone: "success" },
  update: { label: "Обновление", tone: "brand" },
  message: { label: "Сообщение", tone: "brand" },
  confirmed: { label: "Подтверждение", tone: "success" },
  delivered: { label: "Выдача", tone: "success" },
  refund: { label: "Возврат", tone: "destructive" },
  call: { label: "Вызов продавца", tone: "warning" },
};

function bodyLines(body: string): string {
  return body
    .split(/\r?\n/)
    .filter((l) => l.trim() !== "")
    .join(" · ");
}

export function groupByDay(items: Notice[], now: Date): { day: string; items: Notice[] }[] {
  const groups: { day: string; items: Notice[] }[] = [];
  for (const item of items) {
    const day = dayGroup(toDate(item.at), now);
    const last = groups[groups.length - 1];
    if (last && last.day === day) last.items.push(item);
    else groups.push({ day, items: [item] });
  }
  return groups;
}

function NoticeRow({ notice, now }: { notice: Notice; now: Date }) {
  const kind = NOTICE_KINDS[notice.kind] ?? { label: notice.kind, tone: "brand" };
  const inner = (
    <>
      <span className={`tag tone-${kind.tone}`}>{kind.label}</span>
      <span className="notice-text">
        <strong>{notice.title}</strong>
        <span className="muted clamp2">{bodyLines(notice.body)}</span>
      </span>
      <span className="muted small">{noticeTime(toDate(notice.at), now)}</span>
    </>
  );
  const cls = notice.read ? "notice-row" : "notice-row unread";
  if (!notice.link) return <li className={cls}>{inner}</li>;
  return (
    <li className={cls}>
      <button type="button" className="notice-link" onClick={() => invoke("open_zuvelo", { path: notice.link }).catch((e) => toastFailure("Не получилось", e))}>
        {inner}
      </button>
    </li>
  );
}

export function NoticesBell() {
  const items = useStore(noticesStore, (s) => s.items);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const unread = unreadCount(items);

  useEffect(() => {
    void notices.load();
    return notices.watch();
  }, []);

  const close = () => {
    setOpen(false);
    notices.markRead();
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  });

  const now = new Date();
  return (
    <div className="popover-anchor" ref={box}>
      <button
        type="button"
        className="icon-button header-button"
        aria-label={unread ? `Уведомления, новых: ${unread}` : "Уведомления"}
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <Icon name="bell" />
        {unread ? <span className="count-badge">{badgeText(unread)}</span> : null}
      </button>
      {open ? (
        <div className="popover notices-panel" role="dialog" aria-label="Уведомления">
          <div className="popover-head">
            <strong>Уведомления</strong>
            <span className="grow" />
            {unread ? (
              <button type="button" className="link" onClick={notices.markRead}>
                Прочитать всё
              </button>
            ) : null}
            {items.length ? (
              <button type="button" className="link" onClick={notices.clear}>
                Очистить
              </button>
            ) : null}
          </div>
          {items.length === 0 ? (
            <div className="empty-small">
              <strong>Пока ничего нового</strong>
              <p className="muted">Здесь появятся заказы, покупки чекера, выводы и обновления</p>
            </div>
          ) : (
            <div className="notices-scroll">
              {groupByDay(items, now).map((g) => (
                <section key={g.day}>
                  <h4 className="muted small">{g.day}</h4>
                  <ul className="notice-list">
                    {g.items.map((n) => (
                      <NoticeRow key={n.id} notice={n} now={now} />
                    ))}
                  </ul>
                </section>
              ))}
            </div>
          )}
        </div>
      ) : null}
    </div>
  );
}
