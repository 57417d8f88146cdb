#pragma once

#include <optional>
#include <string>

#include "core/http_types.hpp"
#include "core/result.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

// The error an answer stands for, or nothing for a success: relay refusals, blocked and
// login redirects, 401, 429, 403 with and without "cf-mitigated", 2xx, other statuses.
std::optional<MarketError> answer_error(const core::HttpResponse& answer);
// The answer itself, or the error it stands for.
core::Result<core::HttpResponse, MarketError> classify_response(core::HttpResponse answer);

// "ok", or "http429/cloudflare", "http503/nginx", "http502/no-server"...
std::string response_label(const core::HttpResponse& answer);
// "tunnel", "timeout", "connect" or "other".
std::string transport_label(const core::HttpError& error);

}  // namespace zl::market
