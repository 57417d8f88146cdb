/*
 * Runs one HTTP exchange with a supplier and turns a transport error into a sentence for the
 * seller. The client supplies the status and headers while a callback gathers the body into a
 * shared buffer, and the two are joined at the end.
 */
#include "suppliers/supplier_http.hpp"

#include <memory>
#include <utility>

#include "autopilot/automation_helpers.hpp"
#include "core/http_async.hpp"

namespace zl::suppliers {

core::Result<core::HttpClient, core::HttpError> build_supplier_http_client(std::string ca_file) {
    core::HttpClientOptions options;
    options.timeout = supplier_request_limit;
    options.max_body_bytes = supplier_body_limit;
    options.ca_file = std::move(ca_file);
    return core::HttpClient::build(std::move(options));
}

core::Task<SupplierResult<core::HttpResponse>> send_to_supplier(core::Runtime& runtime,
                                                                core::HttpClient http,
                                                                core::HttpRequest request,
                                                                std::string no_answer) {
    // The body is taken piece by piece, so a failure tells whether the answer had begun.
    struct Received {
        bool began = false;
        std::string body;
    };
    // Shared, because the callback leaves with the request while this coroutine still reads the
    // buffer after the await.
    auto received = std::make_shared<Received>();
    request.on_body = [received](std::uint16_t, const core::HttpHeaders&, std::string_view piece) {
        received->began = true;
        received->body.append(piece);
        return true;
    };
    auto sent = co_await core::send_async(runtime, std::move(http), std::move(request));
    if (!sent) {
        const core::HttpError& error = sent.error();
        // Checked first: pieces below the limit may have set began already, and an oversized
        // answer must read as no answer, not as one broken off.
        if (error.kind == core::HttpErrorKind::BodyTooLarge) {
            co_return SupplierFailure{std::move(no_answer)};
        }
        // answer_began covers an answer cut right after its head, when on_body has not run and
        // began is still false.
        if (received->began || error.answer_began) {
            co_return SupplierFailure{"Поставщик оборвал ответ"};
        }
        co_return SupplierFailure{std::move(no_answer)};
    }
    core::HttpResponse answer = std::move(*sent);
    answer.body = std::move(received->body);
    co_return answer;
}

SupplierFailure mask_supplier_secret(SupplierFailure failure, std::string_view secret) {
    failure.message = autopilot::mask_secret(failure.message, secret);
    return failure;
}

}  // namespace zl::suppliers
