#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "suppliers/rental.hpp"

namespace zl::app {

class AppContext;

// The credential entry the supplier key is kept in, and what it holds: {"api_key": key}.
inline constexpr std::string_view rent_secrets_entry = "rent-secrets";
std::string rent_secrets_text(std::string_view key);

// Where the rental supplier lives, and the one HTTP client every key check goes through,
// built at the first check and kept (with its connections) until the program ends.
class RentState {
  public:
    static constexpr std::string_view state_name = "RentState";
    // `address` is the part before "/api/v1"; `ca_file` replaces the system's trust store
    // when set.
    RentState(std::string address, std::string ca_file);

    const std::string& address() const { return address_; }
    // The shared client; "internal" with the library's text when it cannot be built (the
    // next call tries again).
    core::Result<core::HttpClient> supplier_client();

  private:
    std::string address_;
    std::string ca_file_;
    std::mutex mutex_;
    std::optional<core::HttpClient> client_;
};

// The state, made from ZUVELO_RENT_URL and ZUVELO_CA_FILE at the first use.
std::shared_ptr<RentState> rent_state(AppContext& app);

// `rent_key_save`: owner check, key form, the supplier's balance, the stored entry, its
// upload; answers the supplier's balance.
Task<core::Result<suppliers::RentBalance>> rent_key_save(AppContext& app, std::string pasted);
// `rent_key_forget`: owner check, the entry deleted, the empty state uploaded, then the
// server's "rent.status".
Task<CommandResult> rent_key_forget(AppContext& app);

// rent_key_save and rent_key_forget; the rental commands the server carries out are rows
// of the remote command table.
void register_rent_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
