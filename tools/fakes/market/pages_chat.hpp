#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zl::fakes {

class FakeMarket;

// One message of a chat as "chat/history" lists it.
struct FakeChatMessage {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> author;     // none: the entry carries no "author"
    std::optional<std::string> author_name;  // none: the markup shows no author link
    std::string text;                        // line feeds become <br>
    bool blocked = false;
};

// The chats of the marketplace by node ("game-41", "users-1-2"), set by a test. Takes over
// "chat/history" of `market`; a node nobody set answers {"chat":null}, as a game without a
// general chat does.
class FakeChats {
  public:
    explicit FakeChats(FakeMarket& market);
    ~FakeChats();
    FakeChats(const FakeChats&) = delete;
    FakeChats& operator=(const FakeChats&) = delete;

    // The node's chat with these messages, in the order given.
    void put_chat(std::string node, std::vector<FakeChatMessage> messages);
    // The node's answer as exact JSON text ({"chat":false}, {}, ...).
    void put_answer(std::string node, std::string body);

    // How many times each node was asked for.
    std::size_t reads(std::string_view node) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// `count` visible messages of other users, ids from `first_id`, texts "Сообщение <id>".
std::vector<FakeChatMessage> numbered_messages(std::uint64_t first_id, std::size_t count);

}  // namespace zl::fakes
