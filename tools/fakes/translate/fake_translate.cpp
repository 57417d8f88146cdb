/*
 * Answers GET /get by looking up the decoded q in a map of functions, and makes up a translation
 * when the text has no entry. queries() and last_langpair() keep no state of their own: they
 * decode the server's log at each call, so clearing it empties both.
 */
#include "tools/fakes/translate/fake_translate.hpp"

#include <nlohmann/json.hpp>

#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

FakeTranslate::FakeTranslate() {
    http_.route("GET", "/get", [this](const Request& request) { return answer(request); });
}

void FakeTranslate::script(std::string text, std::function<Response()> answer) {
    std::lock_guard lock(mutex_);
    // Scripting a text again replaces its entry; answering does not use the entry up.
    scripted_[std::move(text)] = std::move(answer);
}

void FakeTranslate::script(std::string text, Response answer) {
    script(std::move(text), [answer] { return answer; });
}

Response FakeTranslate::translation(std::string translated) {
    const nlohmann::json body = {
        {"responseData", {{"translatedText", std::move(translated)}, {"match", 0.85}}},
        {"quotaFinished", false},
        {"responseDetails", ""},
        {"responseStatus", 200},
    };
    return Response::text(200, body.dump(), "application/json; charset=utf-8");
}

Response FakeTranslate::answer(const Request& request) {
    const auto q = form_field(decode_form(request.query), "q").value_or("");
    std::function<Response()> scripted;
    {
        std::lock_guard lock(mutex_);
        // Copied so that it runs after the lock is released: a function that waits would otherwise
        // block script() and the other requests.
        if (auto found = scripted_.find(q); found != scripted_.end()) scripted = found->second;
    }
    return scripted ? scripted() : translation("EN " + q);
}

std::vector<std::string> FakeTranslate::queries() const {
    std::vector<std::string> out;
    for (const auto& request : http_.log()) {
        out.push_back(form_field(decode_form(request.query), "q").value_or(""));
    }
    return out;
}

std::string FakeTranslate::last_langpair() const {
    const auto log = http_.log();
    // back() needs a non-empty log.
    if (log.empty()) return {};
    return form_field(decode_form(log.back().query), "langpair").value_or("");
}

}  // namespace zl::fakes
