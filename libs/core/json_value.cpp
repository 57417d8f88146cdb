/*
 * Converts between JSON text and nlohmann values. Parsing runs through parse_into, which asks a
 * JsonReader for the next character, recurses into arrays and objects, and on failure leaves the
 * error in the reader for the entry point to take. Ordered objects are first read into a flat
 * list, and take_members then folds repeated keys together, using the keyed hash once the list is
 * long. Writing mirrors this: write_value walks a value by its stored type and drives a
 * JsonTextWriter. Both directions are templates over the sorted and the ordered value type, and
 * the public functions choose the type, number mode and style.
 */
#include "core/json_value.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_reader.hpp"

namespace zl::core {
namespace {

// SipHash-1-3 under a key drawn once per process. Keys that pile up in one slot of the
// table below are easy to find for a fixed hash (an unseeded std::hash is one), and a body
// of such keys made every object read quadratic; without the key they cannot be chosen.
class SeededHash {
  public:
    // Each draw supplies 32 bits, so two are joined for each 64-bit half of the key.
    SeededHash() {
        std::random_device random;
        k0_ = (std::uint64_t{random()} << 32) | random();
        k1_ = (std::uint64_t{random()} << 32) | random();
    }

    // Takes eight bytes per round, then a last word with the leftover bytes and the length, then
    // three closing rounds. Unsigned additions wrap on purpose. Words are read in the machine's
    // byte order, so a hash means something only inside this process and must not be stored or
    // sent.
    std::uint64_t operator()(std::string_view text) const {
        std::uint64_t v0 = k0_ ^ 0x736f6d6570736575ULL;
        std::uint64_t v1 = k1_ ^ 0x646f72616e646f6dULL;
        std::uint64_t v2 = k0_ ^ 0x6c7967656e657261ULL;
        std::uint64_t v3 = k1_ ^ 0x7465646279746573ULL;
        const auto round = [&] {
            v0 += v1;
            v1 = rotl(v1, 13) ^ v0;
            v0 = rotl(v0, 32);
            v2 += v3;
            v3 = rotl(v3, 16) ^ v2;
            v0 += v3;
            v3 = rotl(v3, 21) ^ v0;
            v2 += v1;
            v1 = rotl(v1, 17) ^ v2;
            v2 = rotl(v2, 32);
        };
        // Rounds the size down to a multiple of 8: 21 bytes give 16 here and leave 5 for the last
        // word.
        const std::size_t whole = text.size() & ~std::size_t{7};
        for (std::size_t i = 0; i < whole; i += 8) {
            std::uint64_t m = 0;
            // The text may start at any address, so the word is copied out instead of read through
            // a cast pointer.
            std::memcpy(&m, text.data() + i, 8);
            v3 ^= m;
            round();
            v0 ^= m;
        }
        // The low byte of the length sits in the top byte, and at most seven leftover bytes fill
        // those below, so they never overlap. For "abc" the word is 0x0300000000636261.
        std::uint64_t last = std::uint64_t{text.size() & 0xFF} << 56;
        for (std::size_t i = whole; i < text.size(); ++i) {
            last |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i - whole));
        }
        v3 ^= last;
        round();
        v0 ^= last;
        v2 ^= 0xFF;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }

  private:
    // The bit count must stay between 1 and 63, since a shift by 64 is undefined.
    static std::uint64_t rotl(std::uint64_t x, int bits) {
        return (x << bits) | (x >> (64 - bits));
    }
    std::uint64_t k0_ = 0;
    std::uint64_t k1_ = 0;
};

// Built on first use, which the language makes thread-safe, and constant afterwards. Every table
// in the process therefore uses the same key.
const SeededHash& member_hash() {
    static const SeededHash hash;
    return hash;
}

