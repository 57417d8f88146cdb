import { PageStub } from "./PageStub";

export default function LotsPage() {
  return <PageStub icon="shop" title="Лоты" text="Список лотов, редактор и массовые правки появятся здесь в одной из следующих версий." />;
}
