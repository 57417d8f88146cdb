/*
 * Converts a product to and from a JSON object that holds a kind and one number, whose key depends
 * on that kind. The free functions hand over to the record templates of the core, and the codec at
 * the end does the work for text and for parsed values. Both readers determine the kind first,
 * create the matching variant and then fill its number through one shared helper. The writers use
 * the same key constants, so both directions agree on the format.
 */
#include "autopilot/product.hpp"

#include "autopilot/product_json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace zl::autopilot {
namespace {

constexpr std::string_view kind_key = "kind";
constexpr std::string_view tag_expected = "variant identifier";

// The one place that ties a kind to its number key; readers and writers both ask it.
std::string_view field_key(ProductKind kind) {
    return kind == ProductKind::Stars ? "quantity" : "months";
}

// Selects the variant alternative by creating it, so that the number can then be read straight
// into its member.
Product product_of(ProductKind kind) {
    if (kind == ProductKind::Stars) return StarsProduct{};
    return PremiumProduct{};
}

// Reads the variant's one field with `read_number(source, member)`.
template <class ReadNumber, class Source>
bool read_field(const ReadNumber& read_number, Product& product, Source& source) {
    // The reading function is a parameter so that the text reader and the value reader share this
    // choice; it receives the member by reference and deduces the number type from it.
    if (auto* stars = std::get_if<StarsProduct>(&product)) {
        return read_number(source, stars->quantity);
    }
    return read_number(source, std::get<PremiumProduct>(product).months);
}

}  // namespace

// On failure the error text is built from the given name and the table of known names.
core::JsonResult<ProductKind> match_product_kind(std::string_view name) {
    if (const auto kind = core::json_enum_from_name<ProductKind>(name)) return *kind;
    return core::JsonError{
        core::json_unknown_variant_text(name, core::JsonEnum<ProductKind>::names)};
}

core::JsonResult<Product> read_product_text(std::string_view text) {
    return core::read_record_text<Product>(text);
}

core::JsonResult<Product> read_product_value(const nlohmann::json& value) {
    return core::read_record_value<Product>(value);
}

nlohmann::json product_to_value(const Product& product) {
    return core::record_to_value(product);
}

std::string write_product_compact(const Product& product) {
    return core::write_record_compact(product);
}

}  // namespace zl::autopilot

