// Release notes shipped with the interface, newest first. The last entry of a build is the
// program's own version.
export type ChangeKind = "new" | "improved" | "fixed";

export interface Release {
  version: string;
  date: string; // year-month-day
  title: string;
  changes: { kind: ChangeKind; text: string }[];
  minor?: string[];
}

export const KIND_LABELS: Record<ChangeKind, string> = {
  new: "Новое",
  improved: "Улучшено",
  fixed: "Исправлено",
};

export const RELEASES: Release[] = [
  {
    version: "0.1.87",
    date: "2026-12-01",
    title: "Лаунчер для Linux",
    changes: [
      { kind: "new", text: "Лаунчер работает на Linux: окно, значок в трее и всплывающее меню" },
      { kind: "new", text: "Проверка прокси показывает страну, репутацию и открывается ли Zuvelo" },
      { kind: "improved", text: "Вход по приглашению открывается сам, когда вы переходите по ссылке" },
      { kind: "fixed", text: "Настройки, изменённые подряд, сохраняются по порядку" },
    ],
    minor: ["Прочие исправления и доработки"],
  },
  {
    version: "0.1.0",
    date: "2026-06-01",
    title: "Первая версия",
    changes: [{ kind: "new", text: "Лоты, финансы, чекер и плагины в одном окне" }],
  },
];
