// Wallet secrets and cells: the phrase as the seller pastes it and a bag of cells, the
// form in which the wallet contracts' code is published. The input is tried as both.
#include <span>
#include <string>

#include "fuzz/fuzz_kit.hpp"
#include "ton/boc.hpp"
#include "ton/cell.hpp"
#include "ton/phrase.hpp"

namespace {

using namespace zl;

// The cleaned phrase is the stored form: cleaning it again changes nothing.
void phrase(std::string_view text) {
    const ton::SecretString cleaned = ton::normalize_phrase(text);
    const std::string_view stored(cleaned.data(), cleaned.size());
    ZL_FUZZ_CHECK(ton::normalize_phrase(stored) == cleaned, "a stored phrase stays as it is");
    const ton::PhraseWords words = ton::phrase_words(text);
    for (const auto& word : words) {
        ZL_FUZZ_CHECK(!word.empty() && word.front() >= 'a' && word.front() <= 'z' &&
                          word.back() >= 'a' && word.back() <= 'z',
                      "a word runs from a letter to a letter");
    }
    ZL_FUZZ_CHECK(ton::join_words(words) == cleaned, "the words make the cleaned phrase");
    (void)ton::is_bip39_phrase(words);
    (void)ton::is_ton_phrase(words);
}

void cells(std::span<const std::uint8_t> bytes) {
    const auto root = ton::read_boc(bytes);
    if (!root.ok()) {
        ZL_FUZZ_CHECK(!root.error().empty(), "a refused bag says why");
        return;
    }
    ZL_FUZZ_CHECK(root.value() != nullptr, "a bag has its root");
    ZL_FUZZ_CHECK(root.value()->refs().size() <= 4, "a cell has four references at most");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    phrase(fuzz::as_text(data, size));
    cells({data, size});
    return 0;
}
