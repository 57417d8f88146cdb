/*
 * Turns a profile link into grouped inventory items, and joins such groups with a price answer.
 * read_linked_inventory runs the Steam half in a fixed order: the link gives a profile reference,
 * the profile XML gives the SteamID64, and that id addresses the inventory pages. Every page folds
 * its items into one SkinTally, whose finish() yields the groups. The pricing half works on those
 * groups alone: list_marketable_groups makes the request entries and inventory_value merges the
 * answer back in. The coroutines fetch and chain, while plain functions read the bodies, and the
 * first failure ends the chain.
 */
#include "steam/valuation.hpp"

#include "core/http_types.hpp"
#include "steam/fetch.hpp"

namespace zl::steam {

core::Result<SteamProfile, SteamError> read_profile_answer(const ProfileRef& ref,
                                                           std::string_view xml) {
    SteamProfile profile;
    // The id in the XML wins even when the link carried one. The link's own id is the fallback,
    // and only a reference holding a number has it.
    if (const auto id = read_profile_steam_id(xml)) {
        profile.steam_id = *id;
    } else if (const auto* own = std::get_if<std::uint64_t>(&ref)) {
        profile.steam_id = *own;
    } else {
        return SteamError::rejected(std::string(unknown_profile_text));
    }
    profile.avatar = read_profile_xml(xml, "avatarMedium");
    // An avatar with another scheme is dropped, not treated as a failure, so the profile is still
    // returned.
    if (!profile.avatar.starts_with("https://")) profile.avatar.clear();
    profile.name = read_profile_xml(xml, "steamID");
    return profile;
}

core::Task<core::Result<SteamProfile, SteamError>> read_steam_profile(core::Runtime& runtime,
                                                                      SteamTransport transport,
                                                                      ProfileRef ref) {
    auto client = build_steam_client(transport);
    if (!client) co_return std::move(client).error();
    auto request = core::HttpRequest::get(profile_page_url(transport.community, ref) + "?xml=1");
    // The client is moved in because this task sends a single request; the inventory loop keeps
    // its client for the next page.
    auto xml = co_await fetch_steam_page(runtime, std::move(*client), std::move(request));
    if (!xml) co_return std::move(xml).error();
    co_return read_profile_answer(ref, *xml);
}

std::string inventory_page_url(std::string_view community, std::uint64_t steam_id,
                               std::string_view cursor) {
    std::vector<std::pair<std::string, std::string>> query = {
        {"l", "russian"}, {"count", std::to_string(inventory_page_size)}};
    // The first page is asked for without start_assetid. Later ones pass the last_assetid that
    // read_inventory_page returned for the page before.
    if (!cursor.empty()) query.emplace_back("start_assetid", std::string(cursor));
    return std::string(community) + "/inventory/" + std::to_string(steam_id) + "/730/2?" +
           core::encode_form(query);
}

core::Result<std::string, SteamError> read_inventory_page(std::string_view body, SkinTally& tally) {
    const auto page = parse_steam_json(body);
    if (page.is_discarded()) return SteamError::parse("инвентарь не JSON");
    // A body of just null is valid JSON, so it passes the check above and needs its own answer.
    if (page.is_null()) return SteamError::rejected(std::string(unavailable_inventory_text));
    // Checked before any asset is read, so a refused page adds nothing to the tally.
    if (!read_steam_flag(member(page, "success"))) {
        const std::string reason = read_steam_text(member(page, "Error"));
        return SteamError::rejected(reason.empty() ? "Steam не отдал инвентарь"
                                                   : "Steam не отдал инвентарь: " + reason);
    }
    // Assets are matched to their descriptions by class and instance id, so the index has to exist
    // before the loop over assets.
    DescriptionIndex descriptions = index_descriptions(page);
    if (const auto* assets = member(page, "assets"); assets && assets->is_array()) {
        for (const auto& asset : *assets) {
            // An asset that yields no item is passed over and does not enter the tally's item
            // count either.
            if (const auto* item = find_inventory_item(asset, descriptions)) tally.add(*item);
        }
    }
    // The caller stops on an empty cursor, so an empty last_assetid ends the reading just as an
    // unset more_items does.
    if (!read_steam_flag(member(page, "more_items"))) return std::string();
    return read_steam_text(member(page, "last_assetid"));
}

core::Task<core::Result<SkinTally, SteamError>> read_steam_inventory(core::Runtime& runtime,
                                                                     SteamTransport transport,
                                                                     std::uint64_t steam_id) {
    auto client = build_steam_client(transport);
    if (!client) co_return std::move(client).error();
    const std::string referer =
        transport.community + "/profiles/" + std::to_string(steam_id) + "/inventory/";
    SkinTally tally;
    std::string cursor;
    // Ten pages of 1000 bound the reading at 10000 requested items, even if the tenth page still
    // names a cursor. A failure on any page returns the error alone and drops what earlier pages
    // had added.
    for (std::size_t page = 0; page < inventory_page_limit; ++page) {
        auto request =
            core::HttpRequest::get(inventory_page_url(transport.community, steam_id, cursor));
        request.header("Referer", referer);
        auto body = co_await fetch_steam_page(runtime, *client, std::move(request));
        if (!body) co_return std::move(body).error();
        auto next = read_inventory_page(*body, tally);
        if (!next) co_return std::move(next).error();
        if (next->empty()) break;
        cursor = std::move(*next);
    }
    co_return tally;
}

void SkinTally::add(const InventoryItem& item) {
    // Counted before the hash check, so item_count() includes items without a hash although no
    // group holds them.
    ++items_;
    if (item.market_hash_name.empty()) return;
    auto found = groups_.groups.find(item.market_hash_name);
    if (found == groups_.groups.end()) {
        found = groups_.groups.emplace(item.market_hash_name, SkinGroup{}).first;
    }
    SkinGroup& group = found->second;
    // Title and icon are taken together from the same item. While the title stays empty, each
    // further item replaces the icon: an untitled item with "icon-0" followed by a titled one with
    // "icon-1" leaves "icon-1".
    if (group.title.empty()) {
        group.title = item.market_name.empty() ? item.name : item.market_name;
        group.icon = item.icon;
    }
    ++group.count;
    if (item.tradable) ++group.tradable;
    // Only ever set, so the order of the items does not matter to the flag.
    if (item.marketable) group.marketable = true;
}

// Moves the groups out, which leaves the tally spent; hence the call on an rvalue. Unsellable
// items are summed only here because a later item can still make a group marketable, and then none
// of its items count.
SkinGroups SkinTally::finish() && {
    groups_.unsellable = 0;
    for (const auto& [name, group] : groups_.groups) {
        if (!group.marketable) groups_.unsellable += group.count;
    }
    return std::move(groups_);
}

SkinGroups group_items(const std::vector<InventoryItem>& items) {
    SkinTally tally;
    for (const auto& item : items) tally.add(item);
    return std::move(tally).finish();
}

nlohmann::json list_marketable_groups(const SkinGroups& groups) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [name, group] : groups.groups) {
        // Skipped before the limit is tested, so unmarketable groups use up none of the 5000
        // places.
        if (!group.marketable) continue;
        if (entries.size() == priced_group_limit) break;
        entries.push_back({{"count", group.count}, {"name", name}});
    }
    return entries;
}

