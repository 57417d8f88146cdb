/*
 * Turns a JSON scenario into setter calls on a fake server, one top-level key after another.
 * Branches that need a list or an object check for it first, then hand the data to the server or
 * to its spreadsheet or skins desk, so no state is kept here. Command scripts are built whole
 * before they are handed over, because a script can carry further scripts.
 */
#include "tools/fakes/server/scenario.hpp"

#include <stdexcept>
#include <string>

namespace zl::fakes {
namespace {

// Returns the reference it was given, so a check can sit inside a loop header without a copy;
// `key` only names the value in the error text.
const nlohmann::json& expect(const nlohmann::json& value, const char* key, bool array) {
    if (array ? !value.is_array() : !value.is_object()) {
        throw std::invalid_argument(std::string(key) +
                                    (array ? ": нужен массив" : ": нужен объект"));
    }
    return value;
}

CommandScript read_script(const nlohmann::json& value) {
    expect(value, "commands", false);
    CommandScript script;
    script.polls = value.value("polls", 0);
    script.never = value.value("never", false);
    script.result = value.value("result", nlohmann::json());
    // An explicit null counts as no error; stored, it would fill the optional and look like a
    // failure.
    if (value.contains("error") && !value["error"].is_null()) script.error = value["error"];
    script.omit_id = value.value("omitId", false);
    if (value.contains("then")) {
        // Follow-up scripts are read by the same rules, so a chain may nest as deep as the JSON
        // does.
        for (const auto& [name, next] : expect(value["then"], "then", false).items()) {
            script.then.push_back({name, read_script(next)});
        }
    }
    return script;
}

}  // namespace

// Keys come in the JSON object's sorted order, not as written, and take effect as they are
// reached: with "botLinks" and an unknown "zoo", the links are already added when the throw comes.
void load_server_scenario(FakeProgramServer& server, const nlohmann::json& scenario) {
    for (const auto& [key, value] : scenario.items()) {
        if (key == "overview") {
            server.set_overview(value);
        } else if (key == "botLinks") {
            for (const auto& link : expect(value, "botLinks", true)) server.add_bot_link(link);
        } else if (key == "botLink") {
            server.set_bot_link_answer(expect(value, "botLink", false));
        } else if (key == "teamOwner") {
            expect(value, "teamOwner", false);
            server.set_team_owner(value.value("name", "seller"),
                                  value.value("accountId", std::uint64_t{1000001}));
        } else if (key == "invites") {
            for (const auto& invite : expect(value, "invites", true)) {
                server.add_invite(invite.value("code", ""), invite.value("name", ""));
            }
        } else if (key == "ipReport") {
            server.set_ip_report(value);
        } else if (key == "heldLots") {
            server.set_held_lots(expect(value, "heldLots", true));
        } else if (key == "commands") {
            for (const auto& [name, script] : expect(value, "commands", false).items()) {
                server.script_command(name, read_script(script));
            }
        } else if (key == "ledgerConflicts") {
            server.sheets().refuse_ledger_saves(value.get<std::size_t>());
        } else if (key == "ledgerHoldMs") {
            server.sheets().hold_ledger_saves(std::chrono::milliseconds(value.get<std::int64_t>()));
        } else if (key == "skins") {
            server.skins().load_scenario(value);
        } else if (key == "changes") {
            for (const auto& change : expect(value, "changes", true)) server.push_change(change);
        } else {
            throw std::invalid_argument("неизвестный ключ сценария: " + key);
        }
    }
}

}  // namespace zl::fakes
