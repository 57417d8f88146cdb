#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

// The first file of a sales export archive.
struct SalesExportFile {
    std::string name;
    std::string data;  // bytes

    friend bool operator==(const SalesExportFile&, const SalesExportFile&) = default;
};

// Content beyond this is never held in memory.
inline constexpr std::size_t sales_export_cap = 209'715'200;

inline constexpr std::string_view broken_export_text = "Zuvelo прислал повреждённый архив выгрузки";

// Reads the first central directory entry (stored or deflated). Every fault, a truncated
// or oversize entry included, is Parse with broken_export_text. `cap` exists for tests.
core::Result<SalesExportFile, MarketError> read_sales_export(std::string_view archive,
                                                             std::size_t cap = sales_export_cap);

// Downloads "exports/download?id=" + id (body capped for archives) and reads it.
core::Task<core::Result<SalesExportFile, MarketError>> download_sales_export(MarketClient client,
                                                                             std::string export_id);

}  // namespace zl::market
