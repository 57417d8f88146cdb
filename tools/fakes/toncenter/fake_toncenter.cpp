/*
 * Imitates two toncenter endpoints, address information and jetton wallets, with answers chosen by
 * the requested address. Each handler first records the request through note(), then takes a
 * queued one-time answer if there is one, and otherwise builds JSON from the lasting state set for
 * that address or from a default. Setters, handlers and the request log share one mutex. The
 * observer runs between recording and answering, with that mutex released.
 */
#include "tools/fakes/toncenter/fake_toncenter.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace zl::fakes {
namespace {

// The -1 for a character that is not a hexadecimal digit is what lets decode() leave a malformed
// escape alone.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: "+" becomes a space and "%3A" becomes 3 * 16 + 10 = 58, a colon. A "%"
// without two hexadecimal digits after it is copied as it stands, so "a%2" stays "a%2".
std::string decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

// Returns the first value under the name; a missing name, a name without "=" and an empty value
// all give an empty string. Pairs are split before decoding, so an encoded "&" or "=" stays inside
// its value: "a=1%262" gives "1&2" for a.
std::string query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const auto equals = pair.find('=');
        if (decode(pair.substr(0, equals)) == name) {
            return equals == std::string_view::npos ? std::string()
                                                    : decode(pair.substr(equals + 1));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return {};
}

Response FakeToncenter::json(int status, std::string body) {
    return Response::text(status, std::move(body), "application/json");
}

FakeToncenter::FakeToncenter() : http_(ServerOptions{true, {"toncenter.com"}}) {
    http_.route("GET", "/api/v2/getAddressInformation",
                [this](const Request& request) { return answer_address(request); });
    http_.route("GET", "/api/v3/jetton/wallets",
                [this](const Request& request) { return answer_jetton(request); });
}

// Its handlers read the members below the server.
FakeToncenter::~FakeToncenter() {
    // Stopping comes first because the handlers use the mutex and maps, which must outlive the
    // last request.
    http_.stop();
}

void FakeToncenter::note(const TonRequest& request) {
    std::function<void(const TonRequest&)> observer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // The observer is copied under the lock and called after it is released, so it may call
        // back into this object, for example account() or requests(). The request is already in
        // the log by then.
        observer = observer_;
    }
    if (observer) observer(request);
}

Response FakeToncenter::answer_address(const Request& request) {
    TonRequest seen{"address", query_value(request.query, "address"), request.header("x-api-key")};
    // Runs before the lock is taken and before an answer is picked, so an account the observer
    // sets here already shapes this very answer.
    note(seen);
    std::lock_guard lock(mutex_);
    // Queued answers are used up one per request and win over the account. Once the queue is empty
    // the account below answers again.
    if (auto queued = address_queue_.find(seen.address);
        queued != address_queue_.end() && !queued->second.empty()) {
        Response answer = std::move(queued->second.front());
        queued->second.pop_front();
        return answer;
    }
    // An address nobody set is answered as a default TonAccount with status 200, not as an error.
    TonAccount account;
    if (const auto found = accounts_.find(seen.address); found != accounts_.end()) {
        account = found->second;
    }
    const nlohmann::json body = {{"ok", true},
                                 {"result",
                                  {{"@type", "raw.fullAccountState"},
                                   {"balance", account.balance},
                                   {"code", ""},
                                   {"data", ""},
                                   {"frozen_hash", ""},
                                   {"state", account.state}}}};
    return json(200, body.dump());
}

// Works like answer_address(), but looks answers up by the owner's address; the jetton asked for
// does not affect the choice.
Response FakeToncenter::answer_jetton(const Request& request) {
    TonRequest seen{"jetton", query_value(request.query, "owner_address"),
                    request.header("x-api-key")};
    note(seen);
    std::lock_guard lock(mutex_);
    if (auto queued = jetton_queue_.find(seen.address);
        queued != jetton_queue_.end() && !queued->second.empty()) {
        Response answer = std::move(queued->second.front());
        queued->second.pop_front();
        return answer;
    }
    JettonAnswer answer;
    if (const auto found = jettons_.find(seen.address); found != jettons_.end()) {
        answer = found->second;
    }
    nlohmann::json wallets = nlohmann::json::array();
    // NotFound leaves at once with a 404, while Empty is a successful reply with no wallets.
    // Wallet and NoAddress both list one wallet and differ only in whether its address is filled
    // in.
    switch (answer.kind) {
        case JettonAnswer::Kind::NotFound:
            return json(404, R"({"error":"not found"})");
        case JettonAnswer::Kind::Empty:
            break;
        case JettonAnswer::Kind::Wallet:
        case JettonAnswer::Kind::NoAddress:
            wallets.push_back(
                {{"address",
                  answer.kind == JettonAnswer::Kind::Wallet
                      ? "0:B113A994B5024A16719F69139328EB759596C38A25F59028B146FECDC3621DFE"
                      : ""},
                 {"balance", answer.balance},
                 {"owner", seen.address},
                 {"jetton", query_value(request.query, "jetton_address")}});
            break;
    }
    return json(
        200, nlohmann::json{{"jetton_wallets", wallets}, {"address_book", nlohmann::json::object()}}
                 .dump());
}

void FakeToncenter::account(const std::string& address, TonAccount account) {
    std::lock_guard lock(mutex_);
    accounts_[address] = std::move(account);
}

// Appends to what is still queued, so several calls line up one after another; jetton_answers()
// does the same for owners.
void FakeToncenter::address_answers(const std::string& address, std::vector<Response> answers) {
    std::lock_guard lock(mutex_);
    auto& queue = address_queue_[address];
    for (auto& answer : answers) queue.push_back(std::move(answer));
}

// Queues the rate-limit answer the given number of times, after which the address answers
// normally: with times 2 the third request succeeds if nothing else was queued. in_body chooses
// between HTTP 200 with code 429 only in the JSON and a real HTTP 429. Zero or fewer times queues
// nothing.
void FakeToncenter::overload(const std::string& address, int times, bool in_body) {
    std::vector<Response> answers;
    for (int i = 0; i < times; ++i) {
        answers.push_back(in_body
                              ? json(200, R"({"ok":false,"code":429,"error":"Ratelimit exceed"})")
                              : json(429, R"({"ok":false,"code":429,"error":"Ratelimit exceed"})"));
    }
    // The lock is taken in address_answers(), not here.
    address_answers(address, std::move(answers));
}

void FakeToncenter::jetton(const std::string& owner, JettonAnswer answer) {
    std::lock_guard lock(mutex_);
    jettons_[owner] = std::move(answer);
}

void FakeToncenter::jetton_answers(const std::string& owner, std::vector<Response> answers) {
    std::lock_guard lock(mutex_);
    auto& queue = jetton_queue_[owner];
    for (auto& answer : answers) queue.push_back(std::move(answer));
}

// Clears the answers and the request log but keeps the observer, which goes on seeing later
// requests.
void FakeToncenter::reset() {
    std::lock_guard lock(mutex_);
    accounts_.clear();
    address_queue_.clear();
    jettons_.clear();
    jetton_queue_.clear();
    requests_.clear();
}

std::vector<TonRequest> FakeToncenter::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Replaces the previous observer; an empty function turns observing off. A request that has
// already copied the old one may still call it after this returns, so whatever it captures must
// live that long.
void FakeToncenter::on_request(std::function<void(const TonRequest&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace zl::fakes