// The members of an ordered object as read, keys still movable. A key given again keeps its
// first place and takes the later value. A few members are compared one by one; past that
// one open-addressing table over the member positions finds the repeats, so an object of n
// keys costs O(n) with a single allocation, not the O(n^2) of looking each key up in the
// member list as it grows.
template <class J, class OnRepeat>
void take_members(std::vector<std::pair<typename J::string_t, J>>& read,
                  typename J::object_t::Container& members, OnRepeat&& on_repeat) {
    // At the limit this costs at most 16 * 15 / 2 = 120 key comparisons, with no hashing and no
    // table.
    constexpr std::size_t linear_limit = 16;
    std::vector<bool> repeated(read.size(), false);
    bool any_repeat = false;
    // Folds a later member into the first with the same key. The key is reported before anything
    // moves, and only the value is taken. {"a":1,"b":2,"a":3} becomes a:3, b:2, with position 2
    // marked as dropped.
    auto merge = [&](std::size_t first, std::size_t later) {
        on_repeat(read[later].first);
        read[first].second = std::move(read[later].second);
        repeated[later] = true;
        any_repeat = true;
    };
    if (read.size() <= linear_limit) {
        for (std::size_t i = 1; i < read.size(); ++i) {
            // j counts up from 0, so a match is the kept first position: with three equal keys,
            // the third merges into position 0 and not into the already folded position 1.
            for (std::size_t j = 0; j < i; ++j) {
                if (!repeated[j] && read[j].first == read[i].first) {
                    merge(j, i);
                    break;
                }
            }
        }
    } else {
        // A power of two lets a mask stand in for the remainder. At least twice the member count
        // keeps half the slots or more empty, so every probe below ends. 17 members get 64 slots.
        std::size_t capacity = 1;
        while (capacity < read.size() * 2) capacity <<= 1;
        std::vector<std::uint32_t> slots(capacity, 0);  // position + 1; 0 is empty
        const SeededHash& hash = member_hash();
        for (std::size_t i = 0; i < read.size(); ++i) {
            std::size_t at = static_cast<std::size_t>(hash(read[i].first)) & (capacity - 1);
            for (;;) {
                if (slots[at] == 0) {
                    slots[at] = static_cast<std::uint32_t>(i + 1);
                    break;
                }
                const std::size_t first = slots[at] - 1;
                // Different keys can land on one slot, so the keys themselves decide. On a
                // mismatch the probe steps to the next slot, wrapping at the end. Only first
                // positions are ever stored, so a match is always the member to keep.
                if (read[first].first == read[i].first) {
                    merge(first, i);
                    break;
                }
                at = (at + 1) & (capacity - 1);
            }
        }
    }
    members.reserve(read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (any_repeat && repeated[i]) continue;
        // Appending straight to the container skips the ordered object's own key lookup, so
        // repeats must already be marked by now. The list is left with moved-from entries.
        members.emplace_back(std::move(read[i].first), std::move(read[i].second));
    }
}

