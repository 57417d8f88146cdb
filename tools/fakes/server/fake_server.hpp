#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"
#include "tools/fakes/server/sheet_desk.hpp"
#include "tools/fakes/server/skins_desk.hpp"

namespace zl::fakes {

// How the fake runs one remote command: finished after `polls` polls (0: in the post's own
// answer), never when `never`, with `result` or `error` once finished.
struct ScriptChange;

struct CommandScript {
    int polls = 0;
    bool never = false;
    nlohmann::json result = nullptr;
    std::optional<nlohmann::json> error;  // {"kind","message"}
    bool omit_id = false;                 // the unfinished answer carries no "id"
    // Scripts put in place once this command starts: a purchase that the next status shows.
    std::vector<ScriptChange> then;
};

struct ScriptChange {
    std::string name;
    CommandScript script;
};

// The program's own server over HTTPS on loopback: health, overview, change feed, remote
// commands with polling, uploads, team, bot, join, relay and IP report. Every request is
// kept in the log with its body.
//
// Joining a team, as the fake answers it:
//   GET  /api/v1/join?code=C        -> 200 {"owner": text, "name": text, "expiresAt": i64}
//   POST /api/v1/session/join {"code": C}
//                                   -> 200 {"token": text, "accountId": u64,
//                                           "relay": "<base>/api/v1/relay/",
//                                           "owner": text, "name": text}
//   an unknown code (both)          -> 404 {"error": "Приглашение не найдено или истекло"}
// The member token then opens every /api/v1/ route like the owner's, the relay included.
// Neither join call nor "/api/v1/ip" (the IP report) needs a token.
class FakeProgramServer {
  public:
    // Requests must carry "authorization: Bearer <token>" (except health, join and the IP
    // report).
    explicit FakeProgramServer(std::string token = "test-token");
    ~FakeProgramServer();
    FakeProgramServer(const FakeProgramServer&) = delete;
    FakeProgramServer& operator=(const FakeProgramServer&) = delete;

    std::string base_url() const { return http_.base_url(); }
    std::uint16_t port() const { return http_.port(); }
    const std::string& token() const { return token_; }
    // The underlying server: later routes given here win over the fake's own.
    HttpServer& http() { return http_; }
    // The spreadsheet and ledger routes.
    SheetDesk& sheets() { return sheets_; }
    // The skins service routes.
    SkinsDesk& skins() { return skins_; }

    void set_overview(nlohmann::json overview);
    nlohmann::json overview() const;
    // The next answers of the change feed, oldest first; an empty queue answers
    // {"cursor": n, "changes": []} after `feed_hold` (0 in tests).
    void push_change(nlohmann::json answer);
    void set_feed_hold(std::chrono::milliseconds hold);

    void add_bot_link(nlohmann::json link);
    // What POST /api/v1/bot/link answers ({url, expiresAt}).
    void set_bot_link_answer(nlohmann::json answer);

    // The owner of the team invitations (join preview "owner") and the account id a member
    // is signed in to.
    void set_team_owner(std::string name, std::uint64_t account_id);
    // Adds an invitation the fake accepts without a team_invite call.
    void add_invite(std::string code, std::string name);
    // Member tokens are this prefix and a number ("member-1", ...).
    void set_member_token_prefix(std::string prefix);
    // The member tokens handed out so far, oldest first.
    std::vector<std::string> member_tokens() const;

    // What "/api/v1/ip" answers: {ip, server, taken, ownerId, ownerName, reputation}.
    void set_ip_report(nlohmann::json report);
    // The relay: requests under "/api/v1/relay/" go to `handler` with the path after that
    // prefix (as "/rest"); without one it echoes {"relayed", "body"}.
    void set_relay(Handler handler);

    // A command without a script finishes at once with null, except the lots actions the
    // server keeps state for: "lots.hide_all" {"hidden": bool} sets the flag and, like
    // "lots.visibility", answers {"hidden": flag}; "lots.held" answers the held list.
    void script_command(std::string name, CommandScript script);
    // What "lots.held" answers ([] at first).
    void set_held_lots(nlohmann::json held);
    bool lots_hidden() const;
    // The next `count` polls are dropped without an answer.
    void drop_polls(int count);
    // The next `count` remote commands are read (and logged) and their connection closed
    // without an answer.
    void drop_command_posts(int count);
    // The next start of the remote command `name` is answered only once `until` says so.
    void hold_command(std::string name, std::function<bool()> until);

    // Bodies (parsed) of every request to that path, oldest first.
    std::vector<nlohmann::json> bodies(std::string_view method, std::string_view path) const;
    std::size_t count(std::string_view method, std::string_view path) const;

  private:
    struct Running {
        CommandScript script;
        int polled = 0;
    };
    Response command_answer(const std::string& id, Running& running);
    // Under the lock; none for another action or unusable arguments.
    std::optional<nlohmann::json> lots_action(const std::string& name, const nlohmann::json& args);
    Response start_command(const Request& request);
    Response poll_command(const Request& request);
    Response team(const Request& request);
    Response bot(const Request& request);
    Response join_preview(const Request& request);
    Response session_join(const Request& request);
    const nlohmann::json* find_invite(const nlohmann::json& code) const;
    bool authorized(const Request& request) const;
    void install_routes();

    std::string token_;
    // Before the server, so that it outlives the server's handlers.
    SheetDesk sheets_;
    SkinsDesk skins_;
    HttpServer http_;
    mutable std::mutex mutex_;
    nlohmann::json overview_;
    std::vector<nlohmann::json> feed_;
    std::chrono::milliseconds feed_hold_{0};
    std::int64_t cursor_ = 0;
    std::map<std::string, CommandScript> scripts_;
    std::map<std::string, Running> running_;
    int next_command_ = 0;
    int dropped_polls_ = 0;
    int dropped_posts_ = 0;
    std::map<std::string, std::function<bool()>> holds_;
    nlohmann::json members_ = nlohmann::json::array();
    nlohmann::json invites_ = nlohmann::json::array();
    nlohmann::json links_ = nlohmann::json::array();
    nlohmann::json link_answer_ = {{"url", "https://t.me/zuvelo_test_bot?start=abc"},
                                   {"expiresAt", 1735690200}};
    int next_team_id_ = 0;
    std::string owner_name_ = "seller";
    std::uint64_t owner_account_ = 1000001;
    std::vector<std::string> member_tokens_;
    std::string member_token_prefix_ = "member-";
    nlohmann::json ip_report_;
    Handler relay_;
    bool lots_hidden_ = false;
    nlohmann::json held_lots_ = nlohmann::json::array();
};

// A JSON answer with its content type.
Response json_response(int status, const nlohmann::json& body);

}  // namespace zl::fakes
