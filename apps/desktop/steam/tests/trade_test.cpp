// The item image command: the address check, then the answers of the fake Steam's image
// host as the interface receives them.
#include <gtest/gtest.h>

#include "core/minisign.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/steam/steam.hpp"
#include "desktop/steam/trade.hpp"
#include "steam/inventory.hpp"
#include "tools/fakes/kit/compress.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/steam/fake_steam.hpp"

namespace zl::app::testing {
namespace {

using core::AppError;
using core::ErrorKind;
using fakes::Response;

const std::string host = std::string(steam::steam_image_hosts[0]);
const std::string picture_path = "/economy/image/abc/360fx360f";
const std::string picture_url = "https://" + host + picture_path;
const AppError elsewhere{ErrorKind::Invalid, "Картинка лежит не в Steam"};

// Runs the check alone, without a client. An explicit :443 equals the https default, while 442 and
// 444 sit on either side of it. Host names have to match an entry whole: a name put in front and a
// dot added at the end are both refused. The capitals pass because the parser lowers the host
// before the exact comparison.
TEST(ItemImageAddress, OnlyHttpsOnAnImageHost) {
    const struct {
        std::string url;
        bool accepted;
    } cases[] = {
        {picture_url, true},
        {"https://" + host + ":443" + picture_path, true},
        {"https://COMMUNITY.Cloudflare.SteamStatic.com" + picture_path, true},
        {"https://" + std::string(steam::steam_image_hosts[1]) + "/x", true},
        {"https://" + std::string(steam::steam_image_hosts[2]) + "/x?y#z", true},
        {"https://user:secret@" + host + picture_path, true},
        {"http://" + host + picture_path, false},
        // Plain http on the TLS port: the scheme alone refuses it.
        {"http://" + host + ":443" + picture_path, false},
        {"https://" + host + ":8443" + picture_path, false},
        {"https://" + host + ":442" + picture_path, false},
        {"https://" + host + ":444" + picture_path, false},
        {"https://cdn." + host + picture_path, false},
        {"https://" + host + "." + picture_path, false},
        {"https://steamcommunity.com" + picture_path, false},
        {"https://127.0.0.1" + picture_path, false},
        {"https://[::1]" + picture_path, false},
        {"ftp://" + host + picture_path, false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto checked = check_item_image_address(c.url);
        EXPECT_EQ(checked.ok(), c.accepted);
        if (!checked.ok()) {
            EXPECT_EQ(steam::describe_steam_error(checked.error()), elsewhere);
        }
    }
}

TEST(ItemImageAddress, DataUrlIsStandardBase64WithoutBreaks) {
    EXPECT_EQ(image_data_url("image/png", ""), "data:image/png;base64,");
    EXPECT_EQ(image_data_url("image/png", "f"), "data:image/png;base64,Zg==");
    EXPECT_EQ(image_data_url("image/png", "fo"), "data:image/png;base64,Zm8=");
    EXPECT_EQ(image_data_url("image/png", "foo"), "data:image/png;base64,Zm9v");
    // These bytes give the six-bit values 63, 63, 59 and 61, and 63 is a slash in the standard
    // alphabet but an underscore in the URL-safe one.
    EXPECT_EQ(image_data_url("image/gif", "\xff\xfe\xfd"), "data:image/gif;base64,//79");
    // 3000 bytes are 1000 groups of three, so 4000 characters with no padding. That is long enough
    // to show line breaks if the encoder put any in.
    const std::string long_url = image_data_url("image/png", std::string(3000, 'x'));
    EXPECT_EQ(long_url.find('\n'), std::string::npos);
    EXPECT_EQ(long_url.size(), std::string("data:image/png;base64,").size() + 4000);
}

// Members are built in the order declared and before the constructor body, which already needs the
// app, the fake's connection data and the table. They go in reverse, so the table, whose trade
// handlers hold a reference to the app, is gone before the harness.
struct TradeImage : ::testing::Test {
    TradeImage() {
        // trade_image takes its transport from this shared state on each call. The test
        // authority's file and the fake's connection data let https addresses of the image host
        // end at the fake.
        h.app().states().manage(std::make_shared<SteamLink>(
            SteamLink{{std::string(steam::steam_community_url), fakes::test_ca().ca_file(),
                       steam.connect_to()}}));
        register_steam_commands(table, h.app());
    }
    CommandResult image(const std::string& url = picture_url) {
        return h.call(table, "trade_image", {{"url", url}});
    }

    CloudHarness h;
    fakes::FakeSteam steam;
    CommandTable table{command_specs()};
};

TEST_F(TradeImage, AnswersOfTheImageHost) {
    // Sized from the production constant, so the two cases around the cap stay on its edge when it
    // changes.
    const std::string cap(max_item_image_bytes, 'p');
    const auto picture = [](std::string type, std::string body, int status = 200) {
        return Response{.status = status,
                        .headers = {{"Content-Type", std::move(type)}},
                        .body = std::move(body)};
    };
    Response untyped{.status = 200, .body = "bytes"};
    // A long run of zeros packs far below the cap, so only a limit that counts unpacked bytes can
    // refuse it. It is one byte too long once unpacked.
    Response bomb{.status = 200,
                  .body = fakes::gzip_bytes(std::string(max_item_image_bytes + 1, 0))};
    bomb.headers = {{"Content-Type", "image/png"}, {"Content-Encoding", "gzip"}};
    const AppError not_image{ErrorKind::Rejected, "Steam вернул не картинку"};
    const AppError too_large{ErrorKind::Rejected, "Картинка из Steam слишком большая"};
    // The text is built in two places: fetch_item_image writes the part with the status, and
    // describe_steam_error puts the first words before it when the command ends.
    const auto http = [](int code) {
        return AppError{ErrorKind::Network,
                        "Steam не ответил: Steam не отдал картинку: HTTP " + std::to_string(code)};
    };
    // Several rows fix an order of checks. The 404 that carries image/png must report its status,
    // so the status is judged before the type. The 500 body is ten bytes over the cap and still
    // must give HTTP 500, since a refused head ends the reading before the cap can matter. The
    // bare image/ is the shortest type accepted.
    const struct {
        const char* name;
        Response answer;
        CommandResult expected;
    } cases[] = {
        {"png", picture("image/png", "abc"), JsonValue("data:image/png;base64,YWJj")},
        {"capitals and a parameter", picture("IMAGE/PNG; name=x", "abc"),
         JsonValue("data:image/png;base64,YWJj")},
        {"blank around", picture(" \timage/webp\t ;q=1", "abc"),
         JsonValue("data:image/webp;base64,YWJj")},
        {"bare image/", picture("image/", "abc"), JsonValue("data:image/;base64,YWJj")},
        {"image without a slash", picture("image", "abc"), not_image},
        {"html", picture("text/html", "<html>"), not_image},
        {"empty type", picture("", "abc"), not_image},
        {"no type", untyped, not_image},
        {"control byte", picture("image/p\x7fng", "abc"), not_image},
        {"empty body", picture("image/png", ""), JsonValue("data:image/png;base64,")},
        {"exactly the cap", picture("image/png", cap), JsonValue(image_data_url("image/png", cap))},
        {"one byte past the cap", picture("image/png", cap + "p"), too_large},
        {"packed past the cap", bomb, too_large},
        {"301", Response::redirect(301, "https://" + host + "/other"), http(301)},
        {"302", Response::redirect(302, "https://" + host + "/other"), http(302)},
        {"404", Response::text(404, "missing"), http(404)},
        {"404 as an image", picture("image/png", "abc", 404), http(404)},
        {"500", Response::text(500, std::string(max_item_image_bytes + 10, 'e')), http(500)},
    };
    // One fixture serves all cases: the answer at the same path is replaced before each call, and
    // the command fetches again each time, so no case sees an earlier picture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steam.set_image(picture_path, c.answer);
        EXPECT_EQ(image(), c.expected);
    }
    // No redirect is followed.
    EXPECT_TRUE(steam.requests("/other").empty());
}

TEST_F(TradeImage, PictureBytesComeBackWhole) {
    const CommandResult answer = image();
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    const std::string text = answer->get<std::string>();
    const std::string head = "data:image/png;base64,";
    ASSERT_TRUE(text.starts_with(head));
    EXPECT_EQ(core::decode_base64(text.substr(head.size())), fakes::FakeSteam::png_bytes());
    const auto sent = steam.requests("/economy/image/");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, picture_path);
    EXPECT_EQ(sent[0].header("host"), host);
    EXPECT_EQ(sent[0].header("user-agent"), std::string(steam::steam_user_agent));
    // The client offers packed answers itself, which is why the size cap has to hold for unpacked
    // bytes.
    EXPECT_EQ(sent[0].header("accept-encoding"), "gzip, br");
}

// A login written into the address is no header of the client's own: it never reaches Steam.
TEST_F(TradeImage, UserInfoInTheAddressIsNotSent) {
    for (const char* login : {"user:secret@", "user@", ":secret@", "u%40x:p%3Aw@"}) {
        SCOPED_TRACE(login);
        // The fake keeps its list over the loop, so the count taken here proves that the last
        // entry belongs to this round.
        const std::size_t before = steam.requests("/economy/image/").size();
        const CommandResult answer =
            image(std::string("https://") + login + host + picture_path + "?q=1");
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        const auto sent = steam.requests("/economy/image/");
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().target, picture_path + "?q=1");
        EXPECT_EQ(sent.back().header("authorization"), std::nullopt);
        EXPECT_EQ(sent.back().header("host"), host);
    }
}