// Recursion is bounded by the reader's nesting limit. `repeat`, when given, receives the
// first key found given twice in one object (objects are finished inner ones first).
template <class J>
bool parse_into(JsonReader& r, J& out, std::string* repeat = nullptr) {
    // The next character alone selects the case. On false the reader holds the error and the
    // output may be half built, so callers must discard it.
    switch (r.peek()) {
        case JsonReader::end_of_input:
            return r.fail_at_peek("EOF while parsing a value");
        case 'n': {
            bool was_null = false;
            if (!r.read_null(was_null)) return false;
            out = nullptr;
            return true;
        }
        case 't':
        case 'f': {
            bool value = false;
            if (!r.read_bool(value)) return false;
            out = value;
            return true;
        }
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            JsonNumber number;
            if (!r.read_number(number, "a number")) return false;
            // Integers are stored as integers, not by way of a double, which cannot hold every
            // whole number beyond 2^53.
            switch (number.kind) {
                case JsonNumber::Kind::Unsigned:
                    out = number.u;
                    break;
                case JsonNumber::Kind::Signed:
                    out = number.i;
                    break;
                case JsonNumber::Kind::Float:
                    out = number.f;
                    break;
            }
            return true;
        }
        case '"': {
            std::string_view text;
            if (!r.read_str(text)) return false;
            // Copies the text, so the value does not depend on the reader's view staying valid.
            out = typename J::string_t(text);
            return true;
        }
        case '[': {
            if (!r.enter()) return false;
            out = J(J::value_t::array);
            auto& array = *out.template get_ptr<typename J::array_t*>();
            bool first = true;
            for (;;) {
                bool has = false;
                if (!r.next_element(first, has)) return false;
                if (!has) break;
                // The element is added as null and then filled in place. Only this loop grows the
                // array, so the reference passed down stays valid until that element is done.
                array.emplace_back();
                if (!parse_into(r, array.back(), repeat)) return false;
            }
            r.leave();
            return r.end_array();
        }
        case '{': {
            if (!r.enter()) return false;
            out = J(J::value_t::object);
            auto& object = *out.template get_ptr<typename J::object_t*>();
            bool first = true;
            // Only the ordered object type has a Container alias, so this picks the list-and-fold
            // path for it and direct insertion for the sorted map.
            if constexpr (requires { typename J::object_t::Container; }) {
                std::vector<std::pair<typename J::string_t, J>> read;
                for (;;) {
                    bool has = false;
                    std::string_view key;
                    if (!r.next_key(first, has, key)) return false;
                    if (!has) break;
                    // The key is copied before the reader moves on to the colon and the value,
                    // after which the view is not relied on.
                    read.emplace_back(typename J::string_t(key), J());
                    if (!r.colon() || !parse_into(r, read.back().second, repeat)) return false;
                }
                take_members<J>(read, object, [repeat](const typename J::string_t& key) {
                    if (repeat && repeat->empty()) *repeat = key;
                });
            } else {
                for (;;) {
                    bool has = false;
                    std::string_view key;
                    if (!r.next_key(first, has, key)) return false;
                    if (!has) break;
                    // A repeated key lands on the same slot, so the later value wins.
                    const typename J::string_t name(key);
                    if (repeat && repeat->empty() && object.find(name) != object.end()) {
                        *repeat = name;
                    }
                    // Map references survive later insertions. For a repeated key the slot still
                    // holds the old value, but parse_into assigns a fresh one in each case that
                    // succeeds, so old and new members never mix.
                    J& slot = object[name];
                    if (!r.colon() || !parse_into(r, slot, repeat)) return false;
                }
            }
            r.leave();
            return r.end_object();
        }
        default:
            return r.fail_at_peek("expected value");
    }
}

// The number mode has to be set before the first read. finish is asked only after a complete
// value, so a parse error is reported ahead of anything finish would find.
template <class J>
JsonResult<J> parse_strict(std::string_view text, bool huge_infinite = false) {
    JsonReader reader(text);
    if (huge_infinite) reader.read_huge_numbers_as_infinity();
    J value;
    if (!parse_into(reader, value) || !reader.finish()) return reader.take_error();
    return value;
}

// Recurses once per nesting level and reaches containers and strings by pointer, so nothing is
// copied on the way.
template <class J>
void write_value(JsonTextWriter& w, const J& v) {
    switch (v.type()) {
        case J::value_t::object:
            w.begin_object(v.size());
            for (const auto& [key, member] : *v.template get_ptr<const typename J::object_t*>()) {
                w.key(key);
                write_value(w, member);
            }
            w.end_object();
            return;
        case J::value_t::array:
            w.begin_array();
            for (const auto& element : *v.template get_ptr<const typename J::array_t*>()) {
                write_value(w, element);
            }
            w.end_array();
            return;
        case J::value_t::string:
            w.string(*v.template get_ptr<const typename J::string_t*>());
            return;
        case J::value_t::boolean:
            w.boolean(v.template get<bool>());
            return;
        case J::value_t::number_integer:
            w.number(v.template get<std::int64_t>());
            return;
        case J::value_t::number_unsigned:
            w.number(v.template get<std::uint64_t>());
            return;
        case J::value_t::number_float:
            w.number(v.template get<double>());
            return;
        // Binary and discarded values have no JSON form. Writing null keeps the output valid, but
        // a binary value does not survive a round trip.
        case J::value_t::null:
        case J::value_t::binary:
        case J::value_t::discarded:
            w.null();
            return;
    }
}

// The string is declared before the writer that fills it, so it outlives the writer.
template <class J>
std::string dump(const J& value, JsonStyle style) {
    std::string out;
    JsonTextWriter writer(out, style);
    write_value(writer, value);
    return out;
}

}  // namespace

// Object keys come back in sorted order, and the last value given for a key wins.
JsonResult<nlohmann::json> parse_json_strict(std::string_view text) {
    return parse_strict<nlohmann::json>(text);
}

