/*
 * Asks toncenter for a wallet's TON balance and state or its USDT balance, and turns the answer
 * into plain values or a typed failure. The two public lookups build a URL and hand it to ton_get,
 * which adds the key, sends the request, parses the body and waits out overload answers. Separate
 * read_ functions then interpret the JSON without any network, treating missing or oddly typed
 * fields as ordinary cases. A client comes from build_ton_client and is passed by value, so each
 * lookup owns its copy while it is suspended.
 */
#include "ton/toncenter.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/http_async.hpp"
#include "core/secret_mask.hpp"
#include "core/text.hpp"

namespace zl::ton {
namespace {

struct TonAnswer {
    std::uint16_t status = 0;
    nlohmann::json body;  // null when the body is not JSON
};

std::string with_query(std::string base, std::string_view path,
                       const std::vector<std::pair<std::string, std::string>>& pairs) {
    base += path;
    base += '?';
    base += core::encode_form(pairs);
    return base;
}

// The usual tree, except that a "balance" given as a whole number beyond 64 bits keeps its
// digits as a string, which the amount rule reads to the last nanoton; a double would round
// it away.
class BalanceDigitsBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  public:
    using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
    using Base::Base;

    // Runs before the value's own event, so the flag is already set when number_float sees the
    // number.
    bool key(std::string& name) {
        balance_next_ = name == "balance";
        return Base::key(name);
    }
    // Opening a container clears the flag, so a large number that opens a list under "balance"
    // stays a float.
    bool start_object(std::size_t size) {
        balance_next_ = false;
        return Base::start_object(size);
    }
    bool start_array(std::size_t size) {
        balance_next_ = false;
        return Base::start_array(size);
    }
    // The parser reports an integer that fits neither 64-bit type as a float, together with its
    // source text. Text made of digits alone marks that case; "1.5", "1e30" or a minus sign fails
    // the test and stays a double.
    bool number_float(double value, const std::string& text) {
        const bool whole = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        if (balance_next_ && whole) {
            std::string digits = text;
            return Base::string(digits);
        }
        return Base::number_float(value, text);
    }

  private:
    bool balance_next_ = false;
};

// The body as JSON, null when it is not JSON.
nlohmann::json parse_answer(const std::string& body) {
    nlohmann::json value;
    // With exceptions off, a malformed body ends in a false result or the error flag instead of a
    // throw. Null is returned then, since value may hold a half-built tree.
    BalanceDigitsBuilder builder(value, false);
    if (!nlohmann::json::sax_parse(body, &builder) || builder.is_errored()) return nullptr;
    return value;
}

// One call: the request, then the back-off while the service says it is overloaded.
core::Task<core::Result<TonAnswer, FragmentError>> ton_get(core::Runtime& runtime, TonClient client,
                                                           std::string url) {
    int attempts = 0;
    for (;;) {
        // Built anew on every turn, because the previous request was moved into send_async.
        auto request = core::HttpRequest::get(url);
        with_api_key(request, client);
        auto sending = core::send_async(runtime, client.http, std::move(request));
        auto sent = co_await std::move(sending);
        // Only overload answers are repeated. A transport failure ends the call at once, and any
        // other HTTP status is returned as an answer for the caller to judge.
        if (!sent) co_return classify_transport_error(sent.error());
        TonAnswer answer{sent->status, parse_answer(sent->body)};
        if (!is_rate_limited(answer.status, answer.body)) co_return answer;
        // Checked before counting, so attempts 0 to 3 wait 1.2, 2.4, 3.6 and 4.8 s, 12 s in all,
        // and a fifth overload answer ends here.
        if (attempts >= toncenter_retries) {
            co_return FragmentError{TonFailure{std::string(toncenter_overload_text)}};
        }
        ++attempts;
        co_await core::sleep_for(runtime.clock(), toncenter_backoff_step * attempts);
    }
}

// Null for a missing key and for a value that is not an object, so callers can pass a null body.
// The pointer refers into value and must not outlive it.
const nlohmann::json* member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace

core::Result<TonClient> build_ton_client(const std::optional<std::string>& api_key,
                                         std::string_view proxy_url,
                                         const TonClientOptions& options) {
    auto proxy = core::HttpProxy::parse(proxy_url);
    if (!proxy) {
        return core::make_app_error_kept(core::ErrorKind::Internal,
                                         std::string(bad_tg_proxy_url_text));
    }
    core::HttpClientOptions http;
    http.proxy = std::move(*proxy);
    http.timeout = options.timeout;
    http.ca_file = options.ca_file;
    auto built = core::HttpClient::build(std::move(http));
    if (!built) {
        return core::make_app_error_kept(
            core::ErrorKind::Internal,
            fragment_error_text(classify_transport_error(built.error())));
    }
    TonClient client{std::nullopt, std::move(*built)};
    // The key is stored untrimmed; with_api_key trims it on use.
    if (api_key && !core::trim(*api_key).empty()) client.api_key = *api_key;
    return client;
}

core::HttpRequest& with_api_key(core::HttpRequest& request, const TonClient& client) {
    if (!client.api_key) return request;
    const auto key = core::trim(*client.api_key);
    // Checked again here because a TonClient can also be filled in without build_ton_client.
    if (key.empty()) return request;
    return request.header("X-API-Key", std::string(key), true);
}

// The body counts too: status 200 with {"code":429} is an overload, while the string "429" is not.
bool is_rate_limited(std::uint16_t status, const nlohmann::json& body) {
    if (status == 429) return true;
    const auto* code = member(body, "code");
    return code && code->is_number_integer() && code->get<std::int64_t>() == 429;
}

Amount read_amount(const nlohmann::json& value) {
    // Tested before the signed branch, because values above the int64 maximum exist only as
    // unsigned and would change on the way through int64.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto signed_value = value.get<std::int64_t>();
        return signed_value < 0 ? 0 : static_cast<Amount>(signed_value);
    }
    if (!value.is_string()) return 0;
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    constexpr Amount max = ~Amount{0};
    Amount out = 0;
    for (const char c : text) {
        // One foreign character voids the whole amount: "12.5" is 0, not 12.
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<unsigned>(c - '0');
        // Tests the next step before taking it, since an unsigned overflow would wrap silently.
        // With a maximum of 255, 25 followed by 5 passes, as (255 - 5) / 10 = 25, while 25
        // followed by 6 is refused, as 249 / 10 = 24.
        if (out > (max - digit) / 10) return 0;
        out = out * 10 + digit;
    }
    return out;
}

