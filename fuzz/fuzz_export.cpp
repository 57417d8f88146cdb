// The sales export archive: the ZIP directory and the first entry, stored or deflated,
// read by the marketplace client itself. Whatever the archive claims, nothing larger than
// the cap is held, and every fault is the one broken-archive error.
#include <string>

#include "fuzz/fuzz_kit.hpp"
#include "zuvelo/export_zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zl;
    constexpr std::size_t cap = 1 << 20;
    const auto file = market::read_sales_export(fuzz::as_text(data, size), cap);
    if (file.ok()) {
        ZL_FUZZ_CHECK(file.value().data.size() <= cap, "no more than the cap is held");
    } else {
        ZL_FUZZ_CHECK(
            file.error() == market::MarketError::parse(std::string(market::broken_export_text)),
            "every fault is the broken-archive error");
    }
    return 0;
}
