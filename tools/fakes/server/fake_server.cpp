/*
 * Imitates, over TLS, the server a program talks to: overview and change feed, commands, team, bot
 * links and a relay. One handler takes everything under /api/v1/, answers the IP report and
 * joining first, then checks the bearer token and passes the request on by path. Test setters and
 * handlers share mutex_; find_invite, command_answer and lots_action do not lock, because their
 * callers already hold it. A command starts with a POST that creates an id, and polls with that id
 * move it along until its script says it is done.
 */
#include "tools/fakes/server/fake_server.hpp"

#include <algorithm>
#include <utility>

namespace zl::fakes {

namespace {

std::optional<nlohmann::json> parse_body(const Request& request) {
    // With the last argument false the parser returns a discarded value instead of throwing, so a
    // bad body becomes an empty optional and the caller picks the answer.
    auto parsed = nlohmann::json::parse(request.body, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

Response bad_request(std::string_view text) {
    return json_response(400, {{"error", std::string(text)}, {"code", "invalid"}});
}

// Returns the first match as it stands in the query, without percent-decoding. A missing key and a
// key with no value both give an empty string.
std::string query_value(std::string_view query, std::string_view key) {
    std::size_t at = 0;
    while (at <= query.size()) {
        // The last pair has no '&' after it, so npos is cut down to the query's length. For
        // "a=1&code=X" the rounds read "a=1" from 0 to 3, then "code=X" from 4; after that at
        // passes the end and the loop stops.
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string_view pair = query.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == key) {
            return std::string(pair.substr(eq + 1));
        }
        at = end + 1;
    }
    return {};
}

nlohmann::json default_overview() {
    return {{"enabled", true},
            {"status", {{"state", "online"}, {"cloud", {{"features", {"currency"}}}}}},
            {"journal", nlohmann::json::array()},
            {"notices", nlohmann::json::array()}};
}

nlohmann::json default_ip_report() {
    return {{"ip", "198.51.100.23"}, {"server", false},
            {"taken", false},        {"ownerId", nullptr},
            {"ownerName", nullptr},  {"reputation", {{"country", "NL"}, {"hosting", false}}}};
}

}  // namespace

Response json_response(int status, const nlohmann::json& body) {
    return Response::text(status, body.dump(), "application/json");
}

FakeProgramServer::FakeProgramServer(std::string token)
    : token_(std::move(token)),
      http_(ServerOptions{.tls = true, .host_names = {}}),
      overview_(default_overview()),
      ip_report_(default_ip_report()) {
    // The members are initialised before this body runs, so the handlers find the default answers
    // in place.
    install_routes();
}

// Its handlers read the members below the server.
FakeProgramServer::~FakeProgramServer() {
    http_.stop();
}

// Accepts the owner's token or one handed out by session_join. It takes mutex_ itself, so it must
// not be called with the lock held.
bool FakeProgramServer::authorized(const Request& request) const {
    const auto header = request.header("authorization");
    if (!header || !header->starts_with("Bearer ")) return false;
    // Seven characters are the length of "Bearer " with its space.
    const std::string presented = header->substr(7);
    if (presented == token_) return true;
    std::lock_guard lock(mutex_);
    return std::find(member_tokens_.begin(), member_tokens_.end(), presented) !=
           member_tokens_.end();
}

void FakeProgramServer::install_routes() {
    // Built once and copied into the handler, which returns a copy of it for each refused request.
    const auto unauthorized =
        json_response(401, {{"error", "сессия не найдена"}, {"code", "auth"}});
    http_.fallback([](const Request&) {
        return json_response(404, {{"error", "нет такого адреса"}, {"code", "not_found"}});
    });
    http_.route("GET", "/api/health", json_response(200, {{"ok", true}}));
    // Everything under /api/v1/ but joining and the IP report needs the bearer token.
    http_.route("*", "/api/v1/*", [this, unauthorized](const Request& request) -> Response {
        const std::string& path = request.path;
        if (path == "/api/v1/ip") {
            std::lock_guard lock(mutex_);
            return json_response(200, ip_report_);
        }
        // Joining stands before the token check because a newcomer has no token yet; session_join
        // is what hands one out.
        if (path == "/api/v1/join" && request.method == "GET") return join_preview(request);
        if (path == "/api/v1/session/join" && request.method == "POST") {
            return session_join(request);
        }
        // Every path below this line needs a token, so a new public path has to go above it.
        if (!authorized(request)) return unauthorized;
        if (path == "/api/v1/cloud/overview") {
            std::lock_guard lock(mutex_);
            return json_response(200, overview_);
        }
        if (path == "/api/v1/cloud/changes") {
            std::lock_guard lock(mutex_);
            // Queued answers go out whole, one per request, in the order they were pushed and
            // without the delay.
            if (!feed_.empty()) {
                auto answer = std::move(feed_.front());
                feed_.erase(feed_.begin());
                return json_response(200, answer);
            }
            auto answer =
                json_response(200, {{"cursor", cursor_}, {"changes", nlohmann::json::array()}});
            // The wait is set on the answer rather than slept here: a sleep would keep mutex_
            // locked and stall the other handlers and the setters.
            answer.delay = feed_hold_;
            return answer;
        }
        if (path == "/api/v1/cloud/command") {
            // Any method other than POST counts as a poll.
            return request.method == "POST" ? start_command(request) : poll_command(request);
        }
        if (SheetDesk::serves(path)) return sheets_.answer(request);
        if (SkinsDesk::serves(path)) return skins_.answer(request);
        if (path.starts_with("/api/v1/team")) return team(request);
        if (path.starts_with("/api/v1/bot")) return bot(request);
        if (path.starts_with("/api/v1/relay/")) {
            // The relay handler is copied under the lock and called after it is released, so it
            // may take its time or call this server's setters without a deadlock.
            Handler relay;
            {
                std::lock_guard lock(mutex_);
                relay = relay_;
            }
            if (!relay) {
                // Without a handler the request is echoed. Cutting 14 characters drops the slash
                // too: "/api/v1/relay/users/1" is reported as "users/1".
                return json_response(200, {{"relayed", path.substr(14)}, {"body", request.body}});
            }
            Request inner = request;
            // Cutting 13 keeps the leading slash, so the handler sees "/users/1". The target is
            // rebuilt from the new path and the query so that both name the same address.
            inner.path = path.substr(13);
            inner.target = inner.path + (inner.query.empty() ? "" : "?" + inner.query);
            return relay(inner);
        }
        // Other cloud POSTs are accepted without effect as long as the body is JSON; a test can
        // check what was sent through bodies().
        if (path.starts_with("/api/v1/cloud/") && request.method == "POST") {
            if (!parse_body(request)) return bad_request("тело не JSON");
            return json_response(200, {{"ok", true}});
        }
        return json_response(404, {{"error", "нет такого адреса"}, {"code", "not_found"}});
    });
}

// The caller must hold mutex_ for as long as it uses the pointer, since adding or erasing an
// invite can move the elements.
const nlohmann::json* FakeProgramServer::find_invite(const nlohmann::json& code) const {
    for (const auto& invite : invites_) {
        if (invite["code"] == code) return &invite;
    }
    return nullptr;
}

// Looking at an invite leaves it unchanged. The expiry time is passed on but not compared with the
// clock.
Response FakeProgramServer::join_preview(const Request& request) {
    const std::string code = query_value(request.query, "code");
    if (code.empty()) return bad_request("нет кода");
    std::lock_guard lock(mutex_);
    const auto* invite = find_invite(code);
    if (!invite) return json_response(404, {{"error", "Приглашение не найдено или истекло"}});
    return json_response(200, {{"owner", owner_name_},
                               {"name", (*invite)["name"]},
                               {"expiresAt", (*invite)["expiresAt"]}});
}

// The invite stays in the list, so the same code can join again and gets another token each time.
Response FakeProgramServer::session_join(const Request& request) {
    auto body = parse_body(request);
    if (!body || !body->is_object() || !body->contains("code") || !(*body)["code"].is_string()) {
        return bad_request("нет кода");
    }
    std::lock_guard lock(mutex_);
    const auto* invite = find_invite((*body)["code"]);
    if (!invite) return json_response(404, {{"error", "Приглашение не найдено или истекло"}});
    // The number follows the tokens already given out: after two of them the next one ends in 3.
    const std::string token = member_token_prefix_ + std::to_string(member_tokens_.size() + 1);
    member_tokens_.push_back(token);
    // The relay address points back at this server, where authorized() now accepts the new token.
    return json_response(200, {{"token", token},
                               {"accountId", owner_account_},
                               {"relay", http_.base_url() + "/api/v1/relay/"},
                               {"owner", owner_name_},
                               {"name", (*invite)["name"]}});
}

void FakeProgramServer::set_team_owner(std::string name, std::uint64_t account_id) {
    std::lock_guard lock(mutex_);
    owner_name_ = std::move(name);
    owner_account_ = account_id;
}

void FakeProgramServer::add_invite(std::string code, std::string name) {
    std::lock_guard lock(mutex_);
    // The counter is shared with the invites made through the team route, so ids from both ways do
    // not collide. Unlike that route, this adds no member.
    const std::string id = "inv-" + std::to_string(++next_team_id_);
    // The link must be built before code is moved into the invite below.
    const std::string link = "zuvelo-launcher://join/" + code;
    invites_.push_back({{"id", id},
                        {"name", std::move(name)},
                        {"code", std::move(code)},
                        {"link", link},
                        {"expiresAt", 1735948800}});
}

void FakeProgramServer::set_member_token_prefix(std::string prefix) {
    std::lock_guard lock(mutex_);
    member_token_prefix_ = std::move(prefix);
}

std::vector<std::string> FakeProgramServer::member_tokens() const {
    std::lock_guard lock(mutex_);
    return member_tokens_;
}

void FakeProgramServer::set_ip_report(nlohmann::json report) {
    std::lock_guard lock(mutex_);
    ip_report_ = std::move(report);
}

// An empty handler brings back the echo answer.
void FakeProgramServer::set_relay(Handler handler) {
    std::lock_guard lock(mutex_);
    relay_ = std::move(handler);
}

void FakeProgramServer::set_overview(nlohmann::json overview) {
    std::lock_guard lock(mutex_);
    overview_ = std::move(overview);
}

nlohmann::json FakeProgramServer::overview() const {
    std::lock_guard lock(mutex_);
    return overview_;
}

void FakeProgramServer::push_change(nlohmann::json answer) {
    std::lock_guard lock(mutex_);
    feed_.push_back(std::move(answer));
}

void FakeProgramServer::set_feed_hold(std::chrono::milliseconds hold) {
    std::lock_guard lock(mutex_);
    feed_hold_ = hold;
}

void FakeProgramServer::add_bot_link(nlohmann::json link) {
    std::lock_guard lock(mutex_);
    links_.push_back(std::move(link));
}

void FakeProgramServer::set_bot_link_answer(nlohmann::json answer) {
    std::lock_guard lock(mutex_);
    link_answer_ = std::move(answer);
}

// Applies to commands started later; one already running keeps its own copy of the script.
void FakeProgramServer::script_command(std::string name, CommandScript script) {
    std::lock_guard lock(mutex_);
    scripts_[std::move(name)] = std::move(script);
}

void FakeProgramServer::drop_polls(int count) {
    std::lock_guard lock(mutex_);
    dropped_polls_ = count;
}

void FakeProgramServer::drop_command_posts(int count) {
    std::lock_guard lock(mutex_);
    dropped_posts_ = count;
}

// The caller holds mutex_ and has already counted the current poll.
Response FakeProgramServer::command_answer(const std::string& id, Running& running) {
    const auto& script = running.script;
    // With polls at 0 the POST itself answers done. With polls at 2 the POST and the first poll
    // are not done and the second poll is. The never flag overrides the count.
    const bool done = !script.never && running.polled >= script.polls;
    nlohmann::json answer = {{"done", done}};
    // omit_id leaves the id out of unfinished answers only; a finished one carries it in any case.
    if (!(script.omit_id && !done)) answer["id"] = id;
    if (done) {
        // A finished command answers with an error or a result, not both.
        if (script.error) {
            answer["error"] = *script.error;
        } else {
            answer["result"] = script.result;
        }
    }
    return json_response(200, answer);
}

Response FakeProgramServer::start_command(const Request& request) {
    auto body = parse_body(request);
    // Reading "name" from an object that lacks it adds a null there, which is not a string, so a
    // missing name is refused too.
    if (!body || !(*body).is_object() || !(*body)["name"].is_string()) {
        return bad_request("нет имени команды");
    }
    std::lock_guard lock(mutex_);
    // A dropped POST returns before a command is created, so there is no id to poll and the
    // program's retry starts afresh.
    if (dropped_posts_ > 0) {
        --dropped_posts_;
        Response dropped;
        dropped.drop = true;
        return dropped;
    }
    const std::string name = (*body)["name"];
    // The script is copied first, so the changes in "then" act on later commands and not on this
    // one, even when they name the same command.
    auto script = scripts_.contains(name) ? scripts_[name] : CommandScript{};
    for (const auto& change : script.then) scripts_[change.name] = change.script;
    // A script set by a test wins over the built-in lots commands. Without "args" a null is
    // passed, in which lots_action finds no fields.
    if (!scripts_.contains(name)) {
        if (auto result = lots_action(name, body->value("args", nlohmann::json()))) {
            script.result = std::move(*result);
        }
    }
    const std::string id = "cmd-" + std::to_string(++next_command_);
    auto& running = running_[id] = Running{std::move(script), 0};
    Response answer = command_answer(id, running);
    // A hold serves one answer: it is moved out and erased, so the next command of that name is
    // not held. The command is already registered by now, and a change to the lots has already
    // taken effect, before the answer is released.
    if (const auto held = holds_.find(name); held != holds_.end()) {
        answer.hold = std::move(held->second);
        holds_.erase(held);
    }
    return answer;
}

void FakeProgramServer::hold_command(std::string name, std::function<bool()> until) {
    std::lock_guard lock(mutex_);
    holds_[std::move(name)] = std::move(until);
}

// An empty optional means the command is not handled here, and start_command keeps the script's
// own result. The caller holds mutex_.
std::optional<nlohmann::json> FakeProgramServer::lots_action(const std::string& name,
                                                             const nlohmann::json& args) {
    if (name == "lots.hide_all") {
        const auto hidden = args.find("hidden");
        // Hiding needs a real true or false; with anything else the stored state stays as it was.
        if (hidden == args.end() || !hidden->is_boolean()) return std::nullopt;
        lots_hidden_ = hidden->get<bool>();
        return nlohmann::json{{"hidden", lots_hidden_}};
    }
    if (name == "lots.visibility") return nlohmann::json{{"hidden", lots_hidden_}};
    if (name == "lots.held") return held_lots_;
    return std::nullopt;
}

void FakeProgramServer::set_held_lots(nlohmann::json held) {
    std::lock_guard lock(mutex_);
    held_lots_ = std::move(held);
}

bool FakeProgramServer::lots_hidden() const {
    std::lock_guard lock(mutex_);
    return lots_hidden_;
}

Response FakeProgramServer::poll_command(const Request& request) {
    std::lock_guard lock(mutex_);
    // Drops come before the lookup, so a lost poll does not bring the command closer to done.
    if (dropped_polls_ > 0) {
        --dropped_polls_;
        Response dropped;
        dropped.drop = true;
        return dropped;
    }
    const std::string id = query_value(request.query, "id");
    auto found = running_.find(id);
    if (found == running_.end()) {
        return json_response(404, {{"error", "команда не найдена"}, {"code", "not_found"}});
    }
    // The poll is counted before the answer is built, so polls set to 1 finishes on the first
    // poll. Finished commands stay in the map, and polling one again repeats its final answer.
    ++found->second.polled;
    return command_answer(id, found->second);
}

Response FakeProgramServer::team(const Request& request) {
    std::lock_guard lock(mutex_);
    const std::string& path = request.path;
    if (path == "/api/v1/team" && request.method == "GET") {
        return json_response(200, {{"members", members_}, {"invites", invites_}, {"max", 3}});
    }
    auto body = parse_body(request);
    if (!body || !body->is_object()) return bad_request("тело не JSON");
    // Returns right after erasing because the iterator is no longer valid then. The result tells
    // the caller whether to answer 404.
    auto erase_by_id = [&](nlohmann::json& list, const nlohmann::json& id) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if ((*it)["id"] == id) {
                list.erase(it);
                return true;
            }
        }
        return false;
    };
    if (path == "/api/v1/team/invite") {
        // The invite and its member share one number: when the counter reaches 1 they are "inv-1",
        // "CODE100001" and "mem-1".
        const std::string id = "inv-" + std::to_string(++next_team_id_);
        const std::string code = "CODE" + std::to_string(100000 + next_team_id_);
        nlohmann::json invite = {{"id", id},
                                 {"name", body->value("name", "")},
                                 {"code", code},
                                 {"link", "zuvelo-launcher://join/" + code},
                                 {"expiresAt", 1735948800}};
        invites_.push_back(invite);
        // The fake lets the invitee in at once, so list and remove can be exercised.
        members_.push_back(
            {{"id", "mem-" + std::to_string(next_team_id_)}, {"name", body->value("name", "")}});
        return json_response(200, invite);
    }
    // A missing id becomes null, which equals none of the text ids made here, so the request ends
    // in a 404.
    const auto id = body->value("id", nlohmann::json());
    if (path == "/api/v1/team/cancel") {
        if (!erase_by_id(invites_, id))
            return json_response(404, {{"error", "приглашение не найдено"}});
        return json_response(200, {{"ok", true}});
    }
    if (path == "/api/v1/team/remove") {
        if (!erase_by_id(members_, id))
            return json_response(404, {{"error", "помощник не найден"}});
        return json_response(200, {{"ok", true}});
    }
    if (path == "/api/v1/team/rename") {
        for (auto& member : members_) {
            if (member["id"] == id) {
                member["name"] = body->value("name", "");
                return json_response(200, {{"ok", true}});
            }
        }
        return json_response(404, {{"error", "помощник не найден"}});
    }
    return json_response(404, {{"error", "нет такого адреса"}});
}

