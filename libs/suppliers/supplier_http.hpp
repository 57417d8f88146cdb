#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

// What the top-up and goods supplier checks share: their HTTP client and how a failed
// exchange reads. A failure is a sentence for the seller.
namespace zl::suppliers {

// Why a supplier check failed: a Russian sentence the seller sees as it stands.
struct SupplierFailure {
    std::string message;
    friend bool operator==(const SupplierFailure&, const SupplierFailure&) = default;
};
template <class T>
using SupplierResult = core::Result<T, SupplierFailure>;

// From connecting until the whole answer is read.
inline constexpr std::chrono::seconds supplier_request_limit{40};
// The largest answer read (after unpacking); a larger one counts as no answer.
inline constexpr std::size_t supplier_body_limit = 16u << 20;

// No user agent of its own and no proxy of the marketplace account; answers up to
// supplier_body_limit; `ca_file` replaces the system's trust store when set.
core::Result<core::HttpClient, core::HttpError> build_supplier_http_client(std::string ca_file);

// Sends one request and collects its answer. The failure: `no_answer` when nothing came back
// (not sent, nothing within the limit) or the answer outgrew supplier_body_limit,
// "Поставщик оборвал ответ" when the answer broke off once its head had arrived.
core::Task<SupplierResult<core::HttpResponse>> send_to_supplier(core::Runtime& runtime,
                                                                core::HttpClient http,
                                                                core::HttpRequest request,
                                                                std::string no_answer);

// Every place the secret stands in the message replaced by "***": a supplier that echoes a
// password or key must not carry it into what the seller sees.
SupplierFailure mask_supplier_secret(SupplierFailure failure, std::string_view secret);

}  // namespace zl::suppliers
