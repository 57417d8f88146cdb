#pragma once

#include <string>

#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/lots/lots_answers.hpp"
#include "zuvelo/offer_page.hpp"

namespace zl::app {

class AppContext;

// `lots_borrow`: another offer's parameters, texts, price and images prepared as the values
// of a new lot in its section; the images are uploaded into the seller's account.
Task<core::Result<BorrowAnswer>> lots_borrow(AppContext& app, std::string link);

}  // namespace zl::app
