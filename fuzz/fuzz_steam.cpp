// What comes from Steam or names it: pasted profile links, the profile XML, inventory
// pages and the head of an item picture's answer. The input is tried as each.
#include <openssl/evp.h>

#include <string>
#include <variant>

#include "core/json_value.hpp"
#include "core/text.hpp"
#include "desktop/steam/trade.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "steam/client.hpp"
#include "steam/profile_link.hpp"
#include "steam/valuation.hpp"
#include "zuvelo/borrow.hpp"

namespace {

using namespace zl;

// A profile the program links to reads back as the same profile.
void link(std::string_view pasted) {
    const auto ref = steam::parse_profile_link(pasted);
    if (!ref) {
        ZL_FUZZ_CHECK(!ref.error().text.empty(), "a refused link says why");
        return;
    }
    if (const auto* id = std::get_if<std::uint64_t>(&ref.value())) {
        ZL_FUZZ_CHECK(*id > steam::steam_id64_base, "a SteamID64 lies above the base");
    } else {
        ZL_FUZZ_CHECK(steam::check_custom_name(std::get<steam::CustomName>(ref.value()).name),
                      "a custom name is a valid one");
    }
    const std::string page = steam::profile_page_url(steam::steam_community_url, ref.value());
    const auto again = steam::parse_profile_link(page);
    // "/profiles/" is looked for before "/id/", so the page of the custom name "profiles"
    // (in any case) is no link; every other page reads back.
    const auto* name = std::get_if<steam::CustomName>(&ref.value());
    if (name && core::to_lower(name->name) == "profiles") {
        ZL_FUZZ_CHECK(!again, "the page of the custom name profiles is no link");
        return;
    }
    ZL_FUZZ_CHECK(again && again.value() == ref.value(), "a profile page reads back");
}

void profile(std::string_view xml) {
    if (const auto id = steam::read_profile_steam_id(xml)) {
        ZL_FUZZ_CHECK(*id > steam::steam_id64_base, "a profile's id lies above the base");
    }
    const auto read = steam::read_profile_answer(steam::CustomName{"seller"}, xml);
    if (!read) return;
    ZL_FUZZ_CHECK(read.value().avatar.empty() || read.value().avatar.starts_with("https://"),
                  "an avatar is https");
    // The answer's text reaches here decoded to UTF-8; what is read from it goes to the
    // interface as JSON.
    if (!core::is_valid_utf8(xml)) return;
    const auto value = steam::inventory_value(read.value(), 0, {}, nlohmann::json::array());
    ZL_FUZZ_CHECK(core::parse_json_strict(core::write_record_compact(value)).ok(),
                  "a profile is written as JSON");
}

void inventory(std::string_view page) {
    steam::SkinTally tally;
    const auto next = steam::read_inventory_page(page, tally);
    if (!next) {
        ZL_FUZZ_CHECK(!next.error().text.empty(), "a refused page says why");
        return;
    }
    const std::size_t items = tally.item_count();
    const steam::SkinGroups groups = std::move(tally).finish();
    std::uint64_t grouped = 0;
    for (const auto& [name, group] : groups.groups) {
        ZL_FUZZ_CHECK(group.tradable <= group.count, "tradable items are items of the group");
        grouped += group.count;
    }
    ZL_FUZZ_CHECK(grouped <= items && groups.unsellable <= grouped, "groups count items");
    const auto listed = steam::list_marketable_groups(groups);
    ZL_FUZZ_CHECK(core::parse_json_strict(core::dump_json_compact(listed)).ok(),
                  "the groups are written as JSON");
}

// An image answer's type and bytes become a data URL whose bytes decode back.
void image(std::string_view head, std::string_view bytes) {
    (void)app::check_item_image_address(head);
    const std::string type = market::image_type_of(head);
    const std::string url = app::image_data_url(type, bytes);
    const std::string prefix = "data:" + type + ";base64,";
    ZL_FUZZ_CHECK(url.starts_with(prefix), "a data URL names its type");
    const std::string encoded = url.substr(prefix.size());
    ZL_FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4, "Base64 without line breaks");
    std::string decoded(encoded.size() / 4 * 3 + 1, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(encoded.data()),
                                       static_cast<int>(encoded.size()));
    ZL_FUZZ_CHECK(length >= 0, "the data URL decodes");
    // The decoder counts the padding as zero bytes.
    decoded.resize(static_cast<std::size_t>(length) - (3 - bytes.size() % 3) % 3);
    ZL_FUZZ_CHECK(decoded == bytes, "a picture's bytes come back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    link(text);
    profile(text);
    inventory(text);
    const auto parts = fuzz::split_parts(text, 2);
    image(parts[0], parts[1]);
    return 0;
}
