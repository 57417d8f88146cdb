#pragma once
// The sales export's own rules: the dates as typed, the export id in the order's answer,
// the saved file's name and its row count.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::app {

inline constexpr std::string_view export_date_error = "Дата выгрузки должна быть в виде ГГГГ-ММ-ДД";
inline constexpr std::string_view export_not_created = "Zuvelo не создал выгрузку продаж";
inline constexpr std::string_view export_still_preparing =
    "Zuvelo ещё готовит выгрузку, попробуйте через минуту";
inline constexpr std::string_view fallback_export_name = "zuvelo_sales.csv";

// The date trimmed: empty, or YYYY-MM-DD in ASCII digits (no calendar check); "invalid"
// otherwise.
core::Result<std::string> check_export_date(std::string_view text);

// The export id after the first "new=" of the answer's "url", up to "&": ASCII letters,
// digits, "-" and "_" only. Else Other with the answer's "msg" as sent when it is not
// blank, else Other with export_not_created.
core::Result<std::string, market::MarketError> read_export_id(const nlohmann::json& answer);

// The name the archive's file is saved under: its own, unless that holds a control
// character or is longer than a file name may be.
std::string export_file_name(std::string_view entry_name);

// The n-th candidate name (n from 2): " (n)" before the last extension, or at the end of a
// name without one. The first candidate is the name itself.
std::string numbered_export_name(std::string_view name, unsigned n);
inline constexpr unsigned last_export_number = 999;

// Records of a CSV text minus the header line; blank lines are no records and a quoted
// field may span lines.
std::uint64_t count_export_rows(std::string_view bytes);

}  // namespace zl::app
