/*
 * Serves the rental balance route over TLS from a queue of scripted answers and records the key
 * header of each request. The route's handler and the methods a test calls share mutex_, so a
 * script can be replaced while the server runs.
 */
#include "tools/fakes/rental/fake_rental.hpp"

#include <utility>

namespace zl::fakes {

FakeRental::FakeRental() : http_(ServerOptions{.tls = true}) {
    http_.route("GET", "/api/v1/account/balance", [this](const Request& request) {
        RentalAnswer answer{200, default_balance, std::nullopt};
        {
            std::lock_guard lock(mutex_);
            keys_.push_back(request.header("x-api-key").value_or(""));
            // With A and B queued, requests get A, B, B: last_ keeps the latest answer once the
            // queue is empty.
            if (!answers_.empty()) {
                last_ = std::move(answers_.front());
                answers_.pop_front();
            }
            if (last_) answer = *last_;
        }
        Response response = Response::text(answer.status, answer.body, "application/json");
        if (answer.retry_after) response.with_header("retry-after", *answer.retry_after);
        return response;
    });
}

// Its handlers read the members below the server.
FakeRental::~FakeRental() {
    http_.stop();
}

void FakeRental::script(std::vector<RentalAnswer> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(std::make_move_iterator(answers.begin()),
                    std::make_move_iterator(answers.end()));
    // Without this, an empty script would go on repeating the old answer instead of returning to
    // default_balance.
    last_.reset();
}

std::vector<std::string> FakeRental::keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
}

std::size_t FakeRental::count() const {
    std::lock_guard lock(mutex_);
    return keys_.size();
}

}  // namespace zl::fakes
