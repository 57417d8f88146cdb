// fake-market: the fake marketplace as a program, for manual checks and interface tests.
//   fake-market [--port N] [--key KEY]
// Prints the base address and the CA file to trust, then serves until stopped. Tests steer
// it through /_fake/scenario and /_fake/requests with the printed fake-key.

#include <algorithm>
#include <boost/asio.hpp>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fakes/kit/control_routes.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"
#include "tools/fakes/market/lots_scenario.hpp"
#include "tools/fakes/market/pages_catalog.hpp"
#include "tools/fakes/market/pages_chat.hpp"
#include "tools/fakes/market/pages_editor_aids.hpp"
#include "tools/fakes/market/pages_finance.hpp"
#include "tools/fakes/market/pages_lots.hpp"
#include "tools/fakes/market/pages_resale.hpp"
#include "tools/fakes/market/pages_showcase.hpp"
#include "tools/fakes/market/pages_withdraw.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Copies bytes one way until a read or write fails. The end of the stream also arrives as an
// exception, so the empty catch is the normal way out of the loop. Both sockets are references,
// and the caller must keep them alive until the coroutine ends.
asio::awaitable<void> pump(tcp::socket& from, tcp::socket& to) {
    char buffer[16384];
    try {
        for (;;) {
            // The read returns as soon as some bytes are there, so short TLS handshake messages
            // pass on without waiting for a full buffer. async_write then sends all n bytes before
            // the next read reuses the buffer.
            const std::size_t n =
                co_await from.async_read_some(asio::buffer(buffer), asio::use_awaitable);
            co_await asio::async_write(to, asio::buffer(buffer, n), asio::use_awaitable);
        }
    } catch (const std::exception&) {
    }
    // Closing only the sending side passes the end of the stream on while the opposite pump can
    // still deliver its remaining bytes. The error code overload keeps an already broken socket
    // from throwing here.
    boost::system::error_code ignored;
    to.shutdown(tcp::socket::shutdown_send, ignored);
}

// Carries one connection to the fake's own port, TLS and all.
asio::awaitable<void> forward(tcp::socket client, std::uint16_t target_port) {
    auto executor = co_await asio::this_coro::executor;
    // Two pumps use both sockets and can end in either order, so the sockets are shared between
    // them. The last pump to finish releases them.
    auto a = std::make_shared<tcp::socket>(std::move(client));
    auto b = std::make_shared<tcp::socket>(executor);
    try {
        co_await b->async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), target_port),
                                  asio::use_awaitable);
    } catch (const std::exception&) {
        // Returning drops the only owners of both sockets, so the client sees its connection
        // close.
        co_return;
    }
    // Turning off Nagle's algorithm on both legs lets small pieces leave at once, so the relay
    // adds no batching delay of its own.
    a->set_option(tcp::no_delay(true));
    b->set_option(tcp::no_delay(true));
    // One coroutine runs for each direction. Each lambda holds both pointers because pump itself
    // takes only references.
    asio::co_spawn(
        executor, [a, b]() { return pump(*a, *b); }, asio::detached);
    asio::co_spawn(
        executor, [a, b]() { return pump(*b, *a); }, asio::detached);
}

// Runs only when --port is given. The acceptor is held by reference and must outlive the loop.
// Each connection gets its own coroutine, which takes the socket by value, so a slow client does
// not hold up the next accept.
asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, std::uint16_t target_port) {
    for (;;) {
        tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
        asio::co_spawn(acceptor.get_executor(), forward(std::move(socket), target_port),
                       asio::detached);
    }
}

