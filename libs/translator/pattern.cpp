/*
 * Wraps PCRE2 behind a small class that compiles a pattern once and replaces its matches in UTF-8
 * text. The compiled code is only read after construction, and each call makes its own match data,
 * so one Pattern can serve several threads. The literal form of the replacement goes through the
 * callback form, which holds the one scanning loop.
 */
#include "translator/pattern.hpp"

// PCRE2 needs this before its header is included: it makes the generic names stand for the 8-bit
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace zl::translator {

namespace {

// Bounds the backtracking of one match; the fixed patterns never come near it.
pcre2_match_context* match_context() {
    // Created once and kept for the life of the program, then shared by all patterns.
    static pcre2_match_context* context = [] {
        pcre2_match_context* made = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(made, 1'000'000);
        return made;
    }();
    return context;
}

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

Pattern::Pattern(std::string_view source, std::string_view failure_text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    // Nothing needs freeing here, since a failed compile hands back no code.
    if (code == nullptr) throw std::logic_error(std::string(failure_text));
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // slower interpretation when unavailable
    code_ = code;
}

Pattern::~Pattern() {
    pcre2_code_free(static_cast<pcre2_code*>(code_));
}

std::optional<std::string> Pattern::replace_all(std::string_view text,
                                                const Replacer& replace) const {
    auto* code = static_cast<pcre2_code*>(code_);
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(code, nullptr));
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    std::optional<std::string> out;
    std::size_t copied = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The whole text is passed with a start offset, not a cut-off tail, so \b still sees the
        // character before the offset. Text that is not valid UTF-8 gives a negative result too
        // and comes back unreplaced.
        const int found =
            pcre2_match(code, subject, text.size(), start, 0, data.get(), match_context());
        if (found < 0) break;  // no match, or a limit reached: the rest stays as it is
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        const std::size_t begin = ovector[0];
        const std::size_t end = ovector[1];
        if (!out) out.emplace();
        out->append(text.substr(copied, begin - copied));
        Match match{text.substr(begin, end - begin), {}};
        // A group that took no part in the match has unset offsets; group1 then stays an empty
        // view.
        if (found > 1 && ovector[2] != PCRE2_UNSET) {
            match.group1 = text.substr(ovector[2], ovector[3] - ovector[2]);
        }
        replace(match, *out);
        // Marks how much of the input has been dealt with. The next round copies the gap from here
        // to its match.
        copied = end;
        if (end > begin) {
            start = end;
            continue;
        }
        // An empty match: step over one whole character so the scan moves on.
        if (end >= text.size()) break;
        // Continuation bytes have the form 10xxxxxx. Before a two-byte "ё" the step is 2, which
        // keeps the next start on a character boundary, as UTF mode requires.
        std::size_t next = end + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
            ++next;
        }
        // The character stepped over belongs to no match, so it is copied here.
        out->append(text.substr(end, next - end));
        copied = next;
        start = next;
    }
    if (out) out->append(text.substr(copied));
    return out;
}

std::optional<std::string> Pattern::replace_all(std::string_view text,
                                                std::string_view literal) const {
    // The literal goes in as it is, so "$1" in it has no special meaning.
    return replace_all(text, [literal](const Match&, std::string& out) { out.append(literal); });
}

}  // namespace zl::translator
