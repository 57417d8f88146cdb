#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace zl::app {

// The marketplace asks the seller to confirm the switch in its own words.
struct SwitchConfirm {
    std::string title;
    std::string text;
};
// The marketplace has switched the account.
struct SwitchDone {};
// The marketplace refused; `text` is what to tell the seller.
struct SwitchRefused {
    std::string text;
};
using SwitchAnswer = std::variant<SwitchConfirm, SwitchDone, SwitchRefused>;

inline constexpr std::string_view switch_refused_text = "Zuvelo не подтвердил смену валюты";

// The answer of "account/switchCurrency": a "modal" fragment asks for confirmation, a
// "url" means switched, anything else is a refusal with the first string of "msg",
// "error" or "message". Values of other types count as absent.
SwitchAnswer read_switch_answer(const nlohmann::json& answer);

}  // namespace zl::app
