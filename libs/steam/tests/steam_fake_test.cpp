// The Steam client, page fetch and valuation reading against the fake Steam, reached under
// Steam's own host names.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/desktop/context/tests/virtual_run.hpp"
#include "steam/fetch.hpp"
#include "steam/valuation.hpp"
#include "tools/fakes/kit/compress.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/steam/fake_steam.hpp"

namespace zl::steam {
namespace {

using fakes::FakeSkin;
using fakes::Response;
using nlohmann::json;

constexpr std::uint64_t owner_id = 76561198000265728ull;
// The path that the expected page targets begin with; the query is added where each target is
// compared.
const std::string inventory_path = "/inventory/" + std::to_string(owner_id) + "/730/2";

// A loopback port nobody listens on.
std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the system to pick a free one when the
    // socket is bound.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // On input the length is the size of the buffer. getsockname then overwrites the address with
    // the real one, which is how the chosen port becomes known.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and has to be converted before it is printed into
    // an address.
    return ntohs(address.sin_port);
}

// The names are numbered from 0 and all differ, so each skin forms a group of its own when the
// inventory is grouped: five skins give five groups, the last being "Skin 4".
std::vector<FakeSkin> skins(std::size_t count, std::string prefix = "Skin ") {
    std::vector<FakeSkin> items;
    for (std::size_t i = 0; i < count; ++i) {
        FakeSkin skin;
        skin.market_hash_name = prefix + std::to_string(i);
        skin.name = skin.market_hash_name;
        items.push_back(std::move(skin));
    }
    return items;
}

// Runs the real client code against a local fake. Requests keep Steam's URLs, connect_to leads the
// connection to the fake instead, and the test CA file lets its certificate be accepted. Most
// tests use the fixture's own fake; the valuation cases build others and reach them through
// transport_to.
struct SteamOnFake : ::testing::Test {
    // Static and given the fake as an argument, so that a test with its own FakeSteam gets the
    // same transport as the fixture's.
    static SteamTransport transport_to(const fakes::FakeSteam& fake) {
        return {std::string(steam_community_url), fakes::test_ca().ca_file(), fake.connect_to()};
    }
    SteamTransport transport() const { return transport_to(steam); }
    // Turns a coroutine into a plain call: the task is driven on the fixture's runtime and clock,
    // and its result is returned.
    template <class T>
    T run(core::Task<T> task) {
        return app::testing::run_on_virtual_clock(runtime, clock, std::move(task));
    }
    // Fetches one page through a client built for this call alone, so no client state passes from
    // one fetch to the next. A transport in `through` takes the place of the one that leads to the
    // fixture's fake.
    core::Result<std::string, SteamError> fetch(core::HttpRequest request,
                                                std::optional<SteamTransport> through = {}) {
        auto client = build_steam_client(through.value_or(transport()));
        EXPECT_TRUE(client.ok());
        return run(fetch_steam_page(runtime, *client, std::move(request)));
    }
    // Goes the whole way from a pasted link through the profile page to the inventory pages, where
    // fetch stops at a single page.
    core::Result<LinkedInventory, SteamError> read(std::string link,
                                                   std::optional<SteamTransport> through = {}) {
        return run(read_linked_inventory(runtime, through.value_or(transport()), std::move(link)));
    }

