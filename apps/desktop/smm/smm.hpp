#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/smm/commands.hpp"
#include "suppliers/panel.hpp"

namespace zl::app {

class AppContext;

// The credential entry the panel key is kept in, and what it holds: {"apiKey": key}.
inline constexpr std::string_view smm_secrets_entry = "smm-secrets";
std::string smm_secrets_text(std::string_view key);
// The key of an entry's text; none unless it is that object with a non-empty "apiKey".
std::optional<std::string> smm_secrets_key(std::string_view text);

// The last catalogue the panel gave, kept for half an hour. The lock guards the slot only:
// it is never held while the store or the panel is asked.
class PanelCatalogCache {
  public:
    static constexpr std::chrono::seconds max_age{1800};
    // A copy of the list when it was fetched less than max_age before `now`.
    std::optional<std::vector<suppliers::PanelService>> fresh_copy(
        core::Clock::SteadyTime now) const;
    void store(core::Clock::SteadyTime fetched, std::vector<suppliers::PanelService> list);
    void clear();

  private:
    struct Slot {
        core::Clock::SteadyTime fetched;
        std::vector<suppliers::PanelService> list;
    };
    mutable std::mutex mutex_;
    std::optional<Slot> slot_;
};

// Where the panel's API lives and the catalogue cache; made at the first use.
class SmmState {
  public:
    static constexpr std::string_view state_name = "SmmState";
    // `ca_file` replaces the system's trust store when set.
    SmmState(std::string api_address, std::string ca_file);

    const std::string& api_address() const { return api_address_; }
    const std::string& ca_file() const { return ca_file_; }
    PanelCatalogCache& catalog() { return catalog_; }

  private:
    std::string api_address_;
    std::string ca_file_;
    PanelCatalogCache catalog_;
};

// The state, made from ZUVELO_SMM_URL and ZUVELO_CA_FILE at the first use.
std::shared_ptr<SmmState> smm_state(AppContext& app);
// Empties the catalogue cache, so the next smm_services asks the panel with the new key.
void clear_panel_catalog(AppContext& app);

// `smm_services`: the cached catalogue, else the panel's with the stored key.
Task<core::Result<PanelCatalogue>> smm_services(AppContext& app, bool fresh);
// `smm_key_save`: owner check, key form, the panel's balance, the stored entry, the cache
// emptied, the upload; answers the balance the panel gave.
Task<core::Result<suppliers::PanelBalance>> smm_key_save(AppContext& app, std::string pasted);
// `smm_key_forget`: owner check, the entry deleted, the cache emptied, the empty state
// uploaded, then the server's "smm.status".
Task<CommandResult> smm_key_forget(AppContext& app);
// `smm_open`: the panel's API page for "api", its home page for anything else.
std::string smm_page_url(std::string_view page);
core::Result<void> smm_open(AppContext& app, std::string_view page);

// smm_services, smm_key_save, smm_key_forget and smm_open; the SMM commands the server
// carries out are rows of the remote command table.
void register_smm_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
