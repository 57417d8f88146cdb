/*
 * Sorts the marketplace's JSON answer to a currency switch into confirm, done or refused. The
 * checks run in a fixed order, and the first one that matches decides.
 */
#include "desktop/money/currency_answer.hpp"

#include "core/text.hpp"
#include "zuvelo/profile.hpp"

namespace zl::app {

namespace {

// The pointer looks into `answer`, so it is valid only while that object lives unchanged.
const nlohmann::json* string_member(const nlohmann::json& answer, std::string_view key) {
    if (!answer.is_object()) return nullptr;
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_string()) return nullptr;
    return &*found;
}

}  // namespace

SwitchAnswer read_switch_answer(const nlohmann::json& answer) {
    if (const auto* modal = string_member(answer, "modal")) {
        auto window = market::read_currency_switch_window(modal->get_ref<const std::string&>());
        return SwitchConfirm{std::move(window.title), std::move(window.body)};
    }
    if (string_member(answer, "url")) return SwitchDone{};
    // The first string decides, even a blank one.
    for (const std::string_view key : {"msg", "error", "message"}) {
        // With {"msg": 5, "error": " no "} the number is passed over and the text is "no"; with
        // {"msg": " ", "error": "no"} the loop stops at "msg" and the default text is used.
        if (const auto* text = string_member(answer, key)) {
            const auto trimmed = core::trim(text->get_ref<const std::string&>());
            if (trimmed.empty()) break;
            return SwitchRefused{std::string(trimmed)};
        }
    }
    return SwitchRefused{std::string(switch_refused_text)};
}

}  // namespace zl::app
