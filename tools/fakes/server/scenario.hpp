#pragma once

#include <nlohmann/json.hpp>

#include "tools/fakes/server/fake_server.hpp"

namespace zl::fakes {

// Loads a test's data into the fake server through its setters. Keys, each optional:
//   "overview"     the cloud overview
//   "botLinks"     linked Telegram accounts, added to the list
//   "botLink"      what creating a link answers: {url, expiresAt}
//   "teamOwner"    {name, accountId}
//   "invites"      [{code, name}] accepted without team_invite
//   "ipReport"     what /api/v1/ip answers
//   "heldLots"     what "lots.held" answers
//   "commands"     {name: {polls, never, result, error, omitId, then}} remote command
//                  scripts; "then" holds scripts that take over once this command starts
//   "changes"      answers queued on the change feed
//   "ledgerConflicts"  how many ledger saves are refused as "conflict" first
//   "ledgerHoldMs"     how long each ledger save waits for its answer
// Throws std::invalid_argument on an unknown key or a value of the wrong kind.
void load_server_scenario(FakeProgramServer& server, const nlohmann::json& scenario);

}  // namespace zl::fakes