    // The clock must stay above the runtime: members are constructed in order of declaration and
    // destroyed in reverse, and the runtime is built from the clock.
    core::VirtualClock clock;
    core::Runtime runtime{clock};
    fakes::FakeSteam steam;
};

TEST_F(SteamOnFake, ClientSendsTheBrowserIdentityDirectly) {
    // Pins the length of the agent string. The header check below compares with the same constant,
    // so it would not notice an accidental change to it.
    EXPECT_EQ(steam_user_agent.size(), 111u);
    // A proxy in the environment is not used for Steam.
    ::setenv("https_proxy", "http://127.0.0.1:1", 1);
    // Had the proxy been used, this request would have gone to port 1 of the loopback address and
    // not reached the fake. The variable is cleared before the first ASSERT, because a failed
    // ASSERT leaves the test at once and would let the setting leak into later ones.
    const auto page = fetch(core::HttpRequest::get("https://steamcommunity.com/id/nobody/"));
    ::unsetenv("https_proxy");
    ASSERT_TRUE(page.ok()) << page.error().text;
    const auto sent = steam.requests("/id/");
    // A single recorded request also shows that the page was not asked for twice.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("user-agent"), std::string(steam_user_agent));
    EXPECT_EQ(sent[0].header("host"), "steamcommunity.com");
    EXPECT_EQ(sent[0].header("cookie"), std::nullopt);

    // The options carry no cookie store and no user agent, so the agent seen in the request above
    // is added after route_steam_proxy.
    const auto options = route_steam_proxy(transport());
    EXPECT_EQ(options.proxy.kind, core::HttpProxy::Kind::Direct);
    EXPECT_EQ(options.cookies, nullptr);
    EXPECT_TRUE(options.user_agent.empty());
    const auto client = build_steam_client(transport());
    ASSERT_TRUE(client.ok());
    // The limits are read from the built client, so they are the ones requests really run with: 25
    // seconds for the whole request and 10 for connecting.
    EXPECT_EQ(client->options().timeout, std::chrono::seconds(25));
    EXPECT_EQ(client->options().connect_timeout, std::chrono::seconds(10));
}

TEST_F(SteamOnFake, RedirectsAreFollowedUpToTen) {
    // Sets up a chain in which /hop/0 leads to /hop/1 and so on, up to /hop/10 leading to /hop/11.
    for (int hop = 0; hop < 11; ++hop) {
        steam.http().route("GET", "/hop/" + std::to_string(hop),
                           Response::redirect(302, "/hop/" + std::to_string(hop + 1)));
    }
    // Replaces the redirect the loop gave /hop/10. Starting at /hop/0, exactly ten redirects now
    // lead to this page, which is the most that is still followed.
    steam.http().route("GET", "/hop/10", Response::text(200, "ten"));
    steam.http().route("GET", "/hop/11", Response::text(200, "eleven"));
    EXPECT_EQ(fetch(core::HttpRequest::get("https://steamcommunity.com/hop/0")),
              (core::Result<std::string, SteamError>(std::string("ten"))));
    // Eleven hops: the tenth redirect answer now leads on.
    steam.http().route("GET", "/hop/10", Response::redirect(302, "/hop/11"));
    const auto too_far = fetch(core::HttpRequest::get("https://steamcommunity.com/hop/0"));
    ASSERT_FALSE(too_far.ok());
    // Going past the limit is a network failure; neither the last redirect answer nor the page
    // behind it is returned as a success.
    EXPECT_EQ(too_far.error().kind, SteamError::Kind::Network);
}

// The body comes back as UTF-8: the windows-1251 bytes are converted because the header names that
// charset, and a text without a charset is taken as UTF-8 already. A 204 is a success with an
// empty page. 401 and 403 share one refusal text and 429 has its own, while other unsuccessful
// codes become a network error with the number. A 302 that names no target cannot be followed and
// ends up among those.
TEST_F(SteamOnFake, PageAnswersAndFailures) {
    const struct {
        const char* name;
        Response answer;
        core::Result<std::string, SteamError> expected;
    } cases[] = {
        {"windows-1251",
         Response::text(200, "<steamID>\xc8\xe3\xf0\xee\xea</steamID>",
                        "text/xml; charset=windows-1251"),
         std::string("<steamID>Игрок</steamID>")},
        {"utf-8 by default", Response::text(200, "Игрок", "text/xml"), std::string("Игрок")},
        {"204", Response::text(204, "", "text/plain"), std::string()},
        {"401", Response::text(401, "", "text/plain"),
         SteamError::rejected(std::string(closed_inventory_text))},
        {"403", Response::text(403, "", "text/plain"),
         SteamError::rejected(std::string(closed_inventory_text))},
        {"429", Response::text(429, "", "text/plain"),
         SteamError::rejected(std::string(rate_limited_text))},
        {"500", Response::text(500, "", "text/plain"), SteamError::network("HTTP 500")},
        {"199 is no success", Response{.status = 302}, SteamError::network("HTTP 302")},
        {"404", Response::text(404, "", "text/plain"), SteamError::network("HTTP 404")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Routing the same path again replaces the previous answer, so each case sees only its
        // own.
        steam.http().route("GET", "/page", c.answer);
        EXPECT_EQ(fetch(core::HttpRequest::get("https://steamcommunity.com/page")), c.expected);
    }
}

// A page is read whole into memory, so its size is capped, packed or not; only the
// encodings a browser of the user agent offers are asked for.
TEST_F(SteamOnFake, PagesAreCappedAndComeGzipOrBrotli) {
    // A run of one repeated character packs to a small fraction of its size. The packed answers
    // past the cap are therefore well under it on the wire, and only counting the unpacked bytes
    // can stop them.
    const std::string cap(steam_body_limit, ' ');
    // The body must be packed already; this only adds the header that names its encoding.
    const auto packed = [](std::string encoding, std::string body) {
        Response answer = Response::text(200, std::move(body), "application/json");
        answer.headers.push_back({"Content-Encoding", std::move(encoding)});
        return answer;
    };
    const struct {
        const char* name;
        Response answer;
        bool read;
    } cases[] = {
        {"exactly the cap", Response::text(200, cap, "application/json"), true},
        {"one byte past the cap", Response::text(200, cap + " ", "application/json"), false},
        {"gzip within the cap", packed("gzip", fakes::gzip_bytes(cap)), true},
        {"gzip past the cap", packed("gzip", fakes::gzip_bytes(cap + " ")), false},
        {"brotli past the cap", packed("br", fakes::brotli_bytes(cap + " ")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steam.http().route("GET", "/big", c.answer);
        const auto page = fetch(core::HttpRequest::get("https://steamcommunity.com/big"));
        if (c.read) {
            ASSERT_TRUE(page.ok()) << page.error().text;
            // Comparing sizes keeps a failure readable, where comparing the texts would print both
            // pages in full.
            EXPECT_EQ(page->size(), cap.size());
        } else {
            ASSERT_FALSE(page.ok());
            // An oversized page is a network failure, and no shortened text is handed on that
            // could pass for a complete page.
            EXPECT_EQ(page.error().kind, SteamError::Kind::Network);
        }
    }
    // The fake keeps its record of requests while routes are replaced, so this covers the requests
    // of all the cases above.
    for (const auto& sent : steam.requests("/big")) {
        EXPECT_EQ(sent.header("accept-encoding"), "gzip, br");
    }
}

// Error texts are shown to the user, so a failed connection must still give a text, but one
// without the address, the port or the host name.
TEST_F(SteamOnFake, TransportFailuresNeverNameTheAddress) {
    const std::string port = std::to_string(closed_port());
    SteamTransport refused = transport();
    // Reads as host, port, then the address and port to use instead: the request for
    // steamcommunity.com:443 goes to a port where the connection is refused.
    refused.connect_to = {"steamcommunity.com:443:127.0.0.1:" + port};
    const auto failed = fetch(core::HttpRequest::get("https://steamcommunity.com/x"), refused);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind, SteamError::Kind::Network);
    EXPECT_FALSE(failed.error().text.empty());
    for (const std::string& part :
         {std::string("127.0.0.1"), port, std::string("steamcommunity")}) {
        EXPECT_EQ(failed.error().text.find(part), std::string::npos) << failed.error().text;
    }

    // Time-outs read the same whichever limit ran out.
    steam.http().route("GET", "/slow", Response{.body = "late", .delay = std::chrono::seconds(30)});
    // Starts from the options of the normal client and shortens only the overall limit, from 25
    // seconds to 200 milliseconds. The client is built directly from them because
    // build_steam_client takes a transport and leaves no room for another limit. The fake waits 30
    // seconds, so the answer cannot arrive first.
    auto options = route_steam_proxy(transport());
    options.timeout = std::chrono::milliseconds(200);
    auto client = core::HttpClient::build(options);
    ASSERT_TRUE(client.ok());
    const auto late = run(fetch_steam_page(
        runtime, *client, core::HttpRequest::get("https://steamcommunity.com/slow")));
    EXPECT_EQ(
        late,
        (core::Result<std::string, SteamError>(SteamError::network("истекло время ожидания"))));
    // The kind alone decides the text: the error's own "connection timed out" is dropped in favour
    // of the wording that the slow page gave.
    EXPECT_EQ(describe_request_error(
                  core::HttpError{core::HttpErrorKind::Timeout, "connection timed out"}),
              SteamError::network("истекло время ожидания"));
}

// Five skins at two to a page make pages of 2, 2 and 1. Each further request names the last asset
// of the page before it, so the cursors end in 2 and 4, and the first request has none.
TEST_F(SteamOnFake, LinkedInventoryFollowsTheCursorWithTheReferer) {
    steam.add_profile({owner_id, "Some_Name-1", "Игрок", "https://avatars.example/a.jpg"});
    steam.set_inventory(owner_id, skins(5), 2);
    // The `this->` is needed: a variable's name is already in scope in its own initialiser, so a
    // bare `read` would mean the variable and not the fixture's method.
    const auto read = this->read("https://steamcommunity.com/id/Some_Name-1/inventory/#730");
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(read->profile, (SteamProfile{owner_id, "Игрок", "https://avatars.example/a.jpg"}));
    ASSERT_EQ(read->item_count, 5u);
    EXPECT_EQ(read->groups.groups.size(), 5u);
    EXPECT_TRUE(read->groups.groups.contains("Skin 4"));

    const auto profile = steam.requests("/id/");
    ASSERT_EQ(profile.size(), 1u);
    // Only the custom name is taken from the link; "/inventory/#730" is dropped and the XML form
    // of the profile page is requested. That page supplies the number the inventory paths need.
    EXPECT_EQ(profile[0].target, "/id/Some_Name-1/?xml=1");
    const auto pages = steam.requests("/inventory/");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].target, inventory_path + "?l=russian&count=1000");
    EXPECT_EQ(pages[1].target, inventory_path + "?l=russian&count=1000&start_assetid=30000000002");
    EXPECT_EQ(pages[2].target, inventory_path + "?l=russian&count=1000&start_assetid=30000000004");
    // Every page carries the referer, and it names the profile by number even though the link used
    // a custom name.
    for (const auto& page : pages) {
        EXPECT_EQ(page.header("referer"), "https://steamcommunity.com/profiles/" +
                                              std::to_string(owner_id) + "/inventory/");
    }
}

// Each row prepares a fake of its own, gives a link and expects either a number of items or an
// exact error. Most rows link by number, for which the profile page is not essential: where no
// profile was added the reading still succeeds, with an empty name and avatar. A custom name does
// depend on that page, and without a steamID64 in it the reading is refused.
TEST_F(SteamOnFake, ValuationReadingCases) {
    using fakes::FakeSteam;
    const std::string id_link = std::to_string(owner_id);
    const std::string id_path = "/profiles/" + id_link + "/";
    const auto json_page = [](json page) {
        return Response::text(200, page.dump(), "application/json");
    };
    // Builds an arrange step that serves this value as the first page, the one asked for with an
    // empty cursor. Both captures are copies, because the step runs in the loop below, long after
    // the parameter `page` is gone.
    const auto first_page = [&](json page) {
        return [page, json_page](FakeSteam& f) {
            f.set_inventory_page(owner_id, "", json_page(page));
        };
    };
    const struct {
        const char* name;
        std::function<void(FakeSteam&)> arrange;
        std::string link;
        core::Result<std::size_t, SteamError> items;
        // Compared only when `items` holds a number; rows that expect an error leave it empty.
        SteamProfile profile;
    } cases[] = {
        {"eleven pages stop at ten",
         [&](FakeSteam& f) { f.set_inventory(owner_id, skins(11), 1); },
         id_link,
         std::size_t{10},
         {owner_id, "", ""}},
        {"ten pages are all read",
         [&](FakeSteam& f) { f.set_inventory(owner_id, skins(10), 1); },
         id_link,
         std::size_t{10},
         {owner_id, "", ""}},
        {"not JSON",
         [](FakeSteam& f) { f.set_inventory_page(owner_id, "", Response::text(200, "<html>")); },
         id_link,
         SteamError::parse("инвентарь не JSON"),
         {}},
        {"null",
         first_page(nullptr),
         id_link,
         SteamError::rejected(std::string(unavailable_inventory_text)),
         {}},
        {"success false with a reason",
         first_page({{"success", false}, {"Error", 15}}),
         id_link,
         SteamError::rejected("Steam не отдал инвентарь: 15"),
         {}},
        {"success 0 with an empty reason",
         first_page({{"success", 0}, {"Error", ""}}),
         id_link,
         SteamError::rejected("Steam не отдал инвентарь"),
         {}},
        {"no assets, more_items without a cursor",
         first_page({{"success", "1"}, {"more_items", 1}}),
         id_link,
         std::size_t{0},
         {owner_id, "", ""}},
        {"private inventory",
         [](FakeSteam& f) { f.set_inventory_page(owner_id, "", Response::text(403, "null")); },
         id_link,
         SteamError::rejected(std::string(closed_inventory_text)),
         {}},
        {"rate limited",
         [](FakeSteam& f) { f.set_inventory_page(owner_id, "", Response::text(429, "null")); },
         id_link,
         SteamError::rejected(std::string(rate_limited_text)),
         {}},
        {"server error",
         [](FakeSteam& f) { f.set_inventory_page(owner_id, "", Response::text(500, "")); },
         id_link,
         SteamError::network("HTTP 500"),
         {}},
        {"profile page 401",
         [&](FakeSteam& f) { f.set_profile_answer(id_path, Response::text(401, "")); },
         id_link,
         SteamError::rejected(std::string(closed_inventory_text)),
         {}},
        {"custom name without steamID64",
         [&](FakeSteam& f) { f.set_inventory(owner_id, skins(1)); },
         "ghost_name",
         SteamError::rejected(std::string(unknown_profile_text)),
         {}},
        {"SteamID64 link with bad XML keeps its number",
         [&](FakeSteam& f) {
             // The 12 in the XML is no valid id, so the number from the link stays in force, while
             // the name from the same page is still used. The avatar with a plain http address
             // comes out empty, unlike the https one in the test before.
             f.set_profile_answer(id_path,
                                  Response::text(200,
                                                 "<profile><steamID64>12</steamID64><steamID>"
                                                 "<![CDATA[Имя]]></steamID><avatarMedium>"
                                                 "http://a/b.jpg</avatarMedium>",
                                                 "text/xml"));
             f.set_inventory(owner_id, skins(2));
         },
         id_link,
         std::size_t{2},
         {owner_id, "Имя", ""}},
        {"bad link",
         [](FakeSteam&) {},
         "a.b",
         SteamError::invalid(std::string(profile_link_error)),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case keeps the pages and recorded requests of one row out of the
        // next.
        FakeSteam fake;
        c.arrange(fake);
        const auto read = this->read(c.link, transport_to(fake));
        if (c.items.ok()) {
            ASSERT_TRUE(read.ok()) << read.error().text;
            EXPECT_EQ(read->item_count, *c.items);
            EXPECT_EQ(read->profile, c.profile);
        } else {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.items.error());
        }
    }
    // A page that says there is no more ends the reading, whatever cursor it also names.
    for (const json& more : {json(0), json(false), json("0"), json(nullptr)}) {
        SCOPED_TRACE(more.dump());
        FakeSteam last;
        // Everything but more_items suggests a further page: there is a cursor, and the total
        // claims 5000 items where one is listed.
        last.set_inventory_page(
            owner_id, "",
            json_page({{"success", 1},
                       {"more_items", more},
                       {"last_assetid", "30000000002"},
                       {"total_inventory_count", 5000},
                       {"assets", {{{"classid", "1"}, {"instanceid", "0"}}}},
                       {"descriptions",
                        {{{"classid", "1"}, {"instanceid", "0"}, {"market_hash_name", "A"}}}}}));
        // This page exists so that following the cursor would succeed. It has no assets, so the
        // item count would still be 1 and only the number of requests below can show the mistake.
        last.set_inventory_page(owner_id, "30000000002",
                                json_page({{"success", 1}, {"more_items", 0}}));
        const auto read = this->read(id_link, transport_to(last));
        ASSERT_TRUE(read.ok()) << read.error().text;
        EXPECT_EQ(read->item_count, 1u);
        EXPECT_EQ(last.requests("/inventory/").size(), 1u);
    }
    // The page limit holds the requests to ten.
    FakeSteam fake;
    fake.set_inventory(owner_id, skins(11), 1);
    ASSERT_TRUE(this->read(id_link, transport_to(fake)).ok());
    // The table above sees ten items whether or not an eleventh page was fetched and thrown away;
    // counting the requests settles it.
    EXPECT_EQ(fake.requests("/inventory/").size(), 10u);
}

}  // namespace
}  // namespace zl::steam
