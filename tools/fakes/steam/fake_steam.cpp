/*
 * Serves Steam profiles, inventory pages and pictures from answers kept in memory. Tests fill the
 * maps through the setters, or through load_scenario(), which calls those same setters; the route
 * handlers then look answers up by request path, or by Steam id and cursor for inventories. One
 * mutex guards the four containers that setters and handlers share, and answers are copied out
 * while it is held. Inventories are rendered to finished responses when they are set, so serving a
 * page is only a lookup, while profile XML is built on request.
 */
#include "tools/fakes/steam/fake_steam.hpp"

#include <stdexcept>

#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {
namespace {

Response xml_answer(std::string xml) {
    return Response::text(200, std::move(xml), "text/xml; charset=utf-8");
}

// The CDATA sections let a name or avatar address hold characters such as & and < unescaped; the
// text must not contain "]]>", which ends a section.
std::string profile_xml(const FakeProfile& profile) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<profile>\n"
           "\t<steamID64>" +
           std::to_string(profile.steam_id) + "</steamID64>\n\t<steamID><![CDATA[" + profile.name +
           "]]></steamID>\n\t<avatarMedium><![CDATA[" + profile.avatar +
           "]]></avatarMedium>\n</profile>";
}

// The segment after `prefix` up to the next "/".
std::string segment_after(std::string_view path, std::string_view prefix) {
    // The path must start with the prefix, which is cut by length without being compared.
    // "/id/gabe/" with "/id/" gives "gabe"; without a further "/" the whole rest is returned.
    const auto rest = path.substr(prefix.size());
    return std::string(rest.substr(0, rest.find('/')));
}

// A missing key reads as an empty string, but a key holding anything other than a string, null
// included, throws.
std::string read_text(const nlohmann::json& object, const char* key) {
    return object.contains(key) ? object.at(key).get<std::string>() : std::string();
}

// Bytes from hexadecimal digits, two a byte (a scenario carries pictures this way).
std::string from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) throw std::invalid_argument("нечётное число шестнадцатеричных цифр");
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        // Each pair is parsed in base 16 and narrowed to one byte: "89" becomes 137, stored as the
        // byte 0x89. stoi throws when a pair does not begin with a number.
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

// Asset ids count up from first_asset, one per item in order, so the caller decides where a page
// continues. Each item yields an asset and a description, tied together by the same classid and
// instanceid.
nlohmann::json inventory_page_json(const std::vector<FakeSkin>& items, std::uint64_t first_asset,
                                   bool more) {
    nlohmann::json assets = nlohmann::json::array();
    nlohmann::json descriptions = nlohmann::json::array();
    std::uint64_t asset = first_asset;
    for (std::size_t i = 0; i < items.size(); ++i, ++asset) {
        const FakeSkin& item = items[i];
        // A made-up classid follows the asset id and so differs from item to item: asset
        // 30000000001 gets 35000000001. Items given the same classid keep it, and each still gets
        // its own description.
        const std::string classid =
            item.classid.empty() ? std::to_string(5000000000ull + asset) : item.classid;
        assets.push_back({{"appid", 730},
                          {"contextid", "2"},
                          {"assetid", std::to_string(asset)},
                          {"classid", classid},
                          {"instanceid", item.instanceid},
                          {"amount", "1"}});
        descriptions.push_back({{"appid", 730},
                                {"classid", classid},
                                {"instanceid", item.instanceid},
                                {"icon_url", "small-" + item.icon},
                                {"icon_url_large", item.icon},
                                {"name", item.name},
                                {"market_name", item.market_name},
                                {"market_hash_name", item.market_hash_name},
                                {"tradable", item.tradable ? 1 : 0},
                                {"marketable", item.marketable ? 1 : 0},
                                {"commodity", 0}});
    }
    nlohmann::json page = {{"assets", assets},
                           {"descriptions", descriptions},
                           {"total_inventory_count", items.size()},
                           {"success", 1},
                           {"rwgrsn", -2}};
    // The loop left asset one past the last item, hence the minus one: two items from 30000000001
    // end with asset at 30000000003 and last_assetid 30000000002. A last page carries neither
    // field, which is how a client knows to stop.
    if (more) {
        page["more_items"] = 1;
        page["last_assetid"] = std::to_string(asset - 1);
    }
    return page;
}

