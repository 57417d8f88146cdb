import { useStore } from "../lib/store";
import { navStore } from "../stores/nav";
import { checkForUpdates, useAppVersion } from "../update/VersionHistory";
import { PageStub } from "./PageStub";

export default function SettingsPage() {
  const section = useStore(navStore, (s) => s.section);
  const version = useAppVersion();
  return (
    <PageStub
      icon="settings"
      title="Настройки"
      text={`Настройки лаунчера и автоматизаций появятся здесь в одной из следующих версий${section !== "general" ? ` (запрошен раздел «${section}»)` : ""}.`}
    >
      <div className="card row spread">
        <span>
          Zuvelo Launcher <span className="mono muted">{version}</span>
        </span>
        <button type="button" className="button" onClick={() => void checkForUpdates()}>
          Проверить обновления
        </button>
      </div>
    </PageStub>
  );
}
