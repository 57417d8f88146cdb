// Preparing a lot description of 8,000 characters for translation: runs, markers, the
// glossary, quoted names and chunk packing. Goal: under 2 ms a call.

#include <benchmark/benchmark.h>

#include <string>

#include "translator/text.hpp"

namespace {

std::string lot_text() {
    const std::string block =
        "🔥 Аккаунт кс го с Праймом, 2000 эло, ранг «Золотой Феникс» 🔥\n"
        "1) Родная почта + доступ ко всему. Смена данных сразу после покупки!\n"
        "2) Ссылка ➡️ https://zuvelo.com/lots/offer?id=12345\n"
        "— Скины на 150$ | медали | 1500 матчей. Быстрая автовыдача 24/7.\n";
    std::string text;
    while (text.size() < 20000) text += block;  // about 8,000 characters, mostly Cyrillic
    std::size_t chars = 0;
    std::size_t cut = 0;
    while (cut < text.size() && chars < 8000) {
        ++cut;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        ++chars;
    }
    return text.substr(0, cut);
}

void split_lot_text(benchmark::State& state) {
    const std::string text = lot_text();
    for (auto _ : state) benchmark::DoNotOptimize(zl::translator::split_for_translation(text));
}
BENCHMARK(split_lot_text)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
