#pragma once

#include <string>

#include "core/http_types.hpp"

namespace zl::core {

// The answer's `text()`, taking its body: a page already in UTF-8 is handed over, not
// copied.
std::string take_text(HttpResponse&& response);

}  // namespace zl::core
