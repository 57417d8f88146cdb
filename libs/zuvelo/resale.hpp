#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_record.hpp"

// Resale marks: which of the seller's lots was made from which bought order.
namespace zl::market {

struct ResaleMark {
    std::uint64_t lotId = 0;
    std::string title;
    std::int64_t at = 0;
    friend bool operator==(const ResaleMark&, const ResaleMark&) = default;
};

using ResaleMarks = std::map<std::string, ResaleMark>;

inline constexpr std::string_view resale_file_name = "resale.json";

// The order number of a pasted order link, "#number" or bare number: at least four ASCII
// letters and digits, upper-cased; nothing otherwise.
std::optional<std::string> parse_order_id(std::string_view text);

// The marks of a "resale.json" text; nothing when any part of it does not fit.
std::optional<ResaleMarks> parse_resale_marks(std::string_view text);
// The same with no marks at all for a misfit.
ResaleMarks read_resale_marks(std::string_view text);
// The compact object of all marks.
std::string write_resale_marks(const ResaleMarks& marks);

}  // namespace zl::market

template <>
struct zl::core::JsonRecord<zl::market::ResaleMark> {
    static constexpr std::string_view expecting = "struct ResaleMark";
    static constexpr auto fields = std::tuple{
        required_field("lotId", &zl::market::ResaleMark::lotId),
        required_field("title", &zl::market::ResaleMark::title),
        required_field("at", &zl::market::ResaleMark::at),
    };
    static zl::market::ResaleMark defaults() { return {}; }
};
