/*
 * Answers the spreadsheet and ledger routes from state held in memory under one mutex. A request
 * is matched by method and path, its body is parsed, and the ledger route then takes one of two
 * ways: a list of named operations is applied one by one to a structured ledger, while other
 * content is stored untouched with a revision number. Once a structured ledger exists, reads
 * return it instead of the stored content. Tests can make saves conflict or answer late.
 */
#include "tools/fakes/server/sheet_desk.hpp"

#include <chrono>
#include <string>

#include "tools/fakes/server/fake_server.hpp"

namespace zl::fakes {

namespace {

Response bad_body(std::string_view text) {
    return json_response(400, {{"error", std::string(text)}, {"code", "invalid"}});
}

// Parsing runs with exceptions off, so broken JSON and JSON of another kind both come back as null
// and the caller needs a single is_object() test.
nlohmann::json object_body(const Request& request) {
    auto parsed = nlohmann::json::parse(request.body, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json();
}

// An empty list passes too: it creates the ledger if there was none and still raises its version.
bool is_ledger_ops(const nlohmann::json& ops) {
    if (!ops.is_array()) return false;
    for (const auto& op : ops) {
        if (!op.is_object() || !op.contains("op") || !op["op"].is_string()) return false;
    }
    return true;
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Replaces the entry with the same id in place, keeping its position, or appends a new one.
// Entries without an id compare as "", so they count as the same entry.
void put_entry(nlohmann::json& entries, const nlohmann::json& entry) {
    for (auto& known : entries) {
        if (known.value("id", "") == entry.value("id", "")) {
            known = entry;
            return;
        }
    }
    entries.push_back(entry);
}

// The version is passed in because a restart or reset empties the ledger but must not turn its
// version back.
nlohmann::json fresh_ledger(std::int64_t version) {
    return {{"version", version},
            {"partners", nlohmann::json::array()},
            {"include", nlohmann::json::array()},
            {"terms", "shares"},
            {"since", 0},
            {"currency", "rub"},
            {"entries", nlohmann::json::array()},
            {"closed", nlohmann::json::array()}};
}

// One operation on the ledger; the money at the start becomes the partners' deposit.
void apply_op(nlohmann::json& ledger, const nlohmann::json& op) {
    const std::string name = op["op"];
    if (name == "start") {
        // Read out before the ledger is overwritten on the next line.
        const std::int64_t version = ledger["version"];
        ledger = fresh_ledger(version);
        ledger["partners"] = op.value("partners", nlohmann::json::array());
        ledger["include"] = op.value("include", nlohmann::json::array());
        ledger["terms"] = op.value("terms", "shares");
        ledger["since"] = unix_now();
        const auto money = op.value("money", nlohmann::json::object());
        // A missing, zero or negative amount leaves the new ledger without a deposit entry.
        if (money.is_object() && money.value("amount", 0.0) > 0) {
            ledger["entries"].push_back({{"id", "start"},
                                         {"type", "invest"},
                                         {"who", money.value("owner", nlohmann::json())},
                                         {"amount", money["amount"]},
                                         {"currency", "rub"},
                                         {"note", "Деньги на старте"},
                                         {"at", ledger["since"]}});
        }
    } else if (name == "reset") {
        ledger = fresh_ledger(ledger["version"]);
    } else if (name == "partners" || name == "include" || name == "terms") {
        // The operation's name is also the field it replaces; an operation lacking that field
        // changes nothing.
        if (op.contains(name)) ledger[name] = op[name];
    } else if ((name == "add" || name == "update") && op.contains("entry")) {
        // Both names do the same: "add" with a known id overwrites, and "update" with an unknown
        // one appends.
        put_entry(ledger["entries"], op["entry"]);
    } else if (name == "remove") {
        auto& entries = ledger["entries"];
        const std::string id = op.value("id", "");
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->value("id", "") == id) {
                // Erasing invalidates the iterator, so the loop has to stop here; an unknown id
                // removes nothing.
                entries.erase(it);
                break;
            }
        }
    } else if (name == "close") {
        // Only the moment of closing is recorded; the entries stay as they are.
        ledger["closed"].push_back(op.value("at", unix_now()));
    }
}

}  // namespace

void SheetDesk::refuse_ledger_saves(std::size_t count) {
    std::lock_guard lock(mutex_);
    conflicts_ = count;
}

void SheetDesk::hold_ledger_saves(std::chrono::milliseconds hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
}

bool SheetDesk::serves(std::string_view path) {
    return path == "/api/v1/sheet" || path == "/api/v1/sheet/sync" ||
           path == "/api/v1/sheet/forget" || path == "/api/v1/ledger";
}

std::string SheetDesk::key() const {
    std::lock_guard lock(mutex_);
    return key_;
}

// The lock is held for the whole request, so a batch of operations is never seen half applied.
// Paths are expected to have passed serves(): a POST to none of the sheet paths is handled as a
// ledger save.
Response SheetDesk::answer(const Request& request) {
    std::lock_guard lock(mutex_);
    const std::string& path = request.path;
    if (request.method == "GET" && path == "/api/v1/sheet") {
        return json_response(200, {{"connected", connected_},
                                   {"url", connected_ ? nlohmann::json(url_) : nullptr},
                                   {"syncs", syncs_}});
    }
    if (request.method == "GET" && path == "/api/v1/ledger") {
        if (!ledger_.is_null()) return json_response(200, ledger_);
        return json_response(200, {{"ops", ops_}, {"rev", rev_}});
    }
    if (request.method != "POST") {
        return json_response(404, {{"error", "нет такого адреса"}, {"code", "not_found"}});
    }
    // Checked for every POST, so sync and forget also need at least {} as their body.
    const nlohmann::json body = object_body(request);
    if (!body.is_object()) return bad_body("тело не JSON-объект");
    if (path == "/api/v1/sheet") {
        if (!body.contains("key") || !body["key"].is_string() || !body.contains("url") ||
            !body["url"].is_string()) {
            return bad_body("нужны key и url");
        }
        connected_ = true;
        key_ = body["key"];
        url_ = body["url"];
        return json_response(200, {{"ok", true}, {"url", url_}});
    }
    if (path == "/api/v1/sheet/sync") {
        if (!connected_) return json_response(409, {{"error", "таблица не подключена"}});
        return json_response(200, {{"ok", true}, {"syncs", ++syncs_}});
    }
    if (path == "/api/v1/sheet/forget") {
        // The sync counter is kept, so it goes on from its old value after a new connect.
        connected_ = false;
        key_.clear();
        url_.clear();
        return json_response(200, {{"ok", true}});
    }
    if (!body.contains("ops")) return bad_body("нет ops");
    if (is_ledger_ops(body["ops"])) {
        if (ledger_.is_null()) ledger_ = fresh_ledger(0);
        // The refused operations are dropped, but another entry lands and the version grows, so
        // the caller's copy is out of date. With two conflicts left and version 3, the first
        // refusal adds "other-1" and makes it 4, the second adds "other-0" and makes it 5. The
        // count is lowered before the id is built, which keeps the ids apart.
        if (conflicts_ > 0) {
            --conflicts_;
            apply_op(ledger_, {{"op", "add"},
                               {"entry",
                                {{"id", "other-" + std::to_string(conflicts_)},
                                 {"type", "invest"},
                                 {"amount", 10},
                                 {"currency", "rub"},
                                 {"at", unix_now()}}}});
            ledger_["version"] = ledger_["version"].get<std::int64_t>() + 1;
            return json_response(
                409, {{"error", "Расчёт изменил другой партнёр"}, {"code", "conflict"}});
        }
        for (const auto& op : body["ops"]) apply_op(ledger_, op);
        // One step for the whole batch, however many operations it holds.
        ledger_["version"] = ledger_["version"].get<std::int64_t>() + 1;
        Response saved = json_response(200, ledger_);
        // The ledger is already changed and the lock is freed on return, so a read during the
        // delay shows the new state. Refused saves are not delayed.
        saved.delay = hold_;
        return saved;
    }
    ops_ = body["ops"];
    return json_response(200, {{"ok", true}, {"rev", ++rev_}});
}

}  // namespace zl::fakes
