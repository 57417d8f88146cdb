#pragma once

#include <memory>
#include <string_view>

namespace zl::app {

// The signed-in marketplace session (none at start). Its slots are declared in
// desktop/session/auth.hpp, so this header stays free of the marketplace client.
class AuthState {
  public:
    static constexpr std::string_view state_name = "AuthState";
    struct Slots;
    AuthState();
    ~AuthState();
    AuthState(const AuthState&) = delete;
    AuthState& operator=(const AuthState&) = delete;
    Slots& slots() const { return *slots_; }

  private:
    std::unique_ptr<Slots> slots_;
};

}  // namespace zl::app
