// The home page: profile and server chip, figures, what needs attention, the checklist,
// new orders with the dock badge, the dashboard's coalesced reloads and the currency switch.

const H = 3600;
const now = () => Math.floor(Date.now() / 1000);

// What the fake bridge answers for this page beyond the shell's commands.
export function bridge(state) {
  const at = now();
  state.currency = "₽";
  state.rate = 1;
  state.dashboardDelayMs = 0;
  state.sales = [
    { id: "LATE30", title: "Ключ Steam", buyer: "buyer_one", amount: 499, status: "paid", date: at - 30 * H },
    { id: "LATE50", title: "Аккаунт Mythic", buyer: "buyer_two", amount: 1200, status: "paid", date: at - 50 * H },
    { id: "FRESH20", title: "Золото 1000", buyer: "buyer_three", amount: 300, status: "paid", date: at - 20 * H },
    { id: "DONE1", title: "Скин AK", buyer: "buyer_four", amount: 250, status: "closed", date: at - 2 * H },
    { id: "BACK1", title: "Подписка", buyer: "buyer_five", amount: 150, status: "refunded", date: at - 5 * 24 * H },
  ];
  const reviews = [
    { orderId: "DONE1", author: "buyer_four", stars: 3, text: "Долго ждал", reply: null, date: at - 3 * H },
    { orderId: "LATE30", author: "buyer_one", stars: 4, text: "Нормально", reply: null, date: at - 4 * H },
    { orderId: "BACK1", author: "buyer_five", stars: 5, text: "Отлично", reply: "Спасибо!", date: at - 6 * H },
  ];
  const delay = (ms) => new Promise((r) => setTimeout(r, ms));
  return {
    dashboard_load: async () => {
      if (state.dashboardDelayMs) await delay(state.dashboardDelayMs);
      return {
        sales: state.sales.map((s) => ({ ...s, amount: Math.round((s.amount / state.rate) * 100) / 100, currency: state.currency })),
        reviews: { rating: { stars: 4.7, count: 23 }, reviews, next: null },
        reviewsError: null,
        fetchedAt: now(),
      };
    },
    cloud_overview: () => ({ connected: true, overview: { status: { state: "online", heartbeat: now() - 20 } }, error: null, checkedAt: now() }),
    bot_links: () => ({ links: [] }),
    open_zuvelo: () => null,
    account_currency: ({ currency }) => {
      state.currency = currency === "usd" ? "$" : currency === "eur" ? "€" : "₽";
      state.rate = currency === "rub" ? 1 : 80;
      return {
        state: "done",
        profile: { id: 4242, username: "demo_seller", avatarUrl: null, balance: "156 $", currency: state.currency, activeSales: 3, unreadChats: 2 },
        converted: { from: "rub", to: currency, rate: 1 / 80 },
        note: null,
      };
    },
    account_currency_cancel: () => null,
  };
}

const home = (page) => page.getByRole("region", { name: "Главная" });

async function until(check, what, ms = 8000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(what);
}

// The home cards stand in two columns; the shorter column may end short of the taller by
// less than the taller one's last card, or that card would have fitted under the shorter.
async function columnsBalanced(page) {
  const { SIZES } = await import("../layout-check.mjs");
  for (const size of SIZES) {
    await page.setViewportSize(size);
    const columns = await page.evaluate(() => {
      const grid = document.querySelector(".home-grid");
      const byLeft = new Map();
      for (const card of grid.querySelectorAll(".home-card")) {
        const r = card.getBoundingClientRect();
        const key = Math.round(r.left);
        byLeft.set(key, [...(byLeft.get(key) ?? []), { bottom: r.bottom, height: r.height, name: card.getAttribute("aria-label") }]);
      }
      return [...byLeft.values()].map((cards) => ({ bottom: Math.max(...cards.map((c) => c.bottom)), last: cards.at(-1), names: cards.map((c) => c.name) }));
    });
    if (columns.length !== 2) throw new Error(`${size.width}: the cards stand in ${columns.length} columns: ${JSON.stringify(columns.map((c) => c.names))}`);
    const [short, tall] = columns.sort((a, b) => a.bottom - b.bottom);
    const gap = tall.bottom - short.bottom;
    if (gap > tall.last.height) {
      throw new Error(`${size.width}: the column of ${short.names.join(", ")} ends ${Math.round(gap)} px above the one of ${tall.names.join(", ")}`);
    }
  }
  await page.setViewportSize(SIZES[0]);
}

