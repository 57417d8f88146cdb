/*
 * Implements the HTTP request, response and error helpers that need no network. Request builders
 * fill in the method, headers and body. Response text is decoded by taking a byte-order mark
 * first, then the declared charset, then UTF-8, with a lossy UTF-8 reading when decoding fails.
 * Errors are turned into a fixed word, a Russian sentence for the user, or a full chain of causes.
 */
#include "core/http_types.hpp"

#include <algorithm>

#include "core/http_text.hpp"

#include "core/text.hpp"

namespace zl::core {
namespace {

char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Compares exactly, so the name must already be in lower case, as content_type_charset returns it.
bool is_utf8_name(std::string_view charset) {
    return charset == "utf-8" || charset == "utf8" || charset == "unicode-1-1-utf-8";
}

std::string lossy_utf8(std::string_view bytes) {
    // Valid input is copied as it is; only broken input pays for the rebuild one scalar at a time.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    // The loop has no step of its own and relies on next_scalar to move pos forward.
    for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_scalar(bytes, pos));
    return out;
}

}  // namespace

std::string_view http_method_name(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get:
            return "GET";
        case HttpMethod::Head:
            return "HEAD";
        case HttpMethod::Post:
            return "POST";
        case HttpMethod::Put:
            return "PUT";
        case HttpMethod::Patch:
            return "PATCH";
        case HttpMethod::Delete:
            return "DELETE";
    }
    // Reached only by a value outside the enumeration.
    return "GET";
}

// Names compare without regard to ASCII case and the first match wins. The view points into
// headers, so it is good only while that entry is unchanged.
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (iequals(header.name, name)) return std::string_view(header.value);
    }
    return std::nullopt;
}

bool is_valid_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // These are the punctuation characters HTTP allows in a token; a space or colon would
        // break the header line.
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool is_valid_header_value(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is the one control character allowed. Refusing CR and LF keeps a value from starting
        // a new header line; bytes from 0x80 up pass.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

// Order and duplicates are kept. The pair "a b" and "1&2" becomes a+b=1%262.
std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    const auto append = [&out](std::string_view text) {
        for (char c : text) {
            // Unsigned, so that the shift below gives a table index from 0 to 15 even for bytes
            // above 0x7F: 0xC3 becomes %C3.
            const auto byte = static_cast<unsigned char>(c);
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' ||
                              c == '_';
            if (keep) {
                out += c;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[byte >> 4];
                out += hex[byte & 0x0F];
            }
        }
    };
    for (const auto& [name, value] : pairs) {
        // Any earlier pair has left at least its "=", so an empty result means this is the first
        // pair, even when names are empty.
        if (!out.empty()) out += '&';
        append(name);
        out += '=';
        append(value);
    }
    return out;
}

// Leaves the method at the default HttpRequest declares.
HttpRequest HttpRequest::get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::head(std::string url) {
    HttpRequest request;
    request.method = HttpMethod::Head;
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::post(std::string url) {
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = std::move(url);
    return request;
}

// Appends without looking for the same name, so calling form() or json() twice leaves two
// Content-Type entries. Nothing is validated here.
HttpRequest& HttpRequest::header(std::string name, std::string value, bool sensitive) {
    headers.push_back({std::move(name), std::move(value), sensitive});
    return *this;
}

HttpRequest& HttpRequest::form(const std::vector<std::pair<std::string, std::string>>& pairs) {
    body = encode_form(pairs);
    return header("Content-Type", "application/x-www-form-urlencoded");
}

HttpRequest& HttpRequest::json(std::string json_text) {
    body = std::move(json_text);
    return header("Content-Type", "application/json");
}

// Gives the first charset parameter in lower case without its quotes, or an empty string when
// there is none: text/html; Charset="UTF-8" gives utf-8.
std::string content_type_charset(std::string_view content_type) {
    auto semi = content_type.find(';');
    while (semi != std::string_view::npos) {
        // Each round drops everything through the current semicolon, which also skips the media
        // type on the first one. semi then marks the end of the parameter being read.
        content_type.remove_prefix(semi + 1);
        semi = content_type.find(';');
        const auto parameter = trim_ows(content_type.substr(0, semi));
        const auto eq = parameter.find('=');
        if (eq == std::string_view::npos ||
            !iequals(trim_ows(parameter.substr(0, eq)), "charset")) {
            continue;
        }
        auto value = trim_ows(parameter.substr(eq + 1));
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        std::string out;
        for (char c : value) out += lower_ascii(c);
        return out;
    }
    return {};
}

namespace {

// Drops a byte-order mark from `bytes` and gives the encoding they are read in.
std::string body_encoding(std::string_view& bytes, std::string_view charset) {
    // A mark outranks the declared charset. Only the caller's view moves past it; the bytes
    // themselves stay.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        return "utf-8";
    }
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        return "utf-16le";
    }
    if (bytes.starts_with("\xFE\xFF")) {
        bytes.remove_prefix(2);
        return "utf-16be";
    }
    return std::string(charset.empty() ? "utf-8" : charset);
}

}  // namespace

