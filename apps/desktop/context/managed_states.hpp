#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <vector>

namespace zl::app {

// A managed state names itself the way the command table does ("AuthState", ...), so the
// dispatcher can tell a missing state before a command runs.
template <class T>
concept ManagedState = requires {
    { T::state_name } -> std::convertible_to<std::string_view>;
};

// The program's managed states, one object per type, living until exit. States are added
// at start-up, in the set-up step and, for some automations, on first use, while commands
// already run, so lookups and additions are guarded.
class ManagedStates {
  public:
    // Adding a type a second time is a programming error (std::logic_error).
    template <ManagedState T>
    void manage(std::shared_ptr<T> state) {
        put(typeid(T), T::state_name, std::static_pointer_cast<void>(std::move(state)));
    }

    // Null while the program holds no state of this type.
    template <ManagedState T>
    std::shared_ptr<T> get() const {
        return std::static_pointer_cast<T>(find(typeid(T)));
    }

    // The state, created by `make` (under the registry's lock) when not held yet.
    template <ManagedState T, class Make>
    std::shared_ptr<T> get_or_manage(Make&& make) {
        return std::static_pointer_cast<T>(
            find_or_put(typeid(T), T::state_name, [&]() -> std::shared_ptr<void> {
                return std::static_pointer_cast<void>(std::shared_ptr<T>(make()));
            }));
    }

    bool holds(std::string_view state_name) const;

  private:
    struct Slot {
        std::type_index type;
        std::string_view name;
        std::shared_ptr<void> object;
    };

    void put(std::type_index type, std::string_view name, std::shared_ptr<void> object);
    std::shared_ptr<void> find(std::type_index type) const;
    std::shared_ptr<void> find_or_put(std::type_index type, std::string_view name,
                                      const std::function<std::shared_ptr<void>()>& make);

    mutable std::shared_mutex mutex_;
    std::vector<Slot> slots_;
};

}  // namespace zl::app