FakeSteam::FakeSteam()
    : http_(ServerOptions{true,
                          {std::string(community_host), std::string(image_hosts[0]),
                           std::string(image_hosts[1]), std::string(image_hosts[2])}}) {
    // Both profile routes share one handler, which tells them apart by the path prefix.
    http_.route("GET", "/profiles/*", [this](const Request& r) { return profile(r); });
    http_.route("GET", "/id/*", [this](const Request& r) { return profile(r); });
    http_.route("GET", "/inventory/*", [this](const Request& r) { return inventory(r); });
    http_.route("GET", "/economy/image/*", [this](const Request& r) {
        std::lock_guard lock(mutex_);
        // Pictures are matched by their full path; a path nobody set still gets a valid picture
        // with status 200.
        if (const auto found = images_.find(r.path); found != images_.end()) return found->second;
        return Response::text(200, png_bytes(), "image/png");
    });
}

// Its handlers read the members below the server.
FakeSteam::~FakeSteam() {
    // Members are destroyed in reverse order, so the mutex and the maps would be gone before
    // http_; the server has to be stopped while they still exist.
    http_.stop();
}

std::vector<std::string> FakeSteam::connect_to() const {
    // Follows curl's connect-to format: a connection meant for port 443 of a Steam host goes to
    // this server's loopback port, while the client keeps using the real host name.
    const std::string to = ":443:127.0.0.1:" + std::to_string(port());
    std::vector<std::string> entries = {std::string(community_host) + to};
    for (const auto host : image_hosts) entries.push_back(std::string(host) + to);
    return entries;
}

std::string FakeSteam::connect_to_text() const {
    std::string text;
    for (const auto& entry : connect_to()) text += (text.empty() ? "" : ",") + entry;
    return text;
}

// Profiles are only appended and the lookup takes the first match, so a second profile with the
// same id or custom name does not replace the first.
void FakeSteam::add_profile(FakeProfile profile) {
    std::lock_guard lock(mutex_);
    profiles_.push_back(std::move(profile));
}

// The path must equal the request's path exactly, closing "/" included. This answer wins over any
// profile added for the same address.
void FakeSteam::set_profile_answer(std::string path, Response answer) {
    std::lock_guard lock(mutex_);
    profile_answers_[std::move(path)] = std::move(answer);
}

// Replaces all pages of this Steam id, including those from set_inventory_page(). per_page must be
// at least 1 for the loop to advance. Five items at two a page give three pages: cursor "" holds
// assets 30000000001 and 30000000002, cursor "30000000002" the next two, and cursor "30000000004"
// the fifth, without more_items.
void FakeSteam::set_inventory(std::uint64_t steam_id, const std::vector<FakeSkin>& items,
                              std::size_t per_page) {
    std::map<std::string, Response> pages;
    std::string cursor;
    std::uint64_t first = 30000000001ull;
    std::size_t start = 0;
    // The body runs once even for no items, so an empty inventory is a successful empty page under
    // cursor "" and not the 404 of an unknown owner.
    do {
        const std::size_t end = std::min(items.size(), start + per_page);
        const std::vector<FakeSkin> slice(items.begin() + static_cast<std::ptrdiff_t>(start),
                                          items.begin() + static_cast<std::ptrdiff_t>(end));
        const bool more = end < items.size();
        const auto page = inventory_page_json(slice, first, more);
        pages[cursor] = Response::text(200, page.dump(), "application/json; charset=utf-8");
        // The cursor for the next page is read back from the page just built, so the stored key
        // cannot differ from the last_assetid the client will send.
        if (more) cursor = page["last_assetid"].get<std::string>();
        first += slice.size();
        start = end;
    } while (start < items.size());
    // The pages are built before locking and swapped in whole, so a request sees either the old
    // inventory or the new one.
    std::lock_guard lock(mutex_);
    pages_[steam_id] = std::move(pages);
}

// Changes one page and keeps the others. To break a single page of a generated inventory, call
// this after set_inventory().
void FakeSteam::set_inventory_page(std::uint64_t steam_id, std::string cursor, Response answer) {
    std::lock_guard lock(mutex_);
    pages_[steam_id][std::move(cursor)] = std::move(answer);
}

void FakeSteam::set_image(std::string path, Response answer) {
    std::lock_guard lock(mutex_);
    images_[std::move(path)] = std::move(answer);
}

