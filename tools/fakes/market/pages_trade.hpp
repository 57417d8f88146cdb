#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

class FakeMarket;

// The seller's trade pages: offer editor and save, commission calculator, image upload,
// offer page (Russian and English), chat history, orders API and order page, transactions
// by portions, and the sales export (create, then download a ZIP).
void add_trade_pages(FakeMarket& market);

// Text for an HTML attribute in double quotes or for element content.
std::string escape_text(std::string_view text);

// The CSV inside every export archive the fake hands out.
std::string fake_export_csv();

}  // namespace zl::fakes