// A money history of the scenario's rows: {"kind": [{"id", "timestamp", "title", "status",
// "price", "details", "method"}], ...}, newest first per kind, twenty rows an answer. Only
// the history page changes; orders, balance and the rest stay the market's own.
void serve_history(zl::fakes::FakeMarket& market, const nlohmann::json& kinds) {
    using zl::fakes::FakeTransaction;
    // The whole history is read before the page is registered, so a malformed row throws and
    // leaves the current history page as it was. The handler shares ownership because it runs long
    // after this function returns.
    auto history = std::make_shared<std::map<std::string, std::vector<FakeTransaction>>>();
    for (const auto& [kind, rows] : kinds.items()) {
        if (!rows.is_array()) throw std::invalid_argument("finance." + kind + ": нужен массив");
        // Indexing creates the list even when the scenario gives an empty array for the kind.
        auto& list = (*history)[kind];
        for (const auto& row : rows) {
            FakeTransaction t;
            t.id = row.at("id").get<std::uint64_t>();
            t.timestamp = row.at("timestamp").get<std::int64_t>();
            t.title = row.value("title", "");
            t.status = row.value("status", "complete");
            t.price = row.at("price").get<std::string>();
            // The contains() checks are needed because operator[] on a const JSON object must not
            // be used with a missing key.
            if (row.contains("details")) t.details = row["details"].get<std::string>();
            if (row.contains("method")) t.method = row["method"].get<std::uint32_t>();
            list.push_back(std::move(t));
        }
        // The paging below depends on this descending order. Newest means the highest id; the
        // timestamp plays no part.
        std::sort(list.begin(), list.end(),
                  [](const FakeTransaction& a, const FakeTransaction& b) { return a.id > b.id; });
    }
    market.page("POST", "/users/transactions", [history](const zl::fakes::Request& request) {
        const auto form = zl::fakes::decode_form(request.body);
        const auto kind = zl::fakes::form_field(form, "filter").value_or("");
        const auto cursor = zl::fakes::form_field(form, "continue");
        // The cursor field has to be present even on the first page, where it is empty. Only a
        // form without the field gets the 400.
        if (!cursor) return zl::fakes::Response::text(400, "bad form");
        const auto found = history->find(kind);
        // An unknown kind is answered with 200 and an empty body. The empty vector needs a name
        // because rows is a reference to one of the two lists.
        const std::vector<FakeTransaction> none;
        const auto& rows = found != history->end() ? found->second : none;
        // An empty cursor starts above the ids, while a given one continues strictly below it.
        // With ids 45 down to 1, the first answer carries 45 to 26 and the cursor 26, and the next
        // one starts at 25.
        const std::uint64_t after = cursor->empty() ? UINT64_MAX : std::stoull(*cursor);
        std::string body;
        std::size_t sent = 0;
        std::uint64_t last = 0;
        for (const auto& row : rows) {
            if (row.id >= after) continue;
            // The cursor is written only when a twenty-first matching row turns up. Exactly twenty
            // remaining rows therefore end the history with no cursor.
            if (sent == 20) {
                body += "<input type=\"hidden\" name=\"continue\" value=\"" + std::to_string(last) +
                        "\">";
                break;
            }
            body += zl::fakes::fake_transaction_html(row);
            last = row.id;
            ++sent;
        }
        return zl::fakes::Response::text(200, body, "text/html; charset=utf-8");
    });
}

// {"methods": [{name, factors}], "foreign": {id, node, section, price, images,
// "ru": {summary, desc}, "en": {summary, desc}}} (see serve_offer_pages).
void serve_offer_pages(zl::fakes::FakeMarket& market, const nlohmann::json& value) {
    // Everything is parsed before the market is touched, so a missing field throws without
    // changing the pages. Both "methods" and "foreign" are required.
    std::vector<zl::fakes::FakePaymentMethod> methods;
    for (const auto& method : value.at("methods")) {
        methods.push_back({method.at("name").get<std::string>(),
                           method.at("factors").get<std::vector<double>>()});
    }
    const auto& item = value.at("foreign");
    zl::fakes::FakeForeignOffer foreign;
    foreign.id = item.at("id").get<std::uint64_t>();
    foreign.node = item.at("node").get<std::uint64_t>();
    foreign.section = item.value("section", std::string("Раздел"));
    foreign.price = item.at("price").get<double>();
    foreign.images = item.value("images", std::size_t{0});
    // The texts are stored as a pair, Russian first and English second. The "ru" and "en" objects
    // must both exist, but the texts inside them may be left out.
    foreign.summary = {item.at("ru").value("summary", ""), item.at("en").value("summary", "")};
    foreign.description = {item.at("ru").value("desc", ""), item.at("en").value("desc", "")};
    // The qualified name reaches the function that registers the pages; this helper has the same
    // name and only reads the JSON.
    zl::fakes::serve_offer_pages(market, std::move(methods), std::move(foreign));
}