// Exact up to 2^53 units, about 9 million TON in nanotons; larger amounts may round.
double amount_to_double(Amount amount) {
    return static_cast<double>(amount);
}

FragmentError classify_transport_error(const core::HttpError& error) {
    using Kind = core::HttpErrorKind;
    // The proxy is blamed only while connecting. A connecting error that matches none of the three
    // cases, such as an unresolved name, falls through to NetworkFailure.
    if (error.connecting) {
        // A name that does not resolve is no refusal: the proxy was never reached.
        bool unresolved = false;
        for (const auto& cause : error.causes) {
            unresolved = unresolved || cause.find("resolve") != std::string::npos;
        }
        if (error.kind == Kind::Connect && !unresolved) {
            return {ProxyFailure{std::string(tg_proxy_refused_text)}};
        }
        if (error.kind == Kind::Timeout) return {ProxyFailure{std::string(tg_proxy_silent_text)}};
        if (error.kind == Kind::ProxyAuth) return {ProxyFailure{std::string(tg_proxy_login_text)}};
    }
    return {NetworkFailure{core::http_failure_text(error)}};
}

// Judges the body alone, without the HTTP status. "ok" must be the boolean true, but a missing
// result or balance after that is still a success with 0 and inactive.
core::Result<AddressInfo, FragmentError> read_address_information(const nlohmann::json& body) {
    const auto* ok = member(body, "ok");
    if (!ok || !ok->is_boolean() || !ok->get<bool>()) {
        const auto* text = member(body, "error");
        return FragmentError{TonFailure{text && text->is_string()
                                            ? text->get<std::string>()
                                            : std::string(toncenter_silent_text)}};
    }
    AddressInfo info;
    if (const auto* result = member(body, "result")) {
        if (const auto* balance = member(*result, "balance")) info.balance = read_amount(*balance);
        const auto* state = member(*result, "state");
        info.active =
            state && state->is_string() && state->get_ref<const std::string&>() == "active";
    }
    return info;
}

// Nothing means unknown and 0.0 means known to be empty, so the two must not be merged. An empty
// list is 0.0, but a first entry without an address is nothing.
std::optional<double> read_usdt_balance(std::uint16_t status, const nlohmann::json& body) {
    if (status < 200 || status > 299) return std::nullopt;
    const auto* wallets = member(body, "jetton_wallets");
    if (!wallets || !wallets->is_array()) return std::nullopt;
    if (wallets->empty()) return 0.0;
    const auto& first = wallets->front();
    const auto* address = member(first, "address");
    if (!address || !address->is_string() || address->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    const auto* balance = member(first, "balance");
    const Amount units = balance ? read_amount(*balance) : 0;
    // USDT has six decimals: 2500000 units are 2.5.
    return amount_to_double(units) / 1e6;
}

core::Task<core::Result<AddressInfo, FragmentError>> get_address_information(core::Runtime& runtime,
                                                                             TonClient client,
                                                                             std::string address) {
    std::string url = with_query(client.v2_base, "getAddressInformation", {{"address", address}});
    // Copied now because the client is moved into ton_get on the next line, and the key is needed
    // for masking afterwards.
    const std::string key = client.api_key ? std::string(core::trim(*client.api_key)) : "";
    auto calling = ton_get(runtime, std::move(client), std::move(url));
    auto answer = co_await std::move(calling);
    if (!answer) co_return std::move(answer).error();
    auto info = read_address_information(answer->body);
    // toncenter's own error text may quote the key it was sent.
    if (!info) {
        if (auto* failure = std::get_if<TonFailure>(&info.error().detail)) {
            failure->message = core::mask_secret(failure->message, key);
        }
    }
    co_return info;
}

core::Task<std::optional<double>> usdt_balance(core::Runtime& runtime, TonClient client,
                                               std::string owner) {
    // One entry is enough, as the reader looks only at the first wallet.
    std::string url = with_query(client.v3_base, "jetton/wallets",
                                 {{"owner_address", std::move(owner)},
                                  {"jetton_address", std::string(usdt_jetton_master)},
                                  {"limit", "1"}});
    auto calling = ton_get(runtime, std::move(client), std::move(url));
    auto answer = co_await std::move(calling);
    // Transport failures and exhausted retries become "unknown" here, not a zero balance.
    if (!answer) co_return std::nullopt;
    co_return read_usdt_balance(answer->status, answer->body);
}

}  // namespace zl::ton
