#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "core/http_types.hpp"
#include "core/result.hpp"

// Reading one answer of the translation service.
namespace zl::translator {

struct Translated {
    std::string raw;  // as received, untrimmed
};
struct QuotaExhausted {};
// A larger answer is cut off and read as none.
inline constexpr std::size_t answer_body_limit = 16u << 20;
struct Failed {
    std::string detail;
};
using ServiceOutcome = std::variant<Translated, QuotaExhausted, Failed>;

// A 429, "quotaFinished" or a "MYMEMORY WARNING" text is the service's quota; status 200
// with a non-blank text is a translation; anything else fails with the service's detail.
ServiceOutcome read_service_answer(const core::Result<core::HttpResponse, core::HttpError>& sent);

}  // namespace zl::translator
