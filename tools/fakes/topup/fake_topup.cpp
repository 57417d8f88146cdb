/*
 * Serves two POST routes whose handlers both call next(), which picks the answer from that route's
 * queue under one mutex. script() fills a queue and may be called while the server is running.
 * requests() does not touch the queues: it filters the server's own log by path.
 */
#include "tools/fakes/topup/fake_topup.hpp"

#include <utility>

namespace zl::fakes {

namespace {

constexpr const char* token_path = "/api/token";
constexpr const char* balance_path = "/api/check_balance";

}  // namespace

Response FakeTopup::json(int status, std::string body) {
    return Response::text(status, std::move(body), "application/json");
}

FakeTopup::FakeTopup() : http_(ServerOptions{.tls = true}) {
    const Response token = json(
        200, std::string(R"({"access_token":")") + default_token + R"(","token_type":"bearer"})");
    http_.route("POST", token_path,
                [this, token](const Request&) { return next(Route::Token, token); });
    const Response balance = json(200, "1500.5");
    http_.route("POST", balance_path,
                [this, balance](const Request&) { return next(Route::Balance, balance); });
}

// Its handlers read the members below the server.
FakeTopup::~FakeTopup() {
    // Members are destroyed in reverse order, so without this stop mutex_ and queues_ would be
    // gone while a handler could still use them.
    http_.stop();
}

Response FakeTopup::next(Route route, const Response& fallback) {
    std::lock_guard lock(mutex_);
    // The enum value is the index (Token 0, Balance 1), so a further route needs a larger queues_.
    Queue& queue = queues_[static_cast<int>(route)];
    if (!queue.answers.empty()) {
        queue.last = std::move(queue.answers.front());
        queue.answers.pop_front();
    }
    return queue.last ? *queue.last : fallback;
}

void FakeTopup::script(Route route, std::vector<Response> answers) {
    std::lock_guard lock(mutex_);
    Queue& queue = queues_[static_cast<int>(route)];
    queue.answers.assign(std::make_move_iterator(answers.begin()),
                         std::make_move_iterator(answers.end()));
    // Otherwise script(route, {}), which reset() relies on, would keep repeating the old answer
    // instead of the fallback.
    queue.last.reset();
}

void FakeTopup::reset() {
    script(Route::Token, {});
    script(Route::Balance, {});
}

std::vector<Request> FakeTopup::requests(Route route) const {
    const std::string path = route == Route::Token ? token_path : balance_path;
    std::vector<Request> out;
    for (auto& request : http_.log()) {
        if (request.path == path) out.push_back(std::move(request));
    }
    return out;
}

}  // namespace zl::fakes
