/*
 * Joins the command declarations of the separate folders into one table at compile time and finds
 * a command in it by name. A second array holds the table's positions sorted by name, so lookups
 * search that one while the table keeps its declaration order. Static assertions over both stop
 * the build when names collide, the number of light commands changes or an argument bound breaks
 * the rules. Everything is constant data, so lookups share no mutable state.
 */
#include "desktop/startup/commands.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "desktop/accounts/commands.hpp"
#include "desktop/chat/commands.hpp"
#include "desktop/cloud/commands.hpp"
#include "desktop/egress/commands.hpp"
#include "desktop/journal/commands.hpp"
#include "desktop/lots/commands.hpp"
#include "desktop/market/commands.hpp"
#include "desktop/money/commands.hpp"
#include "desktop/rent/commands.hpp"
#include "desktop/session/commands.hpp"
#include "desktop/settings/commands.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/smm/commands.hpp"
#include "desktop/steam/commands.hpp"
#include "desktop/suppliers/commands.hpp"
#include "desktop/telegram/commands.hpp"
#include "desktop/updates/commands.hpp"

namespace zl::app {

namespace {

// The result's size is the sum of the list sizes, and `at` runs on from one list to the next:
// lists of 2 and 3 fill positions 0 to 1 and 2 to 4 of an array of 5.
template <std::size_t... N>
constexpr auto join(const std::array<CommandSpec, N>&... lists) {
    std::array<CommandSpec, (N + ...)> all{};
    std::size_t at = 0;
    const auto append = [&](const auto& list) {
        for (std::size_t i = 0; i < list.size(); ++i) all[at++] = list[i];
    };
    (append(lists), ...);
    return all;
}

constexpr auto kCommands =
    join(decl::shell_commands, decl::cloud_commands, decl::updates_commands, decl::journal_commands,
         decl::session_commands, decl::settings_commands, decl::egress_commands,
         decl::lots_commands, decl::money_commands, decl::market_commands, decl::chat_commands,
         decl::rent_commands, decl::telegram_commands, decl::smm_commands, decl::steam_commands,
         decl::suppliers_commands, decl::accounts_commands);

// Shorter names first, then bytes, so a lookup never compares names of another length.
constexpr bool name_less(std::string_view a, std::string_view b) {
    // By this order "zz" comes before "aaa". The sort and the lookup must both use it, or the
    // binary search would miss names that exist.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

constexpr auto make_index() {
    std::array<std::uint16_t, kCommands.size()> index{};
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = static_cast<std::uint16_t>(i);
    std::sort(index.begin(), index.end(), [](std::uint16_t a, std::uint16_t b) {
        return name_less(kCommands[a].name, kCommands[b].name);
    });
    return index;
}

constexpr auto kByName = make_index();

// Sorting puts equal names side by side, so comparing neighbours is enough to find a duplicate.
constexpr bool names_unique() {
    for (std::size_t i = 1; i < kByName.size(); ++i) {
        if (kCommands[kByName[i - 1]].name == kCommands[kByName[i]].name) return false;
    }
    return true;
}

constexpr std::size_t count_light() {
    std::size_t n = 0;
    for (const auto& spec : kCommands) n += spec.light() ? 1 : 0;
    return n;
}

// An order's id is bounded alike wherever a command takes one, and a bound names its
// refusal and holds a text.
template <std::size_t N>
constexpr bool bounds_hold(const std::array<CommandSpec, N>& list) {
    for (std::size_t c = 0; c < N; ++c) {
        for (std::size_t a = 0; a < list[c].arg_slots.size(); ++a) {
            const ArgSpec& arg = list[c].arg_slots[a];
            // An order's id given as text must declare exactly 64; leaving the bound at 0 fails as
            // well. For other arguments 0 means no bound is declared, and the next check passes
            // them.
            if (arg.key == "orderId" && arg.type == ArgType::Text && arg.max_chars != 64) {
                return false;
            }
            if (arg.max_chars != 0 && (arg.type != ArgType::Text || arg.too_long.empty())) {
                return false;
            }
        }
    }
    return true;
}

static_assert(names_unique(), "two commands share a name");
// The expected number is written by hand in the header, so adding or removing a light command
// means changing it there too.
static_assert(count_light() == light_command_count, "a command runs light or as a task by mistake");
static_assert(bounds_hold(kCommands), "an order's id or a text bound is declared apart");
// The lookup's positions are 16-bit.
static_assert(kCommands.size() < 65536);

}  // namespace

std::span<const CommandSpec> command_specs() {
    return kCommands;
}

const CommandSpec* find_command_spec(std::string_view name) {
    auto it = std::lower_bound(
        kByName.begin(), kByName.end(), name,
        [](std::uint16_t i, std::string_view n) { return name_less(kCommands[i].name, n); });
    // lower_bound gives the first name not less than the one sought, which for an unknown name is
    // its successor or the end, so equality is checked here. The pointer returned leads into
    // static data and never expires.
    if (it == kByName.end() || kCommands[*it].name != name) return nullptr;
    return &kCommands[*it];
}

}  // namespace zl::app
