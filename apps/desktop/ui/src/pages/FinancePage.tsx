import { PageStub } from "./PageStub";

export default function FinancePage() {
  return <PageStub icon="wallet" title="Финансы" text="История денег, вывод и партнёрские расчёты появятся здесь в одной из следующих версий." />;
}
