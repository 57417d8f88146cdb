#pragma once

#include <memory>

#include "core/http_client.hpp"
#include "core/runtime.hpp"

namespace zl::core {

// Sends on the runtime's blocking pool, so the transfer never holds up a worker.
// Client and request are taken by value: the coroutine may outlive the caller's copies.
inline Task<Result<HttpResponse, HttpError>> send_async(Runtime& runtime, HttpClient client,
                                                        HttpRequest request) {
    // Held by shared pointer and captured from a named local: g++ 12 destroys some
    // temporaries in co_await expressions twice, which a class with owned strings does
    // not survive.
    auto job =
        std::make_shared<std::pair<HttpClient, HttpRequest>>(std::move(client), std::move(request));
    auto work = [job] { return job->first.send(job->second); };
    co_return co_await run_blocking(runtime, std::move(work));
}

}  // namespace zl::core