Response FakeProgramServer::bot(const Request& request) {
    std::lock_guard lock(mutex_);
    const std::string& path = request.path;
    // The list is answered whatever the method, while linking and unlinking need a POST.
    if (path == "/api/v1/bot/links")
        return json_response(200, {{"links", links_}, {"bot", "zuvelo_test_bot"}});
    if (path == "/api/v1/bot/link" && request.method == "POST") {
        return json_response(200, link_answer_);
    }
    if (path == "/api/v1/bot/unlink" && request.method == "POST") {
        auto body = parse_body(request);
        if (!body || !body->contains("tgId")) return bad_request("нет tgId");
        // Removes the first link with this id and stops, as the iterator is invalid after erase.
        // An unknown id gets the same ok answer.
        for (auto it = links_.begin(); it != links_.end(); ++it) {
            if ((*it)["tgId"] == (*body)["tgId"]) {
                links_.erase(it);
                break;
            }
        }
        return json_response(200, {{"ok", true}});
    }
    return json_response(404, {{"error", "нет такого адреса"}});
}

// Reads the server's request log, not the state behind mutex_, so it needs no lock here.
std::vector<nlohmann::json> FakeProgramServer::bodies(std::string_view method,
                                                      std::string_view path) const {
    std::vector<nlohmann::json> out;
    for (const auto& request : http_.log()) {
        if (request.method != method || request.path != path) continue;
        auto parsed = nlohmann::json::parse(request.body, nullptr, false);
        // A body that is not JSON comes back as a JSON string with the raw text, so the list still
        // has one entry per matching request.
        out.push_back(parsed.is_discarded() ? nlohmann::json(request.body) : parsed);
    }
    return out;
}

// Both the method and the whole path must match exactly; "*" has no special meaning here, unlike
// in a route.
std::size_t FakeProgramServer::count(std::string_view method, std::string_view path) const {
    std::size_t n = 0;
    for (const auto& request : http_.log()) {
        if (request.method == method && request.path == path) ++n;
    }
    return n;
}

}  // namespace zl::fakes
