/*
 * Keeps the command declarations and their handlers, and finds both by name. The constructor sorts
 * positions of the rows rather than the rows themselves, so a row's place in specs_ also indexes
 * the two handler vectors. Registration goes through slot_for(), which throws on an unknown name,
 * a wrong run mode or a repeat. Names starting with "plugin:" live in a separate map and have no
 * row.
 */
#include "desktop/bridge/command_table.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace zl::app {

namespace {

// Shorter names first, then bytes, so a lookup never compares names of another length.
bool name_less(std::string_view a, std::string_view b) {
    // By this order "b" comes before "aa", so it is not alphabetical. The sort and the search must
    // both use it.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Counts up to the first empty key, so slots must be filled from the front without gaps.
template <class Slots>
std::size_t filled(const Slots& slots) {
    std::size_t n = 0;
    while (n < slots.size() && !slots[n].key.empty()) ++n;
    return n;
}

}  // namespace

// The span points into this spec and must not outlive it.
std::span<const ArgSpec> CommandSpec::args() const {
    return {arg_slots.data(), filled(arg_slots)};
}

std::span<const StateSpec> CommandSpec::states() const {
    std::size_t n = 0;
    while (n < state_slots.size() && !state_slots[n].state.empty()) ++n;
    return {state_slots.data(), n};
}

// The rows are not copied, so the storage behind `specs` must outlive the table. The handler
// vectors get their full size here and do not grow later, which keeps the pointers given by find()
// valid.
CommandTable::CommandTable(std::span<const CommandSpec> specs)
    : specs_(specs), by_name_(specs.size()), light_(specs.size()), task_(specs.size()) {
    for (std::size_t i = 0; i < specs.size(); ++i) by_name_[i] = static_cast<std::uint16_t>(i);
    std::sort(by_name_.begin(), by_name_.end(), [&](std::uint16_t a, std::uint16_t b) {
        return name_less(specs_[a].name, specs_[b].name);
    });
}

CommandTable::~CommandTable() = default;

const CommandSpec* CommandTable::find_spec(std::string_view name) const {
    auto it = std::lower_bound(
        by_name_.begin(), by_name_.end(), name,
        [&](std::uint16_t i, std::string_view n) { return name_less(specs_[i].name, n); });
    // lower_bound gives the first name not less than the wanted one, which may be a different
    // name, so equality is still tested.
    if (it == by_name_.end() || specs_[*it].name != name) return nullptr;
    return &specs_[*it];
}

std::size_t CommandTable::slot_for(std::string_view name, RunMode mode) const {
    const CommandSpec* spec = find_spec(name);
    if (!spec) throw std::logic_error("command " + std::string(name) + " is not in the table");
    if (spec->mode != mode) {
        throw std::logic_error("command " + std::string(name) +
                               " registered with the wrong "
                               "run mode");
    }
    // find_spec returns a pointer into specs_, so the subtraction gives the row's position.
    auto slot = static_cast<std::size_t>(spec - specs_.data());
    if (light_[slot] || task_[slot]) {
        throw std::logic_error("command " + std::string(name) + " registered twice");
    }
    return slot;
}

void CommandTable::add_light(std::string_view name, LightHandler handler) {
    // An empty handler would look the same as an unregistered slot to find() and slot_for().
    if (!handler) throw std::logic_error("empty handler for " + std::string(name));
    light_[slot_for(name, RunMode::Light)] = std::move(handler);
}

void CommandTable::add_task(std::string_view name, TaskHandler handler) {
    if (!handler) throw std::logic_error("empty handler for " + std::string(name));
    task_[slot_for(name, RunMode::Task)] = std::move(handler);
}

void CommandTable::add_framework(std::string_view key, LightHandler handler) {
    // find() picks the map by this prefix, so a key without it could not be reached.
    if (!key.starts_with("plugin:")) {
        throw std::logic_error("framework key " + std::string(key) + " lacks \"plugin:\"");
    }
    if (!handler) throw std::logic_error("empty handler for " + std::string(key));
    if (!framework_.emplace(std::string(key), std::move(handler)).second) {
        throw std::logic_error("framework function " + std::string(key) + " registered twice");
    }
}

CommandTable::Entry CommandTable::find(std::string_view name) const {
    if (name.starts_with("plugin:")) {
        auto it = framework_.find(name);
        if (it == framework_.end()) return {};
        return Entry{nullptr, &it->second, nullptr};
    }
    const CommandSpec* spec = find_spec(name);
    if (!spec) return {};
    auto slot = static_cast<std::size_t>(spec - specs_.data());
    if (light_[slot]) return Entry{spec, &light_[slot], nullptr};
    if (task_[slot]) return Entry{spec, nullptr, &task_[slot]};
    // A declared command without a handler gives a null spec as well, just like an unknown name.
    return {};
}

}  // namespace zl::app
