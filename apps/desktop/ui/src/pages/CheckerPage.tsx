import { PageStub } from "./PageStub";

export default function CheckerPage() {
  return <PageStub icon="diamond" title="Чекер" text="Правила чекера, находки и покупки появятся здесь в одной из следующих версий." />;
}
