/*
 * Keeps four money histories, one per kind and newest first, and serves them in pages chosen by a
 * cursor. A history request is logged first, may then meet a planned fault, is checked for form
 * and session, and only after that reads rows. Ids decide both the row order and the cursor, so
 * generated rows of each kind get their own id range. The order and balance pages read from the
 * same state, which the test's setters change under one mutex.
 */
#include "tools/fakes/market/pages_finance.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

namespace {

// A kind's place here is its index into the histories and id counters and also picks its id range,
// so reordering the names changes the generated ids.
constexpr std::array<std::string_view, 4> kinds{"order", "payment", "withdraw", "other"};
constexpr std::array<std::string_view, 12> months{"января",   "февраля", "марта",  "апреля",
                                                  "мая",      "июня",    "июля",   "августа",
                                                  "сентября", "октября", "ноября", "декабря"};

// The first history row, and the ids each kind starts from.
constexpr std::int64_t first_row_time = 1'700'000'000;
// Generated ids start at (index + 1) times this step plus one: the first "payment" row, index 1,
// gets 20000001.
constexpr std::uint64_t kind_id_step = 10'000'000;

// An unknown kind gives 4, one past the last index. Callers that use the result as an index must
// pass a known kind; transactions() checks it because the kind comes from a request.
std::size_t kind_index(std::string_view kind) {
    const auto at = std::find(kinds.begin(), kinds.end(), kind);
    return static_cast<std::size_t>(at - kinds.begin());
}

std::string two_digits(std::int64_t value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

std::string fake_transaction_html(const FakeTransaction& row) {
    std::string out = "<div class=\"tc-item transaction-status-" + row.status +
                      "\" data-transaction=\"" + std::to_string(row.id) + "\">";
    out += "<span class=\"tc-date-time\">" + moscow_date_text(row.timestamp) + "</span>";
    out += "<span class=\"tc-title\">" + row.title + "</span>";
    out += "<div class=\"tc-price\">" + row.price + "</div>";
    // The details and method elements are left out altogether when unset, rather than written
    // empty.
    if (row.details) out += "<span class=\"tc-payment-number\">" + *row.details + "</span>";
    if (row.method) {
        out += "<span class=\"payment-logo payment-method-" + std::to_string(*row.method) +
               "\"></span>";
    }
    return out + "</div>";
}

namespace {

Response html(int status, std::string body) {
    return Response::text(status, std::move(body), "text/html; charset=utf-8");
}

Response json(std::string body) {
    return Response::text(200, std::move(body), "application/json; charset=utf-8");
}

}  // namespace

std::string moscow_date_text(std::int64_t timestamp) {
    // Shifting by three hours and reading the result as UTC gives Moscow time whatever the
    // machine's own time zone. 1700000000 is 22:13:20 UTC on 14 November, so the shift also moves
    // the date to the 15th.
    const std::time_t local = static_cast<std::time_t>(timestamp + 3 * 3600);
    // gmtime_r fills this local struct instead of a shared static one, so concurrent requests
    // cannot mix up their dates.
    std::tm parts{};
    ::gmtime_r(&local, &parts);
    return std::to_string(parts.tm_mday) + " " +
           std::string(months[static_cast<std::size_t>(parts.tm_mon)]) + " " +
           std::to_string(parts.tm_year + 1900) + ", " + two_digits(parts.tm_hour) + ":" +
           two_digits(parts.tm_min) + ":" + two_digits(parts.tm_sec);
}

struct FakeFinance::Impl {
    // One planned fault. The count is at least 1 while it is queued: fail_kind drops zero counts
    // and take_fault erases the entry when it is used up.
    struct KindFault {
        std::string kind;
        Response answer;
        std::size_t count = 0;
        std::size_t skip = 0;
    };
    struct Order {
        std::string status;
        std::string role;
    };

    explicit Impl(FakeMarket& m) : market(m) {}

    FakeMarket& market;
    mutable std::mutex mutex;
    std::size_t page_size = 20;
    std::array<std::vector<FakeTransaction>, 4> history;  // newest first
    std::array<std::uint64_t, 4> last_id{};
    // One minute before the first row, because add_rows advances the time before using it.
    std::int64_t last_time = first_row_time - 60;
    std::deque<KindFault> faults;
    std::vector<PageRequest> requests;
    std::map<std::string, Order> orders;
    bool orders_failing = false;
    std::vector<std::vector<std::string>> order_calls;
    std::vector<std::string> balance_values{"1 234,56 ₽", "3 $", "0 €",
                                            "В сделках 150 ₽"};
    bool withdraw_box = false;

    // Called under the lock. Only the first queued fault of the kind is looked at, so later ones
    // wait until it is used up. With skip 1 and count 2, the first request passes, the second and
    // third get the answer, and the fourth passes again.
    std::optional<Response> take_fault(const std::string& kind) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->kind != kind) continue;
            if (it->skip > 0) {
                --it->skip;
                return std::nullopt;
            }
            // Copied before the erase below, which destroys the entry.
            Response answer = it->answer;
            if (--it->count == 0) faults.erase(it);
            return answer;
        }
        return std::nullopt;
    }

    Response transactions(const Request& request) {
        const auto form = decode_form(request.body);
        const auto kind = form_field(form, "filter").value_or("");
        const auto cursor = form_field(form, "continue");
        const auto user = form_field(form, "user_id");
        const auto csrf = form_field(form, "csrf_token").value_or("");
        // Read before locking, so the market is not called while this mutex is held.
        const auto account = market.account();
        std::lock_guard lock(mutex);
        // Logged before any check, so refused and faulted requests show up in the log and in
        // page_count too.
        requests.push_back({kind, cursor.value_or(""), csrf});
        if (auto fault = take_fault(kind)) return *fault;
        // A missing cursor is an error, while an empty one asks for the first page. An unknown
        // kind also stops here, before it can index the histories.
        if (!cursor || kind_index(kind) >= kinds.size()) return Response::text(400, "bad form");
        // A stale token or another account's id is refused like a lost session.
        if (csrf != account.csrf_token || user != std::to_string(account.user_id)) {
            return html(403, "<html><body>Forbidden</body></html>");
        }
        const auto& rows = history[kind_index(kind)];
        auto from = rows.begin();
        // The page starts at the first row older than the cursor, so rows added at the top between
        // two reads neither shift nor repeat anything. With ids 10000005 down to 10000001 and two
        // rows per page, the first page ends at 10000004 and the next starts at 10000003.
        if (!cursor->empty()) {
            const std::uint64_t after = std::stoull(*cursor);
            from = std::find_if(rows.begin(), rows.end(),
                                [after](const FakeTransaction& row) { return row.id < after; });
        }
        const auto left = static_cast<std::size_t>(rows.end() - from);
        const auto to = from + static_cast<std::ptrdiff_t>(std::min(page_size, left));
        std::string body;
        for (auto it = from; it != to; ++it) body += fake_transaction_html(*it);
        // The cursor field is written only while older rows remain; its absence tells the reader
        // that the history has ended.
        if (to != rows.end() && to != from) {
            body += "<input type=\"hidden\" name=\"continue\" value=\"" +
                    std::to_string((to - 1)->id) + "\">";
        }
        return html(200, std::move(body));
    }

    Response order_statuses(const Request& request) {
        // Parsing without exceptions turns bad JSON into a value that is no object, so such a
        // request is logged with an empty id list.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::vector<std::string> ids;
        if (body.is_object() && body.contains("order_uids") && body["order_uids"].is_array()) {
            for (const auto& id : body["order_uids"]) {
                if (id.is_string()) ids.push_back(id.get<std::string>());
            }
        }
        std::lock_guard lock(mutex);
        order_calls.push_back(ids);
        if (orders_failing) return json(R"({"status":"ERROR"})");
        // The ordered type keeps the ids in the order they were asked for; a repeated id still
        // gives one entry.
        nlohmann::ordered_json data = nlohmann::ordered_json::object();
        for (const auto& id : ids) {
            const auto found = orders.find(id);
            data[id] = {{"status", found != orders.end() ? found->second.status : "paid"},
                        {"role", found != orders.end() ? found->second.role : "seller"},
                        {"amount", "100.00"}};
        }
        nlohmann::ordered_json answer = {{"status", "SUCCESS"}, {"data", data}};
        return json(answer.dump());
    }

    Response balance_page() {
        std::vector<std::string> values;
        bool with_box = false;
        {
            std::lock_guard lock(mutex);
            values = balance_values;
            with_box = withdraw_box;
        }
        std::string content = "<div class=\"balances\">";
        for (const auto& value : values) {
            content += "<span class=\"balances-value\">" + value + "</span>";
        }
        content += "</div>";
        if (with_box) {
            content +=
                "<div class=\"withdraw-box\" data-data=\"{&quot;currencies&quot;:{},"
                "&quot;extCurrencies&quot;:{}}\"><form method=\"post\"><input type=\"hidden\" "
                "name=\"csrf_token\" value=\"" +
                market.account().csrf_token + "\"></form></div>";
        }
        return html(200, market.page_html("Баланс", content));
    }
};