TEST_F(TradeImage, ScenarioPicturesComeAsTheyWereGiven) {
    steam.load_scenario(nlohmann::json::parse(
        R"({"images": [{"path": "/economy/image/abc/360fx360f", "type": "image/gif", "hex": "ff00Aa"}]})"));
    // The length is given because the second byte is zero, and a string made from the bare literal
    // would end after the first.
    EXPECT_EQ(image(), CommandResult(
                           JsonValue(image_data_url("image/gif", std::string("\xff\x00\xaa", 3)))));
    // Three hex digits cannot make whole bytes, so loading has to fail instead of dropping half a
    // byte.
    EXPECT_THROW(
        steam.load_scenario(nlohmann::json::parse(R"({"images": [{"path": "/x", "hex": "abc"}]})")),
        std::invalid_argument);
}

TEST_F(TradeImage, RefusedAddressesSendNothing) {
    for (const std::string& url :
         {"http://" + host + picture_path, "https://" + host + ":8443" + picture_path,
          "https://a." + host + picture_path, std::string("https://example.com/x")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(image(url), CommandResult(elsewhere));
    }
    EXPECT_EQ(steam.http().request_count(), 0u);
}

TEST_F(TradeImage, DroppedConnectionNamesNoAddress) {
    // Without a head the reading was never filled, so the error comes from describe_request_error
    // and not from the status check.
    steam.set_image(picture_path, Response{.drop = true});
    const CommandResult answer = image();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, ErrorKind::Network);
    const std::string& message = answer.error().message;
    EXPECT_TRUE(message.starts_with("Steam не ответил: ")) << message;
    EXPECT_GT(message.size(), std::string("Steam не ответил: ").size());
    for (const std::string& part :
         {std::string("127.0.0.1"), std::to_string(steam.port()), host, std::string("economy")}) {
        EXPECT_EQ(message.find(part), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace zl::app::testing