std::string decode_body_text(std::string_view bytes, std::string_view charset) {
    // Has to run first, because it moves bytes past the mark and both readings below must start
    // there.
    const std::string name = body_encoding(bytes, charset);
    if (is_utf8_name(name)) return lossy_utf8(bytes);
    // An encoding decode_charset gives no result for is read as UTF-8 rather than reported as an
    // error.
    if (auto decoded = decode_charset(bytes, name)) return std::move(*decoded);
    return lossy_utf8(bytes);
}

std::string HttpResponse::charset() const {
    const auto content_type = header("Content-Type");
    std::string name = content_type ? content_type_charset(*content_type) : std::string();
    // The result is never empty: a missing header, or one without a charset, counts as utf-8.
    return name.empty() ? std::string("utf-8") : name;
}

std::string HttpResponse::text() const {
    return decode_body_text(body, charset());
}

std::string take_text(HttpResponse&& response) {
    std::string& body = response.body;
    std::string_view bytes = body;
    // Only the view has been shortened so far, so the body is still whole, mark included, when
    // text() decodes it afresh.
    if (!is_utf8_name(body_encoding(bytes, response.charset())) || !is_valid_utf8(bytes)) {
        return response.text();
    }
    // The sizes differ by 3 when a UTF-8 mark was found and by 0 otherwise. The view must not be
    // used after this.
    body.erase(0, body.size() - bytes.size());  // the byte-order mark
    // body is a reference, so without the move the return would copy the page.
    return std::move(body);
}

std::string_view http_error_kind_word(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::Timeout:
            return "timeout";
        case HttpErrorKind::Connect:
            return "connect";
        case HttpErrorKind::Tunnel:
            return "tunnel";
        case HttpErrorKind::ProxyRefused:
            return "proxy_refused";
        case HttpErrorKind::ProxyAuth:
            return "proxy_auth";
        case HttpErrorKind::Tls:
            return "tls";
        case HttpErrorKind::Redirect:
            return "redirect";
        case HttpErrorKind::BodyTooLarge:
            return "body_too_large";
        case HttpErrorKind::InvalidRequest:
            return "invalid_request";
        case HttpErrorKind::Decode:
            return "decode";
        case HttpErrorKind::Other:
            return "other";
    }
    return "other";
}

namespace {

// Looks through the causes but not the message, and the case must match.
bool names(const HttpError& error, std::string_view word) {
    for (const auto& cause : error.causes) {
        if (cause.find(word) != std::string::npos) return true;
    }
    return false;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Chooses by kind first, then by words in the causes where one kind covers several situations.
std::string http_failure_text(const HttpError& error) {
    switch (error.kind) {
        case HttpErrorKind::Timeout:
            return error.connecting ? "не удалось подключиться за отведённое время"
                                    : "истекло время ожидания ответа";
        case HttpErrorKind::Connect:
            // This and the tests under ProxyRefused depend on the English wording of the causes;
            // if that wording changes, the general sentence is returned instead.
            if (names(error, "resolve")) return "адрес не найден";
            return "не удалось подключиться";
        case HttpErrorKind::Tunnel:
            return "прокси не открыл соединение";
        case HttpErrorKind::ProxyRefused:
            if (names(error, "refused the connection")) return "подключение отклонено";
            if (names(error, "unreachable")) return "адрес недоступен через прокси";
            if (names(error, "not allowed")) return "прокси запретил это подключение";
            return "прокси отказал в соединении";
        case HttpErrorKind::ProxyAuth:
            return "прокси не принял логин и пароль";
        case HttpErrorKind::Tls:
            return "не удалось установить защищённое соединение";
        case HttpErrorKind::Redirect:
            // A message with any non-ASCII character is shown as it stands, which lets a redirect
            // policy supply its own sentence. A pure ASCII or empty one gives way to the general
            // phrase.
            return is_ascii(error.message) ? "слишком много перенаправлений" : error.message;
        case HttpErrorKind::BodyTooLarge:
            return "ответ слишком большой";
        case HttpErrorKind::InvalidRequest:
            return "запрос не составлен: неверный адрес или заголовок";
        case HttpErrorKind::Decode:
            return "ответ не распаковался";
        case HttpErrorKind::Other:
            break;
    }
    // An exact match, so whatever sets this message must keep the text identical.
    if (error.message == "transfer stopped") return "запрос остановлен";
    return error.connecting ? "запрос не отправлен" : "соединение оборвалось при чтении ответа";
}

// Joins the message and causes in stored order: "a" with causes "b" and "c" gives "a: b: c".
std::string HttpError::describe() const {
    std::string out = message;
    for (const auto& cause : causes) {
        out += ": ";
        out += cause;
    }
    return out;
}

}  // namespace zl::core
