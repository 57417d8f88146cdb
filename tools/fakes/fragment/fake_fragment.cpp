/*
 * Serves a start page whose inline script fetches up to three step routes in order, each answering
 * with Set-Cookie headers, so a browser that loads the page gathers the session's cookies one step
 * at a time. script() and page() share the step count and pause under the mutex; a change reaches
 * only pages built after it. steps_taken() and page_loads() keep no counters and work from the
 * server's request log.
 */
#include "tools/fakes/fragment/fake_fragment.hpp"

#include <array>
#include <string_view>

namespace zl::fakes {

namespace {

// The order matters: a page takes the first so many names, and each must match a route registered
// in the constructor.
constexpr std::array<std::string_view, 3> step_names = {"start", "telegram", "wallet"};
constexpr std::string_view step_prefix = "/_session/";

}  // namespace

FakeFragment::FakeFragment() : http_(ServerOptions{true, {host}}) {
    http_.route("GET", "/", [this](const Request&) {
        return Response::text(200, page(), "text/html; charset=utf-8");
    });
    const std::string attributes = "; Path=/; Secure; HttpOnly";
    http_.route("GET", std::string(step_prefix) + "start", [attributes](const Request&) {
        return Response::text(200, "ok")
            .with_header("Set-Cookie", std::string("stel_ssid=") + ssid + attributes)
            .with_header("Set-Cookie", std::string("stel_dt=") + dt + attributes);
    });
    http_.route("GET", std::string(step_prefix) + "telegram", [attributes](const Request&) {
        return Response::text(200, "ok").with_header(
            "Set-Cookie", std::string("stel_token=") + token + "; Domain=" + host + attributes);
    });
    http_.route("GET", std::string(step_prefix) + "wallet", [attributes](const Request&) {
        return Response::text(200, "ok").with_header(
            "Set-Cookie", std::string("stel_ton_token=") + ton_token + attributes);
    });
}

// Its handlers read the members below the server.
FakeFragment::~FakeFragment() {
    http_.stop();
}

void FakeFragment::script(std::size_t steps, std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex_);
    // Clamped so that page() never indexes past step_names: 5 becomes 3.
    steps_ = std::min(steps, step_names.size());
    pause_ = pause;
}

std::string FakeFragment::page() const {
    std::size_t steps = 0;
    std::chrono::milliseconds pause{0};
    {
        // Both values are copied under one lock, so a page never mixes two scripts.
        std::lock_guard lock(mutex_);
        steps = steps_;
        pause = pause_;
    }
    std::string list;
    for (std::size_t i = 0; i < steps; ++i) {
        if (!list.empty()) list += ',';
        list += '"';
        list += step_names[i];
        list += '"';
    }
    // With 2 steps and a pause of 1500 the script starts "const steps=["start","telegram"];const
    // pause=1500". then(next,next) goes on after a failed fetch too, and an empty list returns at
    // once.
    return "<!doctype html><meta charset=\"utf-8\"><title>Fragment</title><script>"
           "const steps=[" +
           list + "];const pause=" + std::to_string(pause.count()) +
           ";let i=0;function next(){if(i>=steps.length)return;"
           "setTimeout(()=>fetch('" +
           std::string(step_prefix) + "'+steps[i++]).then(next,next),pause);}next();</script>";
}

std::string FakeFragment::full_cookie_line() {
    return std::string("stel_ssid=") + ssid + "; stel_dt=" + dt + "; stel_token=" + token +
           "; stel_ton_token=" + ton_token;
}

std::vector<std::string> FakeFragment::steps_taken() const {
    std::vector<std::string> taken;
    for (const auto& request : http_.log()) {
        if (request.path.starts_with(step_prefix)) {
            taken.push_back(request.path.substr(step_prefix.size()));
        }
    }
    return taken;
}

std::size_t FakeFragment::page_loads() const {
    std::size_t n = 0;
    for (const auto& request : http_.log()) n += request.path == "/";
    return n;
}

}  // namespace zl::fakes
