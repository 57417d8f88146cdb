#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zl::fakes {

class FakeMarket;

// The seller's trade pages: offer editor and save, commission calculator, image upload,
// offer page (Russian and English), chat history, orders API and order page, transactions
// by portions, and the sales export (create, then download a ZIP).
void add_trade_pages(FakeMarket& market);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// A URL-encoded form or query, pairs in order.
FormPairs decode_form(std::string_view body);
// The first value under the name.
std::optional<std::string> form_field(const FormPairs& pairs, std::string_view name);
// Text for an HTML attribute in double quotes or for element content.
std::string escape_text(std::string_view text);

// The CSV inside every export archive the fake hands out.
std::string fake_export_csv();

}  // namespace zl::fakes