// {"node": N, "rows": [{id, seller, title, price, stars, reviews, data: {name: value}}]}: the
// rivals the section page lists from now on, with their ratings and data attributes.
void serve_scripted_showcase(zl::fakes::FakeMarket& market, const nlohmann::json& value) {
    std::vector<zl::fakes::ShowcaseRow> rows;
    for (const auto& item : value.at("rows")) {
        zl::fakes::ShowcaseRow row;
        row.id = item.at("id").get<std::uint64_t>();
        row.seller = item.at("seller").get<std::uint64_t>();
        // The name is built from the seller's id, so 778 is shown as "Продавец 778" and the
        // scenario has no field for it.
        row.seller_name = "Продавец " + std::to_string(row.seller);
        row.title = item.value("title", std::string("Лот"));
        // The type of the default decides the type that is read. With 100 instead of 100.0, a
        // price of 99.5 would be cut to 99.
        row.price = item.value("price", 100.0);
        if (item.contains("stars")) row.stars = item.at("stars").get<std::uint8_t>();
        row.reviews = item.value("reviews", 0u);
        row.data = item.value("data", std::map<std::string, std::string>{});
        rows.push_back(std::move(row));
    }
    // The rows are handed over together after all of them have been read, so a bad row leaves the
    // section's current showcase alone.
    zl::fakes::set_showcase(market, value.at("node").get<std::uint64_t>(), std::move(rows));
}

// Reads one section of the array form of "lots". It is more lenient than the object form, since
// the section name and the offer prices have defaults, and it alone takes a markup, an upload
// limit and rivals. The section's node, the offer ids and the rivals' id and seller stay required.
zl::fakes::FakeSection read_section(const nlohmann::json& value) {
    zl::fakes::FakeSection section;
    section.node = value.at("node").get<std::uint64_t>();
    section.name = value.value("name", std::string("Раздел"));
    section.game_id = value.value("gameId", std::uint64_t{0});
    section.markup = value.value("markup", 1.0);
    if (value.contains("uploadLimit")) {
        section.upload_limit = value.at("uploadLimit").get<std::uint64_t>();
    }
    for (const auto& item : value.value("offers", nlohmann::json::array())) {
        zl::fakes::FakeOffer offer;
        offer.id = item.at("id").get<std::uint64_t>();
        offer.title = item.value("title", std::string("Лот"));
        offer.price = item.value("price", 100.0);
        offer.active = item.value("active", true);
        // Leave the key out for an offer without an amount. A null throws here, although the
        // object form of "lots" accepts it.
        if (item.contains("amount")) offer.amount = item.at("amount").get<std::uint64_t>();
        section.offers.push_back(std::move(offer));
    }
    section.auto_delivery = value.value("autoDelivery", false);
    section.deactivate_after_sale = value.value("deactivateAfterSale", false);
    for (const auto& rival : value.value("rivals", nlohmann::json::array())) {
        section.rivals.push_back({.id = rival.at("id").get<std::uint64_t>(),
                                  .seller = rival.at("seller").get<std::uint64_t>(),
                                  .price = rival.value("price", 100.0)});
    }
    return section;
}

