#pragma once
// The change of the account currency on the marketplace, with the settings' money amounts
// carried over at the rate the marketplace's own showcase shows.

#include <optional>
#include <string>
#include <tuple>

#include "core/json_record.hpp"
#include "core/json_shape.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/money/currency_answer.hpp"
#include "zuvelo/page_main.hpp"

namespace zl::app {

class AppContext;

// The settings' amounts carried over at `rate` (one unit of `from` in `to`).
struct CurrencyConverted {
    std::string from;
    std::string to;
    double rate = 0;
};

// `account_currency`'s answer: {"state":"confirm", title, text} while the marketplace wants
// the seller's confirmation; {"state":"done", profile, converted, note} once switched.
struct CurrencyAnswer {
    std::optional<SwitchConfirm> confirm;
    market::ProfileCard profile;
    std::optional<CurrencyConverted> converted;
    std::optional<std::string> note;
};

Task<core::Result<CurrencyAnswer>> account_currency(AppContext& app, std::string currency,
                                                    bool confirmed);
// `account_currency_cancel`: forgets a switch waiting for confirmation.
void account_currency_cancel(AppContext& app);

// `account_currency` and `account_currency_cancel`.
void register_currency_commands(CommandTable& table, AppContext& app);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::CurrencyConverted> {
    using R = zl::app::CurrencyConverted;
    static constexpr std::string_view expecting = "struct CurrencyConverted";
    static constexpr auto fields = std::tuple{
        field("from", &R::from),
        field("to", &R::to),
        field("rate", &R::rate),
    };
    static R defaults() { return {}; }
};

// Each form writes only its own keys.
template <>
struct zl::core::JsonCodec<zl::app::CurrencyAnswer> {
    static void write_text(JsonTextWriter& w, const zl::app::CurrencyAnswer& answer) {
        w.begin_object();
        w.key("state");
        if (answer.confirm) {
            w.string("confirm");
            w.key("title");
            w.string(answer.confirm->title);
            w.key("text");
            w.string(answer.confirm->text);
        } else {
            w.string("done");
            w.key("profile");
            write_record(w, answer.profile);
            w.key("converted");
            write_record(w, answer.converted);
            w.key("note");
            write_record(w, answer.note);
        }
        w.end_object();
    }
    // The keys of both forms; those of the other form are absent.
    static nlohmann::ordered_json shape() {
        const auto absent = [](nlohmann::ordered_json inner) {
            nlohmann::ordered_json out = nlohmann::ordered_json::object();
            out["optional"] = std::move(inner);
            return out;
        };
        nlohmann::ordered_json keys = nlohmann::ordered_json::object();
        keys["state"] = nlohmann::ordered_json::object();
        keys["state"]["enum"] = nlohmann::ordered_json::array({"confirm", "done"});
        keys["title"] = absent("string");
        keys["text"] = absent("string");
        keys["profile"] = absent(json_shape<zl::market::ProfileCard>());
        keys["converted"] = json_shape<std::optional<zl::app::CurrencyConverted>>();
        keys["note"] = json_shape<std::optional<std::string>>();
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        out["record"] = std::move(keys);
        return out;
    }
};
