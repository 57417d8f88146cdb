#pragma once

#include "core/result.hpp"

namespace zl::app {

// The desktop session's autostart entry for this program, which starts it with the launch
// argument "--autostart". Each call may fail; the error's message is the failure's own text.
// Calls block briefly (a small file or registry access) and may come from any thread.
class Autostart {
  public:
    virtual ~Autostart() = default;

    // Whether the entry is present and enabled.
    virtual core::Result<bool> is_enabled() = 0;
    virtual core::Result<void> enable() = 0;
    virtual core::Result<void> disable() = 0;
};

}  // namespace zl::app