export async function run(t) {
  const { page } = t;
  if (t.real) return runOnProgram(t);
  const root = home(page);
  const attention = root.getByRole("region", { name: "Требуют внимания" });

  await t.step("profile, server and figures", async () => {
    await t.openPage("Главная");
    await root.getByText("demo_seller", { exact: true }).first().waitFor();
    await root.getByText("Бот работает 24/7").waitFor();
    await root.getByText("4,7 · 23 отзыва").waitFor();
    await root.getByTestId("waiting").getByText("3", { exact: true }).waitFor();
    await columnsBalanced(page);
    await t.shot("page");
  });

  await t.step("what needs attention", async () => {
    await attention.getByText("ждёт 30 ч").waitFor();
    await attention.getByText("ждёт 2 дн").waitFor();
    await attention.getByText("3 ★ без ответа").waitFor();
    if (await attention.getByText("Золото 1000").count()) throw new Error("an order waiting 20 hours is listed");
    if (await attention.getByText("4 ★ без ответа").count()) throw new Error("a 4-star review is listed");
    const texts = await attention.locator(".home-row").allTextContents();
    if (!/30 ч/.test(texts[0]) || !/возврат/.test(texts[2]) || !/★/.test(texts[3])) throw new Error(`wrong order: ${texts.join(" | ")}`);
    await attention.scrollIntoViewIfNeeded();
    await t.shot("attention");
  });

  await t.step("counters change the figures without a reload", async () => {
    const loads = t.calls("dashboard_load").length;
    t.target.emit("counters-updated", { sales: 7, unread: 5 });
    await root.getByTestId("waiting").getByText("7", { exact: true }).waitFor();
    await root.getByTestId("messages").getByText("5", { exact: true }).waitFor();
    if (t.calls("dashboard_load").length !== loads) throw new Error("counters reloaded the dashboard");
  });

  await t.step("a new sale raises the home badge and reads new", async () => {
    await t.openPage("Лоты");
    t.state.sales.unshift({ id: "NEWONE", title: "Новый ключ", buyer: "buyer_six", amount: 99, status: "paid", date: now() });
    t.target.emit("orders-updated");
    const dockHome = page.getByRole("navigation", { name: "Разделы" }).getByRole("button", { name: /Главная/ });
    await dockHome.locator(".count-badge", { hasText: "1" }).waitFor();
    await t.openPage("Главная");
    await root.locator('[data-order="NEWONE"]').getByText("новый", { exact: true }).waitFor();
    await root.getByText("+1 с последнего захода").waitFor();
    if (await dockHome.locator(".count-badge").count()) throw new Error("the badge stayed on the home page");
  });

  await t.step("two updates during a load make one further load", async () => {
    t.state.dashboardDelayMs = 800;
    const before = t.calls("dashboard_load").length;
    t.target.emit("orders-updated");
    await until(async () => t.calls("dashboard_load").length === before + 1, "the first reload did not start");
    t.target.emit("orders-updated");
    t.target.emit("orders-updated");
    await new Promise((r) => setTimeout(r, 2500));
    t.state.dashboardDelayMs = 0;
    const made = t.calls("dashboard_load").length - before;
    if (made !== 2) throw new Error(`expected 2 loads, the page made ${made}`);
    if (
      t
        .calls("dashboard_load")
        .slice(before)
        .some((a) => a.refresh !== false)
    )
      throw new Error("event reloads must not refresh");
  });

  await t.step("the checklist, hidden and kept hidden after a reload", async () => {
    const checklist = root.getByRole("region", { name: "С чего начать" });
    await checklist.getByText("Готово 2 из 5").waitFor();
    await checklist.locator('[data-tour="home-next"]').getByText("Настройте автоответы").waitFor();
    await checklist.scrollIntoViewIfNeeded();
    await t.shot("checklist");
    await checklist.getByRole("button", { name: "Скрыть" }).click();
    await checklist.waitFor({ state: "detached" });
    await page.reload();
    await page.getByRole("navigation", { name: "Разделы" }).waitFor();
    await home(page).getByText("Бот работает 24/7").waitFor();
    await home(page).getByRole("button", { name: "Показать «С чего начать»" }).waitFor();
    if (await home(page).getByRole("region", { name: "С чего начать" }).count()) throw new Error("the checklist came back after a reload");
  });

  await t.step("the automation lines keep their whole text; orders and reviews side by side", async () => {
    const card = root.getByRole("region", { name: "Автоматизация" });
    const text = card.locator('[data-automation="online"] .clamp2');
    await text.waitFor();
    if ((await text.getAttribute("title")) !== (await text.innerText())) throw new Error("«Всегда в сети» has no title with its whole text");
    for (const [width, height] of [
      [1024, 700],
      [1200, 800],
    ]) {
      await page.setViewportSize({ width, height });
      if (await text.evaluate((el) => el.scrollHeight > el.clientHeight + 1)) throw new Error(`«Всегда в сети» is cut at ${width}×${height}`);
    }
    await card.scrollIntoViewIfNeeded();
    await t.shot("automation");
    const reviews = root.getByRole("region", { name: "Отзывы" });
    await reviews.scrollIntoViewIfNeeded();
    await t.shot("orders-reviews");
  });

  await t.step("switching the currency reloads the figures in it", async () => {
    const before = t.calls("dashboard_load").length;
    await page.getByRole("button", { name: "demo_seller" }).first().click();
    await page.getByRole("radio", { name: "$" }).click();
    await page.getByRole("button", { name: "Сменить" }).click();
    await page.getByText("Валюта сменена на доллары").waitFor();
    await page.getByText(/по курсу Zuvelo: 1\s\$ = 80\s₽/).waitFor();
    await until(
      async () =>
        t
          .calls("dashboard_load")
          .slice(before)
          .some((a) => a.refresh === true),
      "no refreshing dashboard load",
    );
    await home(page).getByTestId("today").getByText(/\$/).first().waitFor();
    await t.shot("currency");
  });
}

