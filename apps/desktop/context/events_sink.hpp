#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace zl::app {

// Where commands and background tasks send events for the interface. Callable from any
// thread; a delivery failure is swallowed, so an emission never fails its caller.
class EventSink {
  public:
    virtual ~EventSink() = default;

    // To every window.
    virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
    // To the window with this label only.
    virtual void emit_to(std::string_view label, std::string_view event,
                         const nlohmann::ordered_json& payload) = 0;
};

}  // namespace zl::app