const std::string& FakeSteam::png_bytes() {
    // A 1x1 transparent PNG.
    static constexpr unsigned char bytes[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7a, 0x5e, 0xab, 0x3f,
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The length is passed because the data contains zero bytes, at which a plain C string would
    // end.
    static const std::string png(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return png;
}

// Reads the server's own log and none of the members under mutex_, so it takes no lock here.
std::vector<Request> FakeSteam::requests(std::string_view prefix) const {
    std::vector<Request> picked;
    for (auto& request : http_.log()) {
        if (request.path.starts_with(prefix)) picked.push_back(std::move(request));
    }
    return picked;
}

Response FakeSteam::profile(const Request& request) {
    std::lock_guard lock(mutex_);
    // Fixed answers come first, so a test can make a known profile fail or return odd content.
    if (const auto found = profile_answers_.find(request.path); found != profile_answers_.end()) {
        return found->second;
    }
    const bool by_id = request.path.starts_with("/profiles/");
    const std::string key = segment_after(request.path, by_id ? "/profiles/" : "/id/");
    for (const auto& profile : profiles_) {
        // Ids are compared as text, so the path must spell the number as to_string() does, without
        // leading zeros. Profiles without a custom name are skipped under /id/, or an empty
        // segment would match them.
        if (by_id ? std::to_string(profile.steam_id) == key
                  : (!profile.custom_name.empty() && profile.custom_name == key)) {
            return xml_answer(profile_xml(profile));
        }
    }
    // An unknown profile is still status 200; only the error document tells the client that
    // nothing was found.
    return xml_answer(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><response><error><![CDATA["
        "The specified profile could not be found.]]></error></response>");
}

// Only the Steam id and start_assetid choose the page; the other path segments and the count
// parameter have no effect. A missing start_assetid means cursor "", the first page.
Response FakeSteam::inventory(const Request& request) {
    const std::string id = segment_after(request.path, "/inventory/");
    const std::string cursor =
        form_field(decode_form(request.query), "start_assetid").value_or(std::string());
    std::lock_guard lock(mutex_);
    const auto owner = pages_.find(std::strtoull(id.c_str(), nullptr, 10));
    if (owner != pages_.end()) {
        if (const auto page = owner->second.find(cursor); page != owner->second.end()) {
            return page->second;
        }
    }
    return Response::text(404, "null", "application/json; charset=utf-8");
}

// Entries take effect as they are read, so a scenario that throws midway leaves the earlier ones
// in place. Loading again adds profiles to the existing ones but replaces inventories and images
// with the same id or path. A known key whose value is not an array ends in the same exception as
// an unknown key.
void FakeSteam::load_scenario(const nlohmann::json& scenario) {
    for (const auto& [key, value] : scenario.items()) {
        if (key == "profiles" && value.is_array()) {
            for (const auto& p : value) {
                // The values are positional and must follow the field order of FakeProfile. The
                // Steam id is written as a JSON string; a number throws.
                add_profile({std::stoull(p.at("steamId").get<std::string>()),
                             read_text(p, "customName"), read_text(p, "name"),
                             read_text(p, "avatar")});
            }
        } else if (key == "inventories" && value.is_array()) {
            for (const auto& inventory : value) {
                std::vector<FakeSkin> items;
                for (const auto& i : inventory.at("items")) {
                    FakeSkin skin;
                    skin.market_hash_name = read_text(i, "marketHashName");
                    skin.name = read_text(i, "name");
                    skin.market_name = read_text(i, "marketName");
                    // Read only when present, so that a skin without an icon keeps the default of
                    // FakeSkin instead of an empty string.
                    if (i.contains("icon")) skin.icon = read_text(i, "icon");
                    skin.tradable = i.value("tradable", true);
                    skin.marketable = i.value("marketable", true);
                    items.push_back(std::move(skin));
                }
                set_inventory(std::stoull(inventory.at("steamId").get<std::string>()), items,
                              inventory.value("perPage", std::size_t{1000}));
            }
        } else if (key == "images" && value.is_array()) {
            for (const auto& image : value) {
                set_image(image.at("path").get<std::string>(),
                          Response::text(200, from_hex(image.at("hex").get<std::string>()),
                                         image.value("type", std::string("image/png"))));
            }
        } else {
            throw std::invalid_argument("неизвестный ключ сценария: " + key);
        }
    }
}

}  // namespace zl::fakes