namespace zl::core {

using autopilot::field_key;
using autopilot::kind_key;
using autopilot::Product;
using autopilot::product_of;
using autopilot::ProductKind;
using autopilot::read_field;
using autopilot::tag_expected;

// Works in two stages: the first walks the whole object and notes the kind and where possible
// numbers lie, the second reads the number that fits the kind. The output is assigned only at the
// very end, so a failed read leaves it as it was.
bool JsonCodec<Product>::read_text(JsonReader& r, Product& out) {
    const int c = r.peek();
    if (c != '{') {
        // Input that ends here gets its own message, apart from the one for a value of the wrong
        // type.
        if (c == JsonReader::end_of_input) return r.fail_at_peek("EOF while parsing a value");
        return r.invalid_type(expecting);
    }
    if (!r.enter()) return false;

    // The tag may follow the field, so the candidates for either variant's field are kept
    // as spans of the text and read once the variant is known.
    struct Aside {
        ProductKind owner;
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Aside> aside;
    std::optional<ProductKind> kind;
    bool first = true;
    for (;;) {
        bool has = false;
        std::string_view key;
        if (!r.next_key(first, has, key)) return false;
        if (!has) break;
        if (key == kind_key) {
            // A second kind is refused at once, even if it repeats the same name.
            if (kind) {
                r.peek();
                return r.fail(json_duplicate_field_text(kind_key));
            }
            std::string_view name;
            if (!r.colon() || !r.read_str(name, tag_expected)) return false;
            auto matched = autopilot::match_product_kind(name);
            if (!matched.ok()) return r.fail(std::move(matched.error().reason));
            kind = *matched;
            continue;
        }
        // Stays empty for an unknown key, whose value is then skipped without being recorded.
        std::optional<ProductKind> owner;
        if (key == field_key(ProductKind::Stars)) owner = ProductKind::Stars;
        if (key == field_key(ProductKind::Premium)) owner = ProductKind::Premium;
        if (!r.colon()) return false;
        r.peek();
        const std::size_t begin = r.offset();
        if (!r.skip_value()) return false;
        if (owner) aside.push_back({*owner, begin, r.offset()});
    }
    r.leave();
    if (!r.end_object()) return false;
    // Can be decided only after the last key, since the kind may stand anywhere in the object.
    if (!kind) return r.fail(json_missing_field_text(kind_key));

    Product product = product_of(*kind);
    bool seen = false;
    for (const Aside& entry : aside) {
        // The other variant's key is treated like an unknown one: "months" in a stars object is
        // ignored, even when it appears twice.
        if (entry.owner != *kind) continue;
        if (seen) return r.fail(json_duplicate_field_text(field_key(*kind)));
        seen = true;
        // A separate reader limited to the recorded span, so the main reader need not go back. On
        // failure only its reason is passed on to the main reader.
        JsonReader value(r.text().substr(entry.begin, entry.end - entry.begin));
        const auto read_number = [](JsonReader& source, auto& number) {
            return JsonCodec<std::remove_reference_t<decltype(number)>>::read_text(source, number);
        };
        if (!read_field(read_number, product, value)) {
            return r.fail(value.take_error().reason);
        }
    }
    if (!seen) return r.fail(json_missing_field_text(field_key(*kind)));
    out = product;
    return true;
}

// Needs no second stage, because a parsed object can be searched by key in any order. Further
// members are ignored, and the output changes only on success.
bool JsonCodec<Product>::read_value(JsonValueReader& cx, const nlohmann::json& v, Product& out) {
    if (!v.is_object()) return cx.invalid_type(v, expecting);
    const auto tag = v.find(kind_key);
    if (tag == v.end()) return cx.fail(json_missing_field_text(kind_key));
    if (!tag->is_string()) return cx.invalid_type(*tag, tag_expected);
    auto kind = autopilot::match_product_kind(*tag->get_ptr<const std::string*>());
    if (!kind.ok()) return cx.fail(std::move(kind.error().reason));

    const auto member = v.find(field_key(*kind));
    if (member == v.end()) return cx.fail(json_missing_field_text(field_key(*kind)));
    Product product = product_of(*kind);
    const auto read_number = [&cx](const nlohmann::json& source, auto& number) {
        return JsonCodec<std::remove_reference_t<decltype(number)>>::read_value(cx, source, number);
    };
    if (!read_field(read_number, product, *member)) return false;
    out = product;
    return true;
}

// Writes the kind before the number, although the reader accepts them in either order.
void JsonCodec<Product>::write_text(JsonTextWriter& w, const Product& v) {
    const ProductKind kind = autopilot::product_kind(v);
    w.begin_object();
    w.key(kind_key);
    w.string(json_enum_name(kind));
    w.key(field_key(kind));
    if (const auto* stars = std::get_if<autopilot::StarsProduct>(&v)) {
        w.number(stars->quantity);
    } else {
        w.number(std::get<autopilot::PremiumProduct>(v).months);
    }
    w.end_object();
}

nlohmann::json JsonCodec<Product>::to_value(const Product& v) {
    const ProductKind kind = autopilot::product_kind(v);
    // Created explicitly as an object, with the same two keys that the value reader looks up.
    nlohmann::json out(nlohmann::json::value_t::object);
    out[std::string(kind_key)] = std::string(json_enum_name(kind));
    if (const auto* stars = std::get_if<autopilot::StarsProduct>(&v)) {
        out[std::string(field_key(kind))] = stars->quantity;
    } else {
        out[std::string(field_key(kind))] = std::get<autopilot::PremiumProduct>(v).months;
    }
    return out;
}

}  // namespace zl::core
