// The own sections of "Скупка в чатах игр": the work switch, the chats with their texts,
// each chat's live state and what the chat shows now.
import { useEffect, useState } from "react";
import "../steam/steam.css";
import "../../lots/picker.css";
import { invoke, normalizeError } from "../../ipc/invoke";
import { useStore } from "../../lib/store";
import { PROMO_MAX_CHARS, PROMO_NEAR_CHARS, PROMO_WARNINGS, charCount, promoRefusal, promoWarnings } from "../../lib/textChecks";
import type { CatalogGame } from "../../lots/catalog";
import { gameRegions, loadCatalog, searchGames } from "../../lots/catalog";
import { GameTile } from "../../lots/SectionPicker";
import { automationStore } from "../../stores/automation";
import { settingsStore } from "../../stores/settings";
import { Button, buttonClass } from "../../ui/Button";
import { ConfirmButton } from "../../ui/ConfirmButton";
import { Dialog } from "../../ui/Dialog";
import { Segmented } from "../../ui/Segmented";
import { Switch } from "../../ui/Switch";
import { useMember, usePluginLine } from "../parts/Frame";
import { openOnce } from "../parts/openOnce";
import { savePluginSection } from "../parts/Sections";
import { switchRule } from "../status";
import { pluginSection } from "../registry";
import { INTERVALS, MAX_CHATS, MAX_TEXTS, chatState, hasText, newChat, peekLines, promoHead, type PromoChat, type PromoEntry, type Peek } from "./promo";
import { Notice } from "../../ui/Notice";

// The same game sold in several regions is several games: the chat's name keeps the region.
const gameName = (g: CatalogGame) => (gameRegions(g) ? `${g.name} (${gameRegions(g)})` : g.name);

const chatsOf = (section: Record<string, unknown>) => (Array.isArray(section.chats) ? (section.chats as PromoChat[]) : []);

const saveChats = (change: (chats: PromoChat[]) => PromoChat[]) => savePluginSection("promo", (section) => ({ chats: change(chatsOf(section)) }));

