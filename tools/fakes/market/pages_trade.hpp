#pragma once

#include <string>

namespace zl::fakes {

class FakeMarket;

// The seller's trade pages: offer editor and save, commission calculator, image upload,
// offer page (Russian and English), chat history, orders API and order page, balance page
// with the withdrawal box, withdrawal calculation and sending, transactions by portions,
// and the sales export (create, then download a ZIP).
void add_trade_pages(FakeMarket& market);

// The CSV inside every export archive the fake hands out.
std::string fake_export_csv();

}  // namespace zl::fakes
