/*
 * Stores shared objects by type, at most one for each. Lookups share the lock and additions take
 * it alone. Slots are searched in order, by type for access and by name only in holds().
 */
#include "desktop/context/managed_states.hpp"

#include <mutex>
#include <stdexcept>
#include <string>

namespace zl::app {

namespace {

// A template so that it serves const and mutable slots alike. The caller must already hold mutex_.
template <class Slots>
auto find_slot(Slots& slots, std::type_index type) {
    auto it = slots.begin();
    while (it != slots.end() && it->type != type) ++it;
    return it;
}

}  // namespace

bool ManagedStates::holds(std::string_view state_name) const {
    std::shared_lock lock(mutex_);
    for (const auto& slot : slots_) {
        if (slot.name == state_name) return true;
    }
    return false;
}

void ManagedStates::put(std::type_index type, std::string_view name, std::shared_ptr<void> object) {
    if (!object) throw std::logic_error("managed state " + std::string(name) + " is null");
    std::unique_lock lock(mutex_);
    // Only the type has to be unique; a name already used by another type is not refused.
    if (find_slot(slots_, type) != slots_.end()) {
        throw std::logic_error("managed state " + std::string(name) + " added twice");
    }
    slots_.push_back(Slot{type, name, std::move(object)});
}

std::shared_ptr<void> ManagedStates::find(std::type_index type) const {
    std::shared_lock lock(mutex_);
    auto it = find_slot(slots_, type);
    return it == slots_.end() ? nullptr : it->object;
}

std::shared_ptr<void> ManagedStates::find_or_put(
    std::type_index type, std::string_view name,
    const std::function<std::shared_ptr<void>()>& make) {
    if (auto existing = find(type)) return existing;
    std::unique_lock lock(mutex_);
    auto it = find_slot(slots_, type);
    // Looked up again because another thread may have added the object between the two locks.
    // make() then runs under the exclusive lock, so it must not call back into this registry.
    if (it != slots_.end()) return it->object;
    auto object = make();
    if (!object) throw std::logic_error("managed state " + std::string(name) + " is null");
    slots_.push_back(Slot{type, name, object});
    return object;
}

}  // namespace zl::app