function AddChat({ chats, onClose }: { chats: PromoChat[]; onClose: () => void }) {
  const [games, setGames] = useState<CatalogGame[] | null>(null);
  const [query, setQuery] = useState("");
  const [checking, setChecking] = useState<string | null>(null);
  const [refusal, setRefusal] = useState<{ title: string; text?: string } | null>(null);
  useEffect(() => {
    let live = true;
    loadCatalog().then(
      (g) => live && setGames(g),
      (e) => live && setRefusal({ title: "Каталог Zuvelo не загрузился", text: normalizeError(e).message }),
    );
    return () => {
      live = false;
    };
  }, []);
  const pick = async (g: CatalogGame) => {
    setRefusal(null);
    const name = gameName(g);
    if (chats.some((c) => c.gameId === g.gameId)) {
      setRefusal({ title: `Для «${name}» объявление уже есть, в один чат хватит одного` });
      return;
    }
    setChecking(name);
    try {
      const peek = await invoke("promo_peek", { gameId: g.gameId });
      if (!peek.exists) {
        setRefusal({ title: "Этот чат не подойдёт", text: `У «${name}» нет общего чата на Zuvelo. Выберите другую игру` });
        return;
      }
      if (await saveChats((list) => [...list, newChat(g.gameId, name, list)])) onClose();
    } catch (e) {
      setRefusal({ title: "Чат не загрузился", text: normalizeError(e).message });
    } finally {
      setChecking(null);
    }
  };
  const found = games ? searchGames(games, query) : null;
  return (
    <Dialog title="Чат какой игры" subtitle="Объявление будет уходить в общий чат выбранной игры" onClose={onClose} wide>
      <input className="input" autoFocus placeholder="Название игры" aria-label="Поиск игры" value={query} onChange={(e) => setQuery(e.target.value)} />
      {checking ? <p className="muted">Проверяем чат «{checking}»</p> : null}
      {refusal ? (
        <Notice as="div" alert data-testid="promo-refusal">
          <b>{refusal.title}</b>
          {refusal.text ? <p>{refusal.text}</p> : null}
        </Notice>
      ) : null}
      {!games && !refusal ? <p className="muted">Загружаем каталог…</p> : null}
      <ul className="picker-games">
        {found?.games.map((g) => (
          <li key={g.gameId}>
            <button type="button" className="picker-game" disabled={!!checking} onClick={() => void pick(g)}>
              <GameTile name={g.name} /> {g.name}
              {gameRegions(g) ? <span className="muted small">{gameRegions(g)}</span> : null}
            </button>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}

function Variant({
  index,
  text,
  game,
  canDelete,
  onSave,
  onDelete,
}: {
  index: number;
  text: string;
  game: string;
  canDelete: boolean;
  onSave: (t: string) => void;
  onDelete: () => void;
}) {
  const [draft, setDraft] = useState(text);
  useEffect(() => setDraft(text), [text]);
  const warnings = promoWarnings(draft);
  const count = charCount(draft);
  const commit = () => {
    // A text the program would refuse stays here with its warning and is not saved.
    if (draft !== text && !promoRefusal(draft)) onSave(draft.trim());
  };
  return (
    <div className="promo-variant">
      <div className="row">
        <b className="grow">Вариант {index + 1}</b>
        <span
          className={`small ${count > PROMO_MAX_CHARS ? "tone-destructive" : count > PROMO_NEAR_CHARS ? "tone-warning" : "muted"}`}
          data-testid="promo-counter"
        >
          {count} / {PROMO_MAX_CHARS}
        </span>
        {canDelete ? (
          <Button small variant="ghost" onClick={onDelete}>
            Удалить вариант
          </Button>
        ) : null}
      </div>
      <textarea
        className="input"
        rows={3}
        aria-label={`Вариант ${index + 1}`}
        placeholder={`Например: Скупаю ${game}, аккаунты и валюту. Цену называю сразу, пишите в личные сообщения`}
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
      />
      {warnings.map((w) => (
        <p key={w} className={`small ${w === "sale" ? "tone-warning" : "tone-destructive"}`} role="alert" data-testid={`promo-warning-${w}`}>
          {PROMO_WARNINGS[w]}
        </p>
      ))}
    </div>
  );
}

function NowInChat({ chat }: { chat: PromoChat }) {
  const [peek, setPeek] = useState<Peek | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const load = () => {
    setLoading(true);
    invoke("promo_peek", { gameId: chat.gameId }).then(
      (p) => {
        setPeek(p);
        setError(null);
        setLoading(false);
      },
      (e) => {
        setError(normalizeError(e).message);
        setLoading(false);
      },
    );
  };
  useEffect(load, [chat.gameId]);
  const lines = peek ? peekLines(peek, chat.game) : [];
  return (
    <div className="promo-peek" data-testid="promo-peek">
      <div className="row">
        <b className="grow">Сейчас в чате</b>
        <Button small disabled={loading} onClick={load}>
          Обновить
        </Button>
        <Button small onClick={() => openOnce(`/chat/?node=game-${chat.gameId}`, "Не открылось")}>
          Открыть на Zuvelo
        </Button>
      </div>
      {error ? <p className="small tone-destructive">Чат не загрузился: {error}</p> : null}
      {peek && peek.exists ? (
        peek.messages.length ? (
          <ul className="promo-messages">
            {peek.messages.map((m) => (
              <li key={m.id} className={m.mine ? "mine" : ""}>
                <b className="small">{m.mine ? "Вы" : "Пользователь"}</b> <span>{m.text}</span>
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted small">В чате пока тихо</p>
        )
      ) : null}
      {lines.map((l) => (
        <p key={l.text} className={`small ${l.tone}`}>
          {l.text}
        </p>
      ))}
    </div>
  );
}

function ChatCard({
  chat,
  entry,
  pluginOn,
  nowSeconds,
  member,
}: {
  chat: PromoChat;
  entry: PromoEntry | undefined;
  pluginOn: boolean;
  nowSeconds: number;
  member: boolean;
}) {
  // Blank variants live here until written: the program drops empty texts on save.
  const [blank, setBlank] = useState(chat.texts.length ? 0 : 1);
  const saved = chat.texts;
  const texts = [...saved, ...Array.from({ length: blank }, () => "")];
  const update = (patch: Partial<PromoChat>) => void saveChats((list) => list.map((c) => (c.id === chat.id ? { ...c, ...patch } : c)));
  const state = chatState(chat, entry, pluginOn, nowSeconds);
  return (
    <li className="card promo-chat" data-testid="promo-chat">
      <div className="row">
        <GameTile name={chat.game} />
        <span className="grow">
          <b>{chat.game}</b>
          <span className={`small pl-block ${state.tone}`} data-testid="promo-state">
            {state.text}
          </span>
        </span>
        <span className="muted small">Объявление включено</span>
        <Switch
          label={`Объявление в чате «${chat.game}» включено`}
          checked={chat.enabled}
          disabled={member || (!chat.enabled && !hasText(chat))}
          onChange={(on) => update({ enabled: on })}
        />
      </div>
      <h4>Текст объявления</h4>
      <p className="muted small">
        Коротко: что скупаете и что написать вам в личные сообщения. Сервер чередует варианты, чтобы сообщения не повторялись слово в слово
      </p>
      {texts.map((t, i) => (
        <Variant
          key={i}
          index={i}
          text={t}
          game={chat.game}
          canDelete={texts.length > 1}
          onSave={(text) => {
            if (i >= saved.length) {
              setBlank((b) => Math.max(0, b - 1));
              update({ texts: [...saved, text] });
            } else update({ texts: saved.map((x, j) => (j === i ? text : x)).filter((x) => x.trim()) });
          }}
          onDelete={() => {
            if (i >= saved.length) return setBlank((b) => Math.max(0, b - 1));
            const left = saved.filter((_, j) => j !== i);
            update({ texts: left, enabled: chat.enabled && left.length > 0 });
          }}
        />
      ))}
      {texts.length < MAX_TEXTS ? (
        <Button small onClick={() => setBlank((b) => b + 1)}>
          Ещё вариант
        </Button>
      ) : null}
      <div className="row promo-interval">
        <span className="muted small">Писать не чаще раза в</span>
        <Segmented<number>
          kind="pressed"
          label="Интервал"
          value={chat.intervalMinutes}
          onChange={(m) => update({ intervalMinutes: m })}
          options={INTERVALS.map((i) => ({ value: i.minutes, label: i.label }))}
        />
        <span className="grow" />
        <ConfirmButton
          className={buttonClass({ small: true })}
          confirm="Удалить чат?"
          onConfirm={() => void saveChats((list) => list.filter((c) => c.id !== chat.id))}
        >
          Удалить чат
        </ConfirmButton>
      </div>
      <NowInChat chat={chat} />
    </li>
  );
}

export function PromoSections() {
  const settings = useStore(settingsStore, (s) => s.settings);
  const automation = useStore(automationStore, (s) => s.status);
  const section = pluginSection(settings, "promo");
  const chats = chatsOf(section);
  const on = section.enabled === true;
  const member = useMember();
  const rule = switchRule(usePluginLine("promo"), on, member);
  const [adding, setAdding] = useState(false);
  const entries = (Array.isArray((automation as { promo?: unknown } | null)?.promo) ? (automation as { promo: PromoEntry[] }).promo : []) as PromoEntry[];
  const nowSeconds = Math.floor(Date.now() / 1000);
  const enabled = chats.filter((c) => c.enabled).length;
  return (
    <>
      <section className="card pl-section" aria-label="Работа">
        <h3>Работа</h3>
        <div className="row pl-work">
          <span className="grow">
            <b>Рассылка объявлений</b>
            <span className="muted small pl-block" data-testid="promo-head">
              {promoHead(on, chats)}
            </span>
            <span className="muted small pl-block">
              Перед каждой отправкой сервер читает чат. Если ваше прошлое сообщение ещё видно среди последних десяти, новое он не шлёт. Между чатами держит
              паузу, а интервал немного плавает, чтобы сообщения не выходили минута в минуту
            </span>
          </span>
          <span title={rule.reason ?? undefined}>
            <Switch
              label="Рассылка объявлений"
              checked={on}
              disabled={rule.disabled}
              onChange={(value) => void savePluginSection("promo", () => ({ enabled: value }))}
            />
          </span>
        </div>
      </section>
      <section className="card pl-section" aria-label="Чаты">
        <div className="row">
          <h3 className="grow">
            Чаты · {enabled} из {chats.length}
          </h3>
          <Button
            small
            disabled={member || chats.length >= MAX_CHATS}
            title={chats.length >= MAX_CHATS ? `Объявления можно держать не больше чем в ${MAX_CHATS} чатах` : undefined}
            onClick={() => setAdding(true)}
          >
            Добавить чат
          </Button>
        </div>
        <p className="muted small">
          По правилам Zuvelo в общем чате нельзя продавать и ссылаться на свои лоты, а скупку можно писать только в чате той игры, к которой она относится (п.
          1.7). Контакты и ссылки запрещены (п. 1.1)
        </p>
        {chats.length ? (
          <ul className="promo-chats">
            {chats.map((c) => (
              <ChatCard key={c.id} chat={c} entry={entries.find((e) => e.gameId === c.gameId)} pluginOn={on} nowSeconds={nowSeconds} member={member} />
            ))}
          </ul>
        ) : (
          <p className="muted">Выберите игру, и объявление будет уходить в её общий чат</p>
        )}
      </section>
      {adding ? <AddChat chats={chats} onClose={() => setAdding(false)} /> : null}
    </>
  );
}
