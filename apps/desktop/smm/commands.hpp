#pragma once

#include <vector>

#include "desktop/bridge/command_table.hpp"
#include "suppliers/panel.hpp"

namespace zl::app {
// The panel's services as smm_services answers them.
using PanelCatalogue = std::vector<suppliers::PanelService>;
}  // namespace zl::app

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto smm_key_forget = task("smm_key_forget");
inline constexpr auto smm_key_save = task<suppliers::PanelBalance>("smm_key_save", {text("key")});
inline constexpr auto smm_open = light<void>("smm_open", {text("page")});
inline constexpr auto smm_services = task<PanelCatalogue>("smm_services", {boolean("fresh")});

inline constexpr auto smm_commands = folder(smm_key_forget, smm_key_save, smm_open, smm_services);

}  // namespace zl::app::decl