// Adds to repeats without clearing it, and entries may already have been added when an error is
// returned. {"a":{"x":1,"x":2},"b":1,"b":3} adds a with x, then b with b, and yields
// {"a":{"x":2},"b":3}.
JsonResult<nlohmann::ordered_json> parse_json_arguments(std::string_view text,
                                                        std::vector<JsonRepeatedKey>& repeats) {
    using J = nlohmann::ordered_json;
    JsonReader reader(text);
    // Anything but an object has no top-level members to name, so it is parsed without collecting
    // repeats, even those in objects inside an array.
    if (reader.peek() != '{') {
        J value;
        if (!parse_into(reader, value) || !reader.finish()) return reader.take_error();
        return value;
    }
    // The top level by hand, so that each member's repeats are told apart.
    if (!reader.enter()) return reader.take_error();
    std::vector<std::pair<std::string, J>> read;
    bool first = true;
    for (;;) {
        bool has = false;
        std::string_view key;
        if (!reader.next_key(first, has, key)) return reader.take_error();
        if (!has) break;
        read.emplace_back(std::string(key), J());
        // Starts empty for each member because parse_into fills only an empty string. One member
        // thus adds at most one entry for repeats nested within it.
        std::string repeat;
        if (!reader.colon() || !parse_into(reader, read.back().second, &repeat)) {
            return reader.take_error();
        }
        if (!repeat.empty()) repeats.push_back({read.back().first, std::move(repeat)});
    }
    reader.leave();
    if (!reader.end_object() || !reader.finish()) return reader.take_error();
    J value(J::value_t::object);
    // Runs once the whole text has been accepted, so repeats among the top-level keys follow the
    // nested ones. Such an entry names the same key twice.
    take_members<J>(read, *value.get_ptr<J::object_t*>(), [&repeats](const std::string& key) {
        repeats.push_back({key, key});
    });
    return value;
}

// Differs from parse_json_strict only in switching on the reader's huge-number mode.
JsonResult<nlohmann::json> parse_json_strict_huge_infinite(std::string_view text) {
    return parse_strict<nlohmann::json>(text, true);
}

// Keeps keys in the order first seen: {"b":1,"a":2,"b":3} gives b:3, then a:2.
JsonResult<nlohmann::ordered_json> parse_json_strict_ordered(std::string_view text) {
    return parse_strict<nlohmann::ordered_json>(text);
}

// Writes through the caller's writer, so the value can form part of a larger document and takes
// that writer's style.
void write_json_value(JsonTextWriter& writer, const nlohmann::json& value) {
    write_value(writer, value);
}

void write_json_value(JsonTextWriter& writer, const nlohmann::ordered_json& value) {
    write_value(writer, value);
}

std::string dump_json_compact(const nlohmann::json& value) {
    return dump(value, JsonStyle::Compact);
}

std::string dump_json_compact(const nlohmann::ordered_json& value) {
    return dump(value, JsonStyle::Compact);
}

std::string dump_json_pretty(const nlohmann::json& value) {
    return dump(value, JsonStyle::Pretty);
}

std::string dump_json_pretty(const nlohmann::ordered_json& value) {
    return dump(value, JsonStyle::Pretty);
}

std::string json_found_value(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean:
            return json_found_bool(value.get<bool>());
        case nlohmann::json::value_t::number_integer: {
            const auto i = value.get<std::int64_t>();
            // The same number may be stored signed or unsigned, depending on how the value was
            // made: a parsed 5 and one assigned from an int can differ. Sending non-negative ones
            // down the unsigned path gives both the same text, and the cast loses nothing.
            return i >= 0 ? json_found_u64(static_cast<std::uint64_t>(i)) : json_found_i64(i);
        }
        case nlohmann::json::value_t::number_unsigned:
            return json_found_u64(value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float:
            return json_found_f64(value.get<double>());
        case nlohmann::json::value_t::string:
            return json_found_string(*value.get_ptr<const std::string*>());
        case nlohmann::json::value_t::array:
            return std::string(json_found_sequence);
        case nlohmann::json::value_t::object:
            return std::string(json_found_map);
        case nlohmann::json::value_t::binary:
            return "byte array";
        // Both leave the switch for the shared null text below.
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            break;
    }
    return std::string(json_found_null);
}

}  // namespace zl::core
