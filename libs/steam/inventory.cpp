/*
 * Reads Steam's inventory JSON and joins each asset to the description holding its names, icon and
 * flags. Text becomes a DOM in parse_steam_json, index_descriptions maps the page's descriptions
 * by their two ids, and find_inventory_item looks an asset up there, filling the entry's item on
 * first use. The index keeps pointers into the page, so the page must outlive it and stay
 * unchanged meanwhile. A lookup can write to the index, so threads sharing one need their own
 * locking.
 */
#include "steam/inventory.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "core/float_format.hpp"

namespace zl::steam {

namespace {

// A number written whole but past 64 bits reaches the DOM only as a double, as a number
// written with a fraction or an exponent does; the flag rule tells them apart by the written
// form, so such a number keeps its digits, as a binary value no JSON text can make.
constexpr std::uint8_t whole_digits_subtype = 0x57;

bool written_whole(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Builds the DOM as the library's parser does, except for number_float. sax_parse is a template
// over the handler type, so it reaches this version although the base method is not virtual.
class SteamDom : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  public:
    // With false the base records a parse error for is_errored instead of throwing.
    explicit SteamDom(nlohmann::json& root) : json_sax_dom_parser(root, false) {}

    // 18446744073709551616 comes here as digits only and is kept as binary; 1.0, 1e3 and
    // -9223372036854775809 each hold another character and stay doubles.
    bool number_float(double value, const std::string& text) {
        if (!written_whole(text)) return json_sax_dom_parser::number_float(value, text);
        binary_t digits(std::vector<std::uint8_t>(text.begin(), text.end()), whole_digits_subtype);
        return binary(digits);
    }
};

const nlohmann::json::binary_t* whole_digits(const nlohmann::json& value) {
    if (!value.is_binary()) return nullptr;
    const auto& digits = value.get_binary();
    if (!digits.has_subtype() || digits.subtype() != whole_digits_subtype) return nullptr;
    return &digits;
}

}  // namespace

nlohmann::json parse_steam_json(std::string_view text) {
    nlohmann::json root;
    SteamDom dom(root);
    if (!nlohmann::json::sax_parse(text, &dom) || dom.is_errored()) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return root;
}

// The result points into the object and is not a copy. A member holding JSON null gives a non-null
// pointer, which the readers below turn into empty text or false.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string read_steam_text(const nlohmann::json* value) {
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    // Must come before is_number, which is true for floats as well and would send them to dump.
    if (value->is_number_float()) return core::format_f64(value->get<double>());
    if (value->is_number()) return value->dump();
    if (const auto* digits = whole_digits(*value)) {
        // Written as the writer writes the double it stands for.
        double number = 0.0;
        const char* begin = reinterpret_cast<const char*>(digits->data());
        std::from_chars(begin, begin + digits->size(), number);
        return core::format_f64(number);
    }
    return {};
}

bool read_steam_flag(const nlohmann::json* value) {
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    // Unsigned is tested first because is_number_integer holds for it too, and a value above the
    // signed range would turn negative when read as int64_t.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() > 0;
    if (value->is_number_integer()) return value->get<std::int64_t>() > 0;
    // A fraction or an exponent is never a whole number, whatever its value; a whole number
    // past 64 bits is above 0 (a negative one stays a float).
    if (whole_digits(*value)) return true;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        return text == "1" || text == "true";
    }
    return false;
}

std::string DescriptionIndex::key(std::string_view classid, std::string_view instanceid) {
    // Classid "12" with instanceid "3" gives "2\n123", while "1" with "23" gives "1\n123"; without
    // the length both would hold the same digits.
    std::string joined = std::to_string(classid.size());
    joined += '\n';
    joined += classid;
    joined += instanceid;
    return joined;
}

// A description lacking both ids is stored under the key "0\n", where an asset lacking both finds
// it.
DescriptionIndex index_descriptions(const nlohmann::json& page) {
    DescriptionIndex index;
    const auto* descriptions = member(page, "descriptions");
    if (!descriptions || !descriptions->is_array()) return index;
    index.entries.reserve(descriptions->size());
    for (const auto& description : *descriptions) {
        index.entries.insert_or_assign(
            DescriptionIndex::key(read_steam_text(member(description, "classid")),
                                  read_steam_text(member(description, "instanceid"))),
            DescriptionIndex::Entry{&description, std::nullopt});
    }
    return index;
}

namespace {

InventoryItem read_description(const nlohmann::json& description) {
    InventoryItem item;
    item.name = read_steam_text(member(description, "name"));
    item.market_name = read_steam_text(member(description, "market_name"));
    item.market_hash_name = read_steam_text(member(description, "market_hash_name"));
    std::string icon = read_steam_text(member(description, "icon_url_large"));
    // An empty large icon counts as missing. With neither icon the field stays empty, so no
    // address without a picture is built.
    if (icon.empty()) icon = read_steam_text(member(description, "icon_url"));
    if (!icon.empty()) {
        item.icon = std::string(steam_image_url) + "/economy/image/" + icon + "/360fx360f";
    }
    item.tradable = read_steam_flag(member(description, "tradable"));
    item.marketable = read_steam_flag(member(description, "marketable"));
    return item;
}

}  // namespace

// The pointer survives growth of the map, as unordered_map never moves its elements, but not the
// erasing or replacing of that entry.
const InventoryItem* find_inventory_item(const nlohmann::json& asset,
                                         DescriptionIndex& descriptions) {
    const auto found = descriptions.entries.find(DescriptionIndex::key(
        read_steam_text(member(asset, "classid")), read_steam_text(member(asset, "instanceid"))));
    if (found == descriptions.entries.end()) return nullptr;
    auto& entry = found->second;
    if (!entry.item) entry.item = read_description(*entry.description);
    return &*entry.item;
}

// Copies the cached item, so the result may outlive both the index and the page.
std::optional<InventoryItem> parse_inventory(const nlohmann::json& asset,
                                             DescriptionIndex& descriptions) {
    const InventoryItem* item = find_inventory_item(asset, descriptions);
    if (!item) return std::nullopt;
    return *item;
}

}  // namespace zl::steam
