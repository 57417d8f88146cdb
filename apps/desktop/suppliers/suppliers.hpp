#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/journal/journal.hpp"

namespace zl::app {

class AppContext;

// Where the top-up and goods suppliers live, read once from the environment.
struct SupplierEndpoints {
    std::string topup;      // the top-up supplier's API and site
    std::string goods_api;  // the goods supplier's API base, "…/api/v1"
    std::string goods_bot;  // the goods supplier's bot page, where keys are handed out
    std::string ca_file;    // replaces the system's trust store when set
};

class SuppliersState {
  public:
    static constexpr std::string_view state_name = "SuppliersState";
    explicit SuppliersState(SupplierEndpoints endpoints) : endpoints_(std::move(endpoints)) {}
    const SupplierEndpoints& endpoints() const { return endpoints_; }

  private:
    const SupplierEndpoints endpoints_;
};

// The state, made from ZUVELO_TOPUP_URL, ZUVELO_GOODS_URL and ZUVELO_CA_FILE at the first use.
std::shared_ptr<SuppliersState> suppliers_state(AppContext& app);

// After a good check: the entry's new text stored, then uploaded. A failed store sends
// nothing; a failed upload keeps the new text and stays as a warning in `area`.
Task<core::Result<void>> store_supplier_secrets(AppContext& app, std::string_view entry,
                                                JournalArea area, std::string text);
// The forget commands: owner check, the entry deleted, its absence uploaded (a failure
// journalled as above), then the server's answer to `status_action`.
Task<CommandResult> forget_supplier_secrets(AppContext& app, std::string_view entry,
                                            JournalArea area, std::string status_action);

// A supplier's page in the default browser (the open commands, light): null, or the
// refusal of a link off the allow-list, or the opener's failure.
core::Result<void> open_supplier_page(AppContext& app, std::string_view url);

// The commands that connect, forget and open the suppliers; what the server does with
// them is rows of the remote command table.
void register_suppliers_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app
