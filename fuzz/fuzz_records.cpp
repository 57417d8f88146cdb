// Every stored record, through its reader, its writer and its reader again: the session
// and the banned keys (credential entries), the roster, "owner.json", "cloud.json", the
// notices, the window states, the remembered sections, the lots cache, the catalogue, the
// finance cache, the stored proxy, the upload history, the resale marks and the
// translator's daily count. What the program wrote it
// must read back, and writing that again gives the same text.
#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "accounts/history.hpp"
#include "core/data_files.hpp"
#include "core/secret_store.hpp"
#include "core/text.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/cloud/sync_loop.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/account_switch.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/roster.hpp"
#include "desktop/shell/window_state.hpp"
#include "desktop/startup/setup.hpp"
#include "egress/service.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "translator/quota.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/finance_cache.hpp"
#include "zuvelo/lots_records.hpp"
#include "zuvelo/resale.hpp"

namespace {

using namespace zl;

template <class T>
std::optional<T> value_of(core::Result<T> result) {
    if (!result.ok()) return std::nullopt;
    return std::move(result).value();
}
template <class T>
std::optional<T> value_of(core::JsonResult<T> result) {
    if (!result.ok()) return std::nullopt;
    return std::move(result).value();
}
template <class T>
std::optional<T> value_of(std::optional<T> result) {
    return result;
}

// read, write, read, write: the second read succeeds and the two texts are the same.
template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write, const char* what) {
    auto first = value_of(read(text));
    if (!first) return;
    const std::string written = write(*first);
    auto second = value_of(read(written));
    ZL_FUZZ_CHECK(second.has_value(), what);
    ZL_FUZZ_CHECK(write(*second) == written, what);
}

void owner_file(std::string_view text) {
    const auto folder = fuzz::fresh_folder("owner");
    std::ofstream(folder / "owner.json", std::ios::binary) << text;
    const auto id = app::read_owner_file(folder);
    if (!id) return;
    ZL_FUZZ_CHECK(app::write_owner_file(folder, *id).ok(), "owner.json is written");
    ZL_FUZZ_CHECK(app::read_owner_file(folder) == id, "owner.json reads back");
}

void banned_keys(std::string_view text) {
    // Entries are written as UTF-8 only; other bytes read as a store error, which the
    // caller reports rather than taking the list as empty.
    if (!core::is_valid_utf8(text)) return;
    core::MemorySecretStore store;
    (void)store.write(app::banned_keys_entry, text);
    auto keys = app::load_banned_keys(store);
    ZL_FUZZ_CHECK(keys.ok(), "an unreadable list counts as empty");
    ZL_FUZZ_CHECK(app::remember_banned_key(store, "fuzzkey").ok(), "a key is remembered");
    auto again = app::load_banned_keys(store);
    ZL_FUZZ_CHECK(again.ok() && std::find(again.value().begin(), again.value().end(), "fuzzkey") !=
                                    again.value().end(),
                  "a remembered key is listed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    round_trip(text, app::parse_stored_session, app::serialize_stored_session, "session");
    round_trip(text, app::parse_roster_json, app::write_roster_json, "roster");
    round_trip(text, app::parse_cloud_file, app::serialize_cloud_file, "cloud.json");
    round_trip(
        text, app::parse_notices,
        [](const std::vector<app::Notice>& notices) {
            return app::serialize_notices({notices.begin(), notices.end()});
        },
        "notices");
    round_trip(text, app::parse_window_states, app::format_window_states, "window states");
    round_trip(text, market::read_known_sections, market::serialize_known_sections,
               "remembered sections");
    round_trip(
        text, app::parse_known_sections_file,
        [](const std::set<std::uint64_t>& known) {
            return market::serialize_known_sections(known);
        },
        "remembered sections at start");
    round_trip(text, market::read_lots_cache_text, market::serialize_lots_cache, "lots cache");
    round_trip(text, market::read_stored_catalog, market::serialize_stored_catalog, "catalogue");
    round_trip(text, market::read_finance_cache, market::write_finance_cache, "finance cache");
    round_trip(text, egress::read_stored_proxy, egress::write_stored_proxy, "stored proxy");
    round_trip(text, accounts::read_import_history, accounts::write_import_history,
               "upload history");
    round_trip(text, market::parse_resale_marks, market::write_resale_marks, "resale marks");
    round_trip(text, translator::read_usage, translator::write_usage, "translator usage");
    owner_file(text);
    banned_keys(text);
    return 0;
}