FakeFinance::FakeFinance(FakeMarket& market) : impl_(std::make_shared<Impl>(market)) {
    std::weak_ptr<Impl> weak = impl_;
    auto gone = [] { return html(503, "<html><body>gone</body></html>"); };
    market.page("POST", "/users/transactions", [weak, gone](const Request& request) {
        auto impl = weak.lock();
        return impl ? impl->transactions(request) : gone();
    });
    market.page("POST", "/api/orders/get", [weak, gone](const Request& request) {
        auto impl = weak.lock();
        return impl ? impl->order_statuses(request) : gone();
    });
    market.page("GET", "/account/balance", [weak, gone](const Request&) {
        auto impl = weak.lock();
        return impl ? impl->balance_page() : gone();
    });
}

FakeFinance::~FakeFinance() = default;

void FakeFinance::set_page_size(std::size_t rows) {
    std::lock_guard lock(impl_->mutex);
    // With zero rows a page would carry neither rows nor a cursor, and a full history would look
    // finished.
    impl_->page_size = std::max<std::size_t>(rows, 1);
}

std::vector<FakeTransaction> FakeFinance::add_rows(std::string_view kind, std::size_t count) {
    const std::size_t k = kind_index(kind);
    std::vector<FakeTransaction> added;
    {
        std::lock_guard lock(impl_->mutex);
        for (std::size_t i = 0; i < count; ++i) {
            FakeTransaction row;
            // The first "order" row gets id 10000001, and its price is 100 + 10000001 % 900 = 201,
            // shown as "+201 ₽".
            row.id = (k + 1) * kind_id_step + ++impl_->last_id[k];
            impl_->last_time += 60;
            row.timestamp = impl_->last_time;
            if (kind == "order") {
                row.title = "Заказ #Q" + std::to_string(row.id);
                row.price = "+" + std::to_string(100 + row.id % 900) + " ₽";
            } else if (kind == "withdraw") {
                row.title = "Вывод денег";
                row.price = "−" + std::to_string(500 + row.id % 100) + " ₽";
                row.details = "4276 **** " + std::to_string(1000 + row.id % 9000);
                row.method = 21;
            } else {
                row.title = std::string(kind == "payment" ? "Оплата заказа" : "Прочее") + " " +
                            std::to_string(row.id);
                row.price = std::to_string(10 + row.id % 90) + ",50 ₽";
            }
            added.insert(added.begin(), row);
        }
    }
    add(kind, added);
    return added;
}

