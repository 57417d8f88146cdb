/*
 * Talks to the Twiboost panel over HTTP and turns its loosely typed JSON into plain values.
 * build_panel_client checks the key and settles the address, call_panel posts a form with them,
 * and read_panel_answer decides whether the reply is data or a PanelError. The kind of a worded
 * error comes from classify_panel_error, and describe_twiboost_error turns it into the seller's
 * text. A catalogue entry goes through map_panel_service, which reads members with panel_member
 * and the tolerant readers and picks link phrases from a constant table. No state is kept between
 * calls, so the client travels with the call.
 */
#include "suppliers/panel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "autopilot/automation_helpers.hpp"
#include "core/http_async.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "zuvelo/money.hpp"

namespace zl::suppliers {

using core::AppError;
using core::ErrorKind;

namespace {

// The one text for every way a key can fail: too short, too long or holding a foreign character.
constexpr std::string_view key_hint = "Вставьте API-ключ Twiboost из раздела API в личном кабинете";

// Spelled out as ASCII ranges so that the result does not depend on the locale, as std::isalnum
// would.
bool is_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

}  // namespace

// Length is measured after trimming, so spaces or a line break picked up while copying do not
// count against the key.
core::Result<std::string> check_panel_key(std::string_view pasted) {
    const std::string_view key = core::trim(pasted);
    bool fits = key.size() >= panel_key_min_chars && key.size() <= panel_key_max_chars;
    // Once `fits` is false it stays false, so a key of the wrong length is not examined character
    // by character.
    for (const char c : key) fits = fits && is_key_char(c);
    if (!fits) return core::make_app_error_from_str(ErrorKind::Invalid, key_hint);
    // `key` is a view into the caller's text, so the result has to be a copy of its own.
    return std::string(key);
}

// The address comes back as written, possibly with a trailing "/"; build_panel_client strips that.
std::string panel_api_url_from_env() {
    const char* url = std::getenv("ZUVELO_SMM_URL");
    // A variable that is set but empty counts as unset. The null test must come first, because
    // getenv returns null for a missing variable.
    return url && *url ? std::string(url) : std::string(default_panel_api_url);
}

core::Result<PanelClient> build_panel_client(std::string_view key, std::string_view api_address,
                                             std::string ca_file) {
    core::HttpClientOptions options;
    options.user_agent = "ZuveloLauncher";
    options.connect_timeout = panel_connect_limit;
    options.timeout = panel_request_limit;
    options.max_body_bytes = panel_body_limit;
    options.ca_file = std::move(ca_file);
    auto http = core::HttpClient::build(std::move(options));
    if (!http) return core::make_internal_error_from_string(http.error().message);
    auto checked = check_panel_key(key);
    if (!checked) return checked.error();
    while (api_address.ends_with('/')) api_address.remove_suffix(1);
    // The client keeps the trimmed key from check_panel_key, not the text that was passed in.
    return PanelClient{std::string(api_address), std::move(*checked), std::move(*http)};
}

// Looks for fragments anywhere in the lower-cased text, and the first row with a match wins. For
// example "You have active order with this link" holds both "active order" and "link", and becomes
// ActiveOrder because that row stands before BadLink. Moving a row or adding a short, common word
// can therefore change the kind of texts that matched a later row.
PanelErrorKind classify_panel_error(std::string_view text) {
    struct Row {
        PanelErrorKind kind;
        std::initializer_list<std::string_view> words;
    };
    // Tried in this order: a text naming both a key and the balance is about the key.
    static const Row rows[] = {
        {PanelErrorKind::KeyRefused,
         {"user_inactive", "api key", "api_key", "invalid key", "incorrect key"}},
        {PanelErrorKind::OrderNotFound, {"incorrect order", "order not found"}},
        {PanelErrorKind::NoMoney, {"fund", "balance", "money", "баланс", "средств"}},
        {PanelErrorKind::ActiveOrder, {"active order", "активн", "already", "уже есть заказ"}},
        {PanelErrorKind::BadLink, {"link", "url", "ссылк", "username", "private", "закрыт"}},
    };
    // Only the text is lowered, so the words in the table must be written in lower case to match.
    const std::string lower = core::to_lower(text);
    for (const Row& row : rows) {
        for (const std::string_view word : row.words) {
            if (lower.find(word) != std::string::npos) return row.kind;
        }
    }
    return PanelErrorKind::Other;
}

// The body is judged before the status: an "error" member makes the call a failure even with code
// 200, and its text is preferred to the bare code. Arrays skip the error test and are returned as
// they are when the status is 2xx. A 502 with an HTML page does not parse, so it becomes NoAnswer
// with "код 502".
core::Result<nlohmann::json, PanelError> read_panel_answer(std::uint16_t status,
                                                           std::string_view text) {
    // Shared by the two cases that carry no usable answer: a body that is not JSON and an "error"
    // without content.
    const PanelError no_answer{"непонятный ответ, код " + std::to_string(status),
                               PanelErrorKind::NoAnswer};
    auto parsed = core::parse_json_strict(text);
    if (!parsed) return no_answer;
    nlohmann::json& value = *parsed;
    if (value.is_object()) {
        if (const auto error = value.find("error"); error != value.end()) {
            // An error that says nothing would reach the seller as "Twiboost: " alone or as
            // "null": it is a panel that did not answer.
            const bool says_nothing = error->is_string()
                                          ? core::trim(error->get_ref<const std::string&>()).empty()
                                          : error->is_null() || error->empty();
            if (says_nothing) return no_answer;
            std::string message =
                error->is_string() ? error->get<std::string>() : core::dump_json_compact(*error);
            // The kind must be worked out before the next line moves the message away.
            const PanelErrorKind kind = classify_panel_error(message);
            return PanelError{std::move(message), kind};
        }
    }
    // Reached without an "error" member, so only the status is left to decide: a 500 with the body
    // {} gives "ошибка 500" and kind Other.
    if (status >= 200 && status <= 299) return std::move(value);
    return PanelError{"ошибка " + std::to_string(status), PanelErrorKind::Other};
}

// `client` and `params` are taken by value so that they live in the coroutine's frame while it is
// suspended. `runtime` is only referenced and must outlive the task.
core::Task<core::Result<nlohmann::json, PanelError>> call_panel(core::Runtime& runtime,
                                                                PanelClient client,
                                                                PanelParams params) {
    PanelParams form{{"key", client.key}};
    // Params are appended as given, duplicates included, so a caller should not pass a "key" of
    // its own.
    form.insert(form.end(), params.begin(), params.end());
    core::HttpRequest request = core::HttpRequest::post(client.api_address);
    request.form(form);
    auto answer = co_await core::send_async(runtime, client.http, std::move(request));
    // A reply that came back is judged by its content, whatever its status. Without one, a failure
    // to connect is Unreachable, while a failure after that, such as a timeout while waiting for
    // the reply, is NoAnswer. The kind is settled here from the unmasked text, so the masking
    // below cannot change it.
    core::Result<nlohmann::json, PanelError> result =
        answer ? read_panel_answer(answer->status, answer->text())
               : PanelError{core::http_failure_text(answer.error()),
                            answer.error().is_connect() ? PanelErrorKind::Unreachable
                                                        : PanelErrorKind::NoAnswer};
    // A panel that echoes the key must not carry it into what the seller sees.
    if (!result)
        result.error().message = autopilot::mask_secret(result.error().message, client.key);
    co_return result;
}

// A refused key and an empty balance get fixed texts and the panel's own words are dropped; the
// other kinds pass the message on. Nothing is masked here, so the error should be one that
// call_panel has already cleared of the key.
AppError describe_twiboost_error(const PanelError& error) {
    switch (error.kind) {
        case PanelErrorKind::KeyRefused:
            return core::make_app_error_from_str(
                ErrorKind::Invalid,
                "Twiboost не принял API-ключ, проверьте его в разделе API кабинета");
        case PanelErrorKind::NoMoney:
            return core::make_app_error_from_str(ErrorKind::Rejected,
                                                 "На балансе Twiboost не хватает денег");
        case PanelErrorKind::Unreachable:
        case PanelErrorKind::NoAnswer:
            return core::make_app_error(ErrorKind::Network,
                                        "Twiboost не ответил: " + error.message);
        // Listed by name instead of under a default, so a compiler that warns about unhandled
        // enumerators will point here when a kind is added.
        case PanelErrorKind::ActiveOrder:
        case PanelErrorKind::BadLink:
        case PanelErrorKind::OrderNotFound:
        case PanelErrorKind::Other:
            break;
    }
    return core::make_app_error(ErrorKind::Rejected, "Twiboost: " + error.message);
}

// Returns a reference into `answer`, which must stay alive and unchanged while the result is used.
// Do not pass a temporary and keep the reference.
const nlohmann::json& panel_member(const nlohmann::json& answer, std::string_view key) {
    // Static because a reference to it is returned; a local null would be gone by the time the
    // caller reads it.
    static const nlohmann::json null_value;
    if (!answer.is_object()) return null_value;
    const auto found = answer.find(key);
    return found == answer.end() ? null_value : *found;
}

// Accepts a JSON number or a string holding one, with either decimal mark: 0.9, "0.9" and " 0,9 "
// are meant to read alike. Other types give nothing, which lets callers choose their own default.
std::optional<double> read_json_amount(const nlohmann::json& value) {
    std::optional<double> amount;
    if (value.is_number()) {
        amount = value.get<double>();
    } else if (value.is_string()) {
        std::string text(core::trim(value.get_ref<const std::string&>()));
        for (char& c : text) c = c == ',' ? '.' : c;
        amount = market::parse_decimal(text);
    }
    // Infinity and NaN count as unreadable. whole_amount relies on this: NaN would pass both of
    // its range tests and reach a cast that is undefined for it.
    if (amount && !std::isfinite(*amount)) amount.reset();
    return amount;
}

// Anything but a string, a missing member included, reads as empty text, so callers cannot tell
// "absent" from "blank".
std::string read_json_text(const nlohmann::json& value) {
    return value.is_string() ? std::string(core::trim(value.get_ref<const std::string&>()))
                             : std::string();
}

// Strings are compared exactly after trimming: " 1 " is true, while "True" and "yes" are false.
// Null is false, so a missing member means the feature is absent.
bool read_json_flag(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (!value.is_string()) return false;
    const std::string_view text = core::trim(value.get_ref<const std::string&>());
    return text == "1" || text == "true";
}

namespace {

// The value of an enumerator is its index in wording_rows. A new one needs a row at the same
// position, or the later wordings take their neighbours' phrases.
enum class Wording {
    ChannelOrGroup,
    ClosedChannelPost,
    ChannelPost,
    Bot,
    Space,
    StreamChannel,
    LiveStream,
    Channel,
    GroupOrProfile,
    Profile,
    TrackOrPlaylist,
    ClipOrRecording,
    ProfilePost,
    Video,
    PostOrVideo,
    Page,
    TelegramGeneric,
};

struct WordingRow {
    // Follows "ссылку на ", so it stands in the accusative: "бота", "страницу".
    std::string_view target_ru;
    // Follows "the link to your ", so it carries no article.
    std::string_view target_en;
    // A whole sentence, copied into the result unchanged.
    std::string_view keep_ru;
    std::string_view keep_en;
};

// In the order of Wording; the generic Telegram wording borrows the page's conditions.
constexpr WordingRow wording_rows[] = {
    {"канал или группу", "channel or group",
     "Канал или группа должны быть открытыми до конца выполнения, ссылку не меняйте",
     "Keep the channel or group public until the order is done and do not change the link"},
    {"пост", "post", "Не меняйте ссылку и не удаляйте пост до конца выполнения",
     "Do not change the link or delete the post until the order is done"},
    {"пост", "post", "Канал должен быть открытым до конца выполнения, пост не удаляйте",
     "Keep the channel public until the order is done and do not delete the post"},
    {"бота", "bot", "Бот должен работать до конца выполнения, ссылку не меняйте",
     "Keep the bot running until the order is done and do not change the link"},
    {"Space", "Space",
     "Оформляйте заказ, когда Space уже идёт, и не завершайте его до конца выполнения",
     "Order when the Space is already live and keep it running until the order is done"},
    {"канал с трансляцией", "channel with the stream",
     "Оформляйте заказ, когда трансляция уже идёт, и не завершайте её до конца выполнения",
     "Order when the stream is already live and keep it running until the order is done"},
    {"прямой эфир", "live stream",
     "Оформляйте заказ, когда эфир уже идёт, и не завершайте его до конца выполнения",
     "Order when the stream is already live and keep it running until the order is done"},
    {"канал", "channel", "Канал должен быть открытым до конца выполнения, ссылку не меняйте",
     "Keep the channel public until the order is done and do not change the link"},
    {"группу или профиль", "group or profile",
     "Группа или профиль должны быть открытыми до конца выполнения, ссылку не меняйте",
     "Keep the group or profile public until the order is done and do not change the link"},
    {"профиль", "profile", "Профиль должен быть открытым до конца выполнения, ссылку не меняйте",
     "Keep the profile public until the order is done and do not change the link"},
    {"трек или плейлист", "track or playlist",
     "Трек или плейлист должны быть открытыми до конца выполнения, ссылку не меняйте",
     "Keep the track or playlist public until the order is done and do not change the link"},
    {"клип или запись", "clip or recording",
     "Клип или запись должны быть открытыми до конца выполнения, ссылку не меняйте",
     "Keep the clip or recording public until the order is done and do not change the link"},
    {"пост", "post", "Профиль и пост должны быть открытыми до конца выполнения, пост не удаляйте",
     "Keep the profile and the post public until the order is done and do not delete the post"},
    {"видео", "video",
     "Профиль и видео должны быть открытыми до конца выполнения, видео не удаляйте",
     "Keep the profile and the video public until the order is done and do not delete the "
     "video"},
    {"пост или видео", "post or video",
     "Профиль и запись должны быть открытыми до конца выполнения, запись не удаляйте",
     "Keep the profile and the post public until the order is done and do not delete it"},
    {"страницу", "page", "Страница должна быть открытой до конца выполнения, ссылку не меняйте",
     "Keep the page public until the order is done and do not change the link"},
    {"", "", "Страница должна быть открытой до конца выполнения, ссылку не меняйте",
     "Keep the page public until the order is done and do not change the link"},
};

// Matches substrings, which is why callers pass word stems: "подписч" finds both "подписчики" and
// "подписчиков".
bool has_any(std::string_view haystack, std::initializer_list<std::string_view> words) {
    for (const std::string_view word : words) {
        if (haystack.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// Compares whole names, unlike has_any, so "vk" does not match "vk video". The names must be in
// lower case, as the network is lowered before it gets here.
bool is_any(std::string_view network, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        if (network == name) return true;
    }
    return false;
}

// The order of the tests matters. "автопросмотр" contains "просмотр", so it must be caught first:
// automatic views need the channel's link, plain views need a post's.
Wording telegram_wording(std::string_view h) {
    if (has_any(h, {"подписч", "авто просмотр", "автопросмотр", "буст", "участник"})) {
        return Wording::ChannelOrGroup;
    }
    if (has_any(h, {"просмотр", "реакц", "репост", "голос", "опрос", "комментар"})) {
        // A post in a closed channel gets its own wording because the usual one asks to keep the
        // channel public.
        return has_any(h, {"закрыт"}) ? Wording::ClosedChannelPost : Wording::ChannelPost;
    }
    if (has_any(h, {"старт", "бот"})) return Wording::Bot;
    return Wording::TelegramGeneric;
}

// `n` is the lower-cased network and `h` the lower-cased category and name. The tests run from
// special to general and the first match wins: for "twitch", "зрител" gives StreamChannel,
// "подписч" gives Channel, and what is left gives ClipOrRecording.
Wording other_wording(std::string_view n, std::string_view h) {
    const bool streaming = is_any(n, {"twitch", "trovo", "kick"});
    if (has_any(h, {"spaces"})) return Wording::Space;
    // "стрим" beside "видео" is not taken as a live stream by itself; one of the words in the
    // second list still makes it one.
    if ((has_any(h, {"стрим"}) && !has_any(h, {"видео"})) ||
        has_any(h, {"зрител", "трансляц", "эфир", "live", "чат-бот", "чат бот", "баттл"})) {
        return streaming ? Wording::StreamChannel : Wording::LiveStream;
    }
    // Tested before the music check, so "подписч" on Spotify asks for a profile and not for a
    // track.
    if (has_any(h, {"подписч", "фоллов", "друз", "участник"})) {
        if (is_any(n, {"kick", "trovo", "twitch", "rutube", "youtube", "дзен"})) {
            return Wording::Channel;
        }
        if (is_any(n, {"vk", "facebook", "одноклассники"})) return Wording::GroupOrProfile;
        return Wording::Profile;
    }
    if (n == "spotify" || has_any(h, {"прослуш", "слушател"})) return Wording::TrackOrPlaylist;
    if (streaming) return Wording::ClipOrRecording;
    // Must precede the list of actions: "лайк" with "сообществ" on YouTube is about a post, and
    // the next test would turn it into Video.
    if (has_any(h, {"сообществ", "community"})) return Wording::ProfilePost;
    if (has_any(h, {"просмотр", "лайк", "коммент", "репост", "ретвит", "сохран", "охват", "реакц",
                    "поделит", "голос", "дочитыв", "пересылк", "вывод"})) {
        if (is_any(n, {"tiktok", "youtube", "likee", "rutube", "yappy", "wibes (wildberries)"})) {
            return Wording::Video;
        }
        if (is_any(n, {"dtf", "vc.ru", "medium", "twitter", "threads", "facebook", "linkedin",
                       "дзен"})) {
            return Wording::ProfilePost;
        }
        return Wording::PostOrVideo;
    }
    return Wording::Page;
}

// Truncated toward zero; values past the type's range become its largest value.
template <class T>
std::optional<T> whole_amount(const nlohmann::json& value) {
    // Negative amounts are dropped before truncation, so -0.5 gives nothing rather than 0, while
    // 10.9 gives 10.
    const auto amount = read_json_amount(value);
    if (!amount || *amount < 0) return std::nullopt;
    constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
    // Casting a double that does not fit the integer type is undefined, so the bound is tested
    // first. With ">=" this also holds for 64 bits, where the largest value rounds up to 2^64 as a
    // double.
    if (*amount >= top) return std::numeric_limits<T>::max();
    return static_cast<T>(*amount);
}

}  // namespace

// Category and name are searched as one text, so a word in either can decide the wording. With
// network "TikTok" and name "лайки" the result is Video: "ссылку на видео в TikTok" and "the link
// to your video on TikTok".
PanelLink panel_link_phrases(std::string_view network, std::string_view category,
                             std::string_view name) {
    const bool telegram = autopilot::starts_with_telegram(network);
    const std::string h = core::to_lower(std::string(category) + " " + std::string(name));
    const Wording wording =
        telegram ? telegram_wording(h) : other_wording(core::to_lower(network), h);
    const WordingRow& row = wording_rows[static_cast<int>(wording)];
    // The network is shown with its own capitals; only the copy used for matching is lowered.
    // Every network recognised as Telegram is shown simply as "Telegram".
    const std::string place = telegram ? std::string("Telegram") : std::string(network);
    PanelLink link{{}, {}, std::string(row.keep_ru), std::string(row.keep_en)};
    // This wording has empty targets in the table, so the phrase names just the place.
    if (wording == Wording::TelegramGeneric) {
        link.ru = "ссылку в " + place;
        link.en = "the link on " + place;
    } else {
        link.ru = "ссылку на " + std::string(row.target_ru);
        link.en = "the link to your " + std::string(row.target_en);
        // Without a network the phrase ends after the target, with no dangling " в " or " on ".
        if (!place.empty()) {
            link.ru += " в " + place;
            link.en += " on " + place;
        }
    }
    return link;
}

// Only the id is required; other unreadable members fall back to defaults and the service is kept.
std::optional<PanelService> map_panel_service(const nlohmann::json& service) {
    const auto id = whole_amount<std::uint64_t>(panel_member(service, "service"));
    // The id is truncated first, so "0.5" becomes 0 and is refused as well.
    if (!id || *id == 0) return std::nullopt;
    PanelService out;
    out.id = *id;
    out.name = read_json_text(panel_member(service, "name"));
    out.category = read_json_text(panel_member(service, "category"));
    out.network = read_json_text(panel_member(service, "network"));
    // Needs network, category and name, so it must come after they are read.
    out.link = panel_link_phrases(out.network, out.category, out.name);
    out.kind = read_json_text(panel_member(service, "type"));
    out.description = read_json_text(panel_member(service, "description"));
    out.rate = read_json_amount(panel_member(service, "rate")).value_or(0.0);
    // A missing, negative or zero minimum becomes 1.
    out.min = std::max<std::uint32_t>(
        whole_amount<std::uint32_t>(panel_member(service, "min")).value_or(1), 1);
    // A missing or unreadable maximum means no limit, expressed as the largest 32-bit value.
    out.max = whole_amount<std::uint32_t>(panel_member(service, "max"))
                  .value_or(std::numeric_limits<std::uint32_t>::max());
    out.refill = read_json_flag(panel_member(service, "refill"));
    // Either of the two member names is enough to mark the service as cancellable.
    out.cancel = read_json_flag(panel_member(service, "cancel")) ||
                 read_json_flag(panel_member(service, "canceling_is_available"));
    return out;
}

}  // namespace zl::suppliers