// Test data through the marketplace's own setters: {"balance": text, "banned": bool,
// "resalePages": true (the purchases' order pages, see serve_resale_pages),
// "withdrawFees": {channel: fee text}, "withdrawWallets": {currency: {available, total}} in
// cents, "lots": either sections [{node, name, gameId, uploadLimit, markup,
// offers: [{id, title, price, active, amount}], rivals: [{id, seller, price}]}] or the
// seller's games and catalogue {games, tradeDelayMs, tradeDelays} (see load_lots_scenario),
// "finance": the money history (see serve_history), "imageIds": the first id image uploads get,
// "offerPages": offer pages, prices and a lot to copy (see serve_offer_pages), "newSale": a
// paid sale {id, title, buyer, amount} at the top of the sales list, "showcase": a section's
// rivals with ratings (see serve_scripted_showcase), "chats": {node: [{id, author,
// authorName, text, blocked}]} the chats' histories, a node set to null answering as a game
// without a general chat}. The lots store takes over the profile and offer pages; it is made
// on the first "lots", the chats on the first "chats".
void load_market_scenario(zl::fakes::FakeMarket& market,
                          std::unique_ptr<zl::fakes::FakeLotStore>& lots,
                          std::unique_ptr<zl::fakes::FakeChats>& chats,
                          const nlohmann::json& scenario) {
    // Keys are applied one by one, and nlohmann's default object iterates them in sorted order,
    // not in the order they were written. An exception leaves the keys before it applied.
    for (const auto& [key, value] : scenario.items()) {
        if (key == "chats" && value.is_object()) {
            // The object belongs to main and is created once, so a later scenario updates the same
            // chats and does not register a second set.
            if (!chats) chats = std::make_unique<zl::fakes::FakeChats>(market);
            for (const auto& [node, list] : value.items()) {
                // A null node gets a fixed answer without a chat, while an empty array goes on to
                // put_chat with no messages.
                if (list.is_null()) {
                    chats->put_answer(node, R"({"chat":null})");
                    continue;
                }
                std::vector<zl::fakes::FakeChatMessage> messages;
                for (const auto& item : list) {
                    zl::fakes::FakeChatMessage message;
                    message.id = item.at("id").get<std::uint64_t>();
                    if (item.contains("author"))
                        message.author = item.at("author").get<std::uint64_t>();
                    if (item.contains("authorName")) {
                        message.author_name = item.at("authorName").get<std::string>();
                    }
                    message.text = item.value("text", std::string());
                    message.blocked = item.value("blocked", false);
                    messages.push_back(std::move(message));
                }
                chats->put_chat(node, std::move(messages));
            }
            // Skips the chain below, whose last branch would reject "chats" as unknown.
            continue;
        }
        if (key == "lots" && value.is_object()) {
            // Both forms of "lots" share this one store. The object form empties it when it
            // contains "games"; the array form only puts its sections in and never calls clear().
            if (!lots) lots = std::make_unique<zl::fakes::FakeLotStore>(market);
            zl::fakes::load_lots_scenario(market, *lots, value);
        } else if (key == "balance" && value.is_string()) {
            market.set_balance(value.get<std::string>());
        } else if (key == "banned" && value.is_boolean()) {
            market.set_banned(value.get<bool>());
        } else if (key == "resalePages" && value.is_boolean() && value.get<bool>()) {
            // The condition above also requires the value to be true. With false the key falls
            // through to the error at the end, so these pages cannot be switched off this way.
            zl::fakes::serve_resale_pages(market, zl::fakes::FakeResalePages{});
        } else if (key == "lots" && value.is_array()) {
            if (!lots) lots = std::make_unique<zl::fakes::FakeLotStore>(market);
            for (const auto& section : value) lots->put_section(read_section(section));
        } else if (key == "withdrawWallets" && value.is_object()) {
            for (const auto& [currency, wallet] : value.items()) {
                market.withdrawals().set_wallet(currency,
                                                wallet.at("available").get<std::int64_t>(),
                                                wallet.at("total").get<std::int64_t>());
            }
        } else if (key == "withdrawFees" && value.is_object()) {
            for (const auto& [channel, text] : value.items()) {
                market.withdrawals().set_fee_text(channel, text.get<std::string>());
            }
        } else if (key == "finance" && value.is_object()) {
            serve_history(market, value);
        } else if (key == "imageIds" && value.is_number_unsigned()) {
            // The parser marks non-negative whole numbers as unsigned, so 5000 is accepted, while
            // -1 and 1.5 end in the error below.
            zl::fakes::serve_numbered_uploads(market, value.get<std::uint64_t>());
        } else if (key == "newSale" && value.is_object()) {
            zl::fakes::serve_new_sale(
                market,
                {value.at("id").get<std::string>(), value.at("title").get<std::string>(),
                 value.at("buyer").get<std::string>(), value.at("amount").get<std::string>()});
        } else if (key == "offerPages" && value.is_object()) {
            serve_offer_pages(market, value);
        } else if (key == "showcase" && value.is_object()) {
            serve_scripted_showcase(market, value);
        } else {
            // A known key with a value of the wrong kind ends up here as well, because the kind is
            // part of each condition above.
            throw std::invalid_argument("неизвестный ключ сценария: " + key);
        }
    }
}