// Against the program: the fake marketplace's stock sales and reviews and the fake server's
// overview. Its sales carry no late orders, so the attention rules are checked on the bridge.
async function runOnProgram(t) {
  const { page } = t;
  await t.step("profile and figures from the program", async () => {
    await t.openPage("Главная");
    const root = home(page);
    // The profile card's rating; the reviews card may name it too.
    await root.locator(".home-profile").getByText("4,8 · 15 отзывов").waitFor();
    await root.getByText("Мой аккаунт").first().waitFor();
    await root.getByText("Золото 100").first().waitFor();
    // Beside a rating of 15 the reviews card never says there are none.
    const reviews = root.getByRole("region", { name: "Отзывы" });
    await reviews.scrollIntoViewIfNeeded();
    if (await reviews.getByText("Отзывов пока нет").count()) throw new Error("the reviews card says there are none beside a rating of 15");
    await t.shot("reviews");
  });
  await t.step("the server's status with counters reaches the chip and the figures", async () => {
    // Served on the program's next long poll of the change feed (held up to 25 s).
    await t.fake("server").scenario({ changes: [{ cursor: "home-1", changes: [], status: { state: "online", counters: { sales: 7, unread: 5 } } }] });
    const root = home(page);
    await root.getByText("Бот работает 24/7").waitFor({ timeout: 60000 });
    await root.getByTestId("waiting").getByText("7", { exact: true }).waitFor({ timeout: 60000 });
    await root.getByTestId("messages").getByText("5", { exact: true }).waitFor();
    await columnsBalanced(page);
    await t.shot("page");
  });
  await t.step("a new sale on the marketplace raises the home badge and reads new", async () => {
    await t.openPage("Лоты");
    await t.fake("market").scenario({ newSale: { id: "NEWSALE1", title: "Новый ключ", buyer: "Покупатель2", amount: "99" } });
    const dockHome = page.getByRole("navigation", { name: "Разделы" }).getByRole("button", { name: /Главная/ });
    const badge = dockHome.locator(".count-badge", { hasText: "1" });
    // The server's sales counter moves; the program reloads the sales, which it may still
    // take from its page copy of the last 15 s, so the counter moves again until it shows.
    for (let sales = 8; !(await badge.count()); sales++) {
      if (sales > 14) throw new Error("no badge after seven counter changes");
      await t.fake("server").scenario({ changes: [{ cursor: `home-${sales}`, changes: [], status: { state: "online", counters: { sales, unread: 5 } } }] });
      await badge.waitFor({ timeout: 20000 }).catch(() => {});
    }
    await t.openPage("Главная");
    await home(page).locator('[data-order="NEWSALE1"]').getByText("новый", { exact: true }).waitFor();
    if (await dockHome.locator(".count-badge").count()) throw new Error("the badge stayed on the home page");
  });
  await t.step("the checklist stays hidden after a reload", async () => {
    const checklist = home(page).getByRole("region", { name: "С чего начать" });
    await checklist.getByRole("button", { name: "Скрыть" }).click();
    await checklist.waitFor({ state: "detached" });
    await page.reload();
    await page.getByRole("navigation", { name: "Разделы" }).waitFor();
    await home(page).getByRole("button", { name: "Показать «С чего начать»" }).waitFor();
    await home(page).getByRole("button", { name: "Показать «С чего начать»" }).click();
  });
}