nlohmann::json empty_price_answer() {
    // Has the keys inventory_value looks up, so an inventory with nothing to price goes through
    // the same path as a priced one.
    return {{"items", nlohmann::json::array()},
            {"missing", nlohmann::json::array()},
            {"total", 0},
            {"updatedAt", 0}};
}

nlohmann::json enrich_priced_items(const nlohmann::json* value, const SkinGroups& groups) {
    nlohmann::json out = nlohmann::json::array();
    if (!value || !value->is_array()) return out;
    for (const auto& element : *value) {
        nlohmann::json copy = element;
        const auto* name = member(element, "name");
        if (name && name->is_string()) {
            const auto found = groups.groups.find(name->get_ref<const std::string&>());
            if (found != groups.groups.end()) {
                // Assignment overwrites members of the same name in the answer; others, such as
                // the price, stay. An element without a string name, or naming no known group, is
                // copied as it is.
                copy["title"] = found->second.title;
                copy["icon"] = found->second.icon;
                copy["tradable"] = found->second.tradable;
            }
        }
        out.push_back(std::move(copy));
    }
    return out;
}

InventoryValue inventory_value(const SteamProfile& profile, std::size_t item_count,
                               const SkinGroups& groups, const nlohmann::json& answer) {
    const auto passed = [&answer](std::string_view key) {
        const auto* value = member(answer, key);
        return value ? *value : nlohmann::json(nullptr);
    };
    // The values are matched to the members of InventoryValue by position. Several are strings or
    // JSON values, so a reordering there would compile and put them under the wrong keys.
    return {profile.avatar,
            item_count,
            enrich_priced_items(member(answer, "items"), groups),
            enrich_priced_items(member(answer, "missing"), groups),
            profile.name,
            std::to_string(profile.steam_id),
            passed("total"),
            groups.unsellable,
            passed("updatedAt")};
}

core::Task<core::Result<LinkedInventory, SteamError>> read_linked_inventory(
    core::Runtime& runtime, SteamTransport transport, std::string link) {
    // The link and transport are taken by value, so they live in the coroutine across its
    // suspensions; the runtime is a reference and must outlive the task.
    auto ref = parse_profile_link(link);
    if (!ref) co_return std::move(ref).error();
    auto profile = co_await read_steam_profile(runtime, transport, std::move(*ref));
    if (!profile) co_return std::move(profile).error();
    auto tally = co_await read_steam_inventory(runtime, std::move(transport), profile->steam_id);
    if (!tally) co_return std::move(tally).error();
    // Read before finish() consumes the tally.
    const std::size_t count = tally->item_count();
    co_return LinkedInventory{std::move(*profile), count, std::move(*tally).finish()};
}

}  // namespace zl::steam
