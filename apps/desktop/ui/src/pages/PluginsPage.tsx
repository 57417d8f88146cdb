import { PageStub } from "./PageStub";

export default function PluginsPage() {
  return <PageStub icon="cube" title="Плагины" text="Плагины автовыдачи появятся здесь в одной из следующих версий." />;
}