void FakeFinance::add(std::string_view kind, std::vector<FakeTransaction> rows) {
    const std::size_t k = kind_index(kind);
    std::lock_guard lock(impl_->mutex);
    auto& history = impl_->history[k];
    std::sort(rows.begin(), rows.end(),
              [](const FakeTransaction& a, const FakeTransaction& b) { return a.id > b.id; });
    for (const auto& row : rows) {
        // Moves the counter past the given ids so that add_rows does not reuse them: after a
        // payment row 20000050 the next generated one is 20000051.
        impl_->last_id[k] = std::max(impl_->last_id[k], row.id % kind_id_step);
        impl_->last_time = std::max(impl_->last_time, row.timestamp);
    }
    history.insert(history.begin(), rows.begin(), rows.end());
    // The order goes by id, not by timestamp. New rows were put in front and the sort is stable,
    // so among equal ids the newly added row comes first.
    std::stable_sort(
        history.begin(), history.end(),
        [](const FakeTransaction& a, const FakeTransaction& b) { return a.id > b.id; });
}

// An id not in the history changes nothing. The id stays the same, so the row keeps its place and
// cursors stay valid.
void FakeFinance::set_status(std::string_view kind, std::uint64_t id, std::string status) {
    std::lock_guard lock(impl_->mutex);
    for (auto& row : impl_->history[kind_index(kind)]) {
        if (row.id == id) row.status = status;
    }
}

std::vector<FakeTransaction> FakeFinance::rows(std::string_view kind) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->history[kind_index(kind)];
}

void FakeFinance::fail_kind(std::string_view kind, Response answer, std::size_t count,
                            std::size_t skip) {
    // A zero count would wrap around when take_fault decrements it, and the fault would
    // practically never end.
    if (count == 0) return;
    std::lock_guard lock(impl_->mutex);
    impl_->faults.push_back({std::string(kind), std::move(answer), count, skip});
}

std::vector<FakeFinance::PageRequest> FakeFinance::page_requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t FakeFinance::page_count(std::string_view kind) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(
        std::count_if(impl_->requests.begin(), impl_->requests.end(),
                      [kind](const PageRequest& request) { return request.kind == kind; }));
}

void FakeFinance::set_order(std::string id, std::string status, std::string role) {
    std::lock_guard lock(impl_->mutex);
    impl_->orders[std::move(id)] = {std::move(status), std::move(role)};
}

// Failing requests are still logged in order_requests().
void FakeFinance::fail_orders(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->orders_failing = on;
}

std::vector<std::vector<std::string>> FakeFinance::order_requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->order_calls;
}

// The flag is replaced on each call too, so leaving it out removes a box shown earlier.
void FakeFinance::set_balance_values(std::vector<std::string> values, bool withdraw_box) {
    std::lock_guard lock(impl_->mutex);
    impl_->balance_values = std::move(values);
    impl_->withdraw_box = withdraw_box;
}

// Only the two logs are emptied; rows, set orders and pending faults stay.
void FakeFinance::clear_log() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
    impl_->order_calls.clear();
}

}  // namespace zl::fakes