// Returns the exit status for bad arguments, so main can print the help and leave in one
// statement. Status 1 is kept for a port that cannot be opened.
int usage() {
    std::cerr << "usage: fake-market [--port N] [--key KEY]\n";
    return 2;
}

}  // namespace

// Starts the market on its own port, mounts the control routes, optionally opens a forwarder on
// the requested port, prints the addresses and then blocks in io.run() until a signal. The order
// matters, since whoever reads the output may connect at once.
int main(int argc, char** argv) {
    long port = 0;
    zl::fakes::FakeAccount account;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last without its value fails the second condition and falls through to
        // the usage text.
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            // The end pointer catches trailing characters such as "80x". A number too big for long
            // is clamped by strtol and then fails the range check.
            if (*end != '\0' || port < 0 || port > 65535) return usage();
        } else if (arg == "--key" && i + 1 < argc) {
            account.golden_key = argv[++i];
        } else {
            return usage();
        }
    }

    zl::fakes::FakeMarket market(account);
    // These start out empty and live here so that what one scenario sets up is still there for the
    // next. The control callback fills them through references.
    std::unique_ptr<zl::fakes::FakeLotStore> lots;
    std::unique_ptr<zl::fakes::FakeChats> chats;
    // This key is for the control routes only. It is separate from golden_key, which stands for
    // the account in the marketplace's cookies.
    const std::string fake_key = zl::fakes::make_control_key();
    zl::fakes::mount_control_routes(market.server(), fake_key,
                                    [&market, &lots, &chats](const auto& scenario) {
                                        load_market_scenario(market, lots, chats, scenario);
                                    });
    asio::io_context io;
    tcp::acceptor acceptor(io);
    // Port 0 means that no forwarder is opened, and the market's own port is printed.
    std::uint16_t public_port = market.port();
    if (port != 0) {
        try {
            const tcp::endpoint at(asio::ip::address_v4::loopback(),
                                   static_cast<std::uint16_t>(port));
            acceptor.open(at.protocol());
            // Lets a restarted program bind the same port while connections of the previous run
            // are still in TIME_WAIT.
            acceptor.set_option(tcp::acceptor::reuse_address(true));
            acceptor.bind(at);
            acceptor.listen();
        } catch (const std::exception& error) {
            std::cerr << "fake-market: cannot listen on port " << port << ": " << error.what()
                      << "\n";
            return 1;
        }
        public_port = static_cast<std::uint16_t>(port);
        // The coroutine does not run until io.run(). Clients that connect earlier wait in the
        // backlog, because the acceptor is already listening.
        asio::co_spawn(io, accept_loop(acceptor, market.port()), asio::detached);
    }

    // The pending wait is also what keeps io.run() from returning at once when there is no
    // forwarder to give it work.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });

    // Printed once the port is listening, so a test can connect as soon as it has read the lines.
    // std::endl flushes them; otherwise they could sit in the buffer of a pipe while io.run()
    // blocks.
    std::cout << "base https://127.0.0.1:" << public_port << "/\n"
              << "ca " << zl::fakes::test_ca().ca_file() << "\n"
              << "key " << account.golden_key << "\n"
              << "fake-key " << fake_key << std::endl;
    io.run();
    return 0;
}
