/*
 * Answers chat history requests from ready JSON texts kept per node. put_chat renders messages to
 * HTML, wraps them in the site's JSON and stores the result through put_answer; the page handler
 * only looks the text up and counts the request. Handler and FakeChats share the state by
 * shared_ptr, so the handler can still answer after the FakeChats is gone, and its mutex guards
 * both maps.
 */
#include "tools/fakes/market/pages_chat.hpp"

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"

namespace zl::fakes {

namespace {

// Each line is escaped on its own and <br> is added afterwards, so the tags stay markup: "a<b\nc"
// gives the escaped first line, <br>, then "c". The last line has no line feed; substr then cuts
// the oversized length at the end of the text.
std::string message_html(const FakeChatMessage& message) {
    std::string text;
    std::size_t start = 0;
    while (true) {
        const auto end = message.text.find('\n', start);
        text += escape_html(std::string_view(message.text).substr(start, end - start));
        if (end == std::string::npos) break;
        text += "<br>";
        start = end + 1;
    }
    std::string out = "<div class=\"chat-msg-item\" id=\"message-" + std::to_string(message.id) +
                      "\"><div class=\"chat-message" + (message.blocked ? " blocked" : "") + "\">";
    if (message.author_name) {
        out += "<a class=\"chat-msg-author-link\" href=\"/users/" +
               std::to_string(message.author.value_or(0)) + "/\">" +
               escape_html(*message.author_name) + "</a>";
    }
    return out + "<div class=\"chat-msg-text\">" + text + "</div></div></div>";
}

std::string chat_body(std::string_view node, const std::vector<FakeChatMessage>& messages) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& message : messages) {
        // Ordered JSON keeps the keys as inserted: id, then author if there is one, then html.
        nlohmann::ordered_json entry = {{"id", message.id}};
        if (message.author) entry["author"] = *message.author;
        entry["html"] = message_html(message);
        list.push_back(std::move(entry));
    }
    nlohmann::ordered_json body = {
        {"chat", {{"node", {{"name", node}, {"id", 1}}}, {"messages", std::move(list)}}}};
    return body.dump();
}

}  // namespace

// std::less<> lets reads() look up a string_view without building a string.
struct FakeChats::State {
    mutable std::mutex mutex;
    std::map<std::string, std::string, std::less<>> answers;  // by node
    std::map<std::string, std::size_t, std::less<>> reads;
};

FakeChats::FakeChats(FakeMarket& market) : state_(std::make_shared<State>()) {
    market.page("GET", "/chat/history", [state = state_](const Request& request) {
        const std::string node = form_field(decode_form(request.query), "node").value_or("");
        std::string body = R"({"chat":null})";
        {
            std::lock_guard lock(state->mutex);
            // Counted before the lookup, so nodes without an answer count too; a request without
            // "node" counts under the empty name.
            ++state->reads[node];
            if (const auto found = state->answers.find(node); found != state->answers.end()) {
                body = found->second;
            }
        }
        return Response::text(200, std::move(body), "application/json; charset=utf-8");
    });
}

FakeChats::~FakeChats() = default;

void FakeChats::put_chat(std::string node, std::vector<FakeChatMessage> messages) {
    // The body has to be built before node is moved away in the next statement.
    std::string body = chat_body(node, messages);
    put_answer(std::move(node), std::move(body));
}

void FakeChats::put_answer(std::string node, std::string body) {
    std::lock_guard lock(state_->mutex);
    state_->answers[std::move(node)] = std::move(body);
}

std::size_t FakeChats::reads(std::string_view node) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->reads.find(node);
    return found == state_->reads.end() ? 0 : found->second;
}

// With first_id 10 and count 2 the ids are 10 and 11, the authors 5010 and 5011, named "user5010"
// and "user5011".
std::vector<FakeChatMessage> numbered_messages(std::uint64_t first_id, std::size_t count) {
    std::vector<FakeChatMessage> out;
    for (std::size_t i = 0; i < count; ++i) {
        FakeChatMessage message;
        message.id = first_id + i;
        message.author = 5000 + message.id;
        message.author_name = "user" + std::to_string(message.author.value());
        message.text = "Сообщение " + std::to_string(message.id);
        out.push_back(std::move(message));
    }
    return out;
}

}  // namespace zl::fakes
