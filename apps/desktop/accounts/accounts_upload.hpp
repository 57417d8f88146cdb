#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/json_record.hpp"
#include "desktop/bridge/command_table.hpp"
#include "desktop/cloud/cloud.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/lots_records.hpp"

namespace zl::app {

class AppContext;
class LotsState;
struct AccountsState;

// One planned lot as the import page sends it back.
struct CreateLot {
    std::uint64_t key = 0;
    std::string title;
    std::vector<market::FormPair> values;  // the new lot's form; unused for an existing one
    std::vector<std::string> secrets;
    std::optional<std::uint64_t> existing;
    std::vector<std::string> fingerprints;
};

struct CreateRequest {
    std::uint64_t nodeId = 0;
    std::string game;
    std::string section;
    bool deactivateAfterSale = false;
    std::vector<CreateLot> lots;
};

struct CreateResult {
    std::uint64_t key = 0;
    std::string title;
    bool ok = false;
    bool appended = false;
    std::uint64_t accounts = 0;
    std::optional<std::uint64_t> offerId;
    std::optional<std::string> message;
};

// What `accounts_create` answers: a result per lot tried, and whether the seller stopped the
// run before the last.
struct AccountsCreateAnswer {
    std::vector<CreateResult> results;
    bool stopped = false;
};

inline constexpr std::size_t most_account_lots = 1000;

// One lot: the number of secrets it put on the marketplace, or why it failed.
using LotUpload = std::variant<std::uint64_t, std::string>;
// Around each save of a lot: `sending` just before it goes out, `refused` when the
// marketplace answered that it stored nothing. A save without an answer (a dropped
// connection, a server error, an answer that cannot be read) gets neither: the lot may be
// on the marketplace.
struct LotSaveHooks {
    std::function<void()> sending;
    std::function<void()> refused;
};
Task<LotUpload> upload_account_lot(AppContext& app, market::MarketClient client, std::uint64_t node,
                                   bool deactivate_after_sale, const CreateLot& lot,
                                   const LotSaveHooks& hooks = {});
// `accounts_create`.
Task<core::Result<AccountsCreateAnswer>> upload_account_lots(AppContext& app, AccountsState& state,
                                                             LotsState& lots_state,
                                                             CreateRequest request);

}  // namespace zl::app

template <>
struct zl::core::JsonRecord<zl::app::CreateLot> {
    using R = zl::app::CreateLot;
    static constexpr std::string_view expecting = "struct CreateLot";
    static constexpr auto fields = std::tuple{
        required_field("key", &R::key),       required_field("title", &R::title),
        required_field("values", &R::values), required_field("secrets", &R::secrets),
        field("existing", &R::existing),      field("fingerprints", &R::fingerprints),
    };
    static R defaults() { return {}; }
};

// The positional form holds five or six values: `existing` is never left out.
template <>
struct zl::core::JsonCodec<zl::app::CreateLot> : zl::core::JsonRecordCodec<zl::app::CreateLot> {
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, zl::app::CreateLot& out) {
        if (v.is_array() && v.size() < 5) {
            return cx.fail(
                json_invalid_length_text(v.size(), "struct CreateLot with 5 or 6 elements"));
        }
        return JsonRecordCodec<zl::app::CreateLot>::read_value(cx, v, out);
    }
};

template <>
struct zl::core::JsonRecord<zl::app::CreateRequest> {
    using R = zl::app::CreateRequest;
    static constexpr std::string_view expecting = "struct CreateRequest";
    static constexpr auto fields = std::tuple{
        required_field("nodeId", &R::nodeId),
        required_field("game", &R::game),
        required_field("section", &R::section),
        required_field("deactivateAfterSale", &R::deactivateAfterSale),
        required_field("lots", &R::lots),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::CreateResult> {
    using R = zl::app::CreateResult;
    static constexpr std::string_view expecting = "struct CreateResult";
    static constexpr auto fields = std::tuple{
        field("key", &R::key),
        field("title", &R::title),
        field("ok", &R::ok),
        field("appended", &R::appended),
        field("accounts", &R::accounts),
        field("offerId", &R::offerId),
        field("message", &R::message),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::AccountsCreateAnswer> {
    using R = zl::app::AccountsCreateAnswer;
    static constexpr std::string_view expecting = "struct AccountsCreateAnswer";
    static constexpr auto fields = std::tuple{
        field("results", &R::results),
        field("stopped", &R::stopped),
    };
    static R defaults() { return {}; }
};
