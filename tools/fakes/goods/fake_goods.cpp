/*
 * Answers the balance route from a queue that script() fills and keeps the authorization header of
 * each request to it. The route handler and the public methods share the queue, the last answer
 * and the headers, all under one mutex.
 */
#include "tools/fakes/goods/fake_goods.hpp"

#include <utility>

namespace zl::fakes {

Response FakeGoods::json(int status, std::string body) {
    return Response::text(status, std::move(body), "application/json");
}

FakeGoods::FakeGoods() : http_(ServerOptions{.tls = true}) {
    http_.route("GET", "/api/v1/me", [this](const Request& request) {
        std::lock_guard lock(mutex_);
        authorizations_.push_back(request.header("authorization").value_or(""));
        if (!answers_.empty()) {
            // With A and B queued, requests get A, B, B and so on.
            last_ = std::move(answers_.front());
            answers_.pop_front();
        }
        return last_ ? *last_ : json(200, default_balance);
    });
}

// Its handlers read the members below the server.
FakeGoods::~FakeGoods() {
    http_.stop();
}

void FakeGoods::script(std::vector<Response> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(std::make_move_iterator(answers.begin()),
                    std::make_move_iterator(answers.end()));
    // Forgets the earlier script's last answer, so script({}) brings back the default balance.
    last_.reset();
}

std::vector<std::string> FakeGoods::authorizations() const {
    std::lock_guard lock(mutex_);
    return authorizations_;
}

std::size_t FakeGoods::count() const {
    std::lock_guard lock(mutex_);
    return authorizations_.size();
}

}  // namespace zl::fakes
