/*
 * Answers form POSTs to /api/v2 by their "action" field and records each decoded form. The handler
 * starts from a built-in default, then lets a script for that action override it. script(),
 * forms() and count() share the scripts and the form log with the handler under one mutex, so a
 * test can script and inspect while calls arrive.
 */
#include "tools/fakes/smm/fake_smm.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zl::fakes {

namespace {

SmmAnswer default_answer(const std::string& action) {
    if (action == "balance") return {200, FakeSmm::default_balance};
    if (action == "services") return {200, FakeSmm::default_services};
    return {200, R"({"error":"Incorrect request"})"};
}

}  // namespace

FakeSmm::FakeSmm() : http_(ServerOptions{.tls = true}) {
    http_.route("POST", "/api/v2", [this](const Request& request) {
        FormPairs form = decode_form(request.body);
        const std::string action = form_field(form, "action").value_or("");
        SmmAnswer answer = default_answer(action);
        {
            std::lock_guard lock(mutex_);
            forms_.push_back(std::move(form));
            // An action without a script gets an empty entry here, which leaves the default answer
            // standing.
            Script& script = scripts_[action];
            if (!script.queued.empty()) {
                // The answer taken stays in last, so a script of A, B answers A, B, B and so on.
                script.last = std::move(script.queued.front());
                script.queued.pop_front();
            }
            if (script.last) answer = *script.last;
        }
        Response response = Response::text(answer.status, answer.body, answer.content_type);
        response.drop = answer.drop;
        return response;
    });
}

// Its handlers read the members below the server.
FakeSmm::~FakeSmm() {
    http_.stop();
}

void FakeSmm::script(const std::string& action, std::vector<SmmAnswer> answers) {
    std::lock_guard lock(mutex_);
    Script& script = scripts_[action];
    script.queued.assign(std::make_move_iterator(answers.begin()),
                         std::make_move_iterator(answers.end()));
    // With last cleared too, an empty list brings the default answer back.
    script.last.reset();
}

std::vector<FormPairs> FakeSmm::forms() const {
    std::lock_guard lock(mutex_);
    return forms_;
}

std::size_t FakeSmm::count(const std::string& action) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(forms_.begin(), forms_.end(), [&](const auto& f) {
        return form_field(f, "action") == action;
    }));
}

}  // namespace zl::fakes
