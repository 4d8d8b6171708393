// Text layout against SDL_ttf's own measure of the same plain text at the same size (the
// reference: the least a label could do to learn its width).
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/core/settings.hpp"
#include "platform/text/text_layout.hpp"

namespace {

using namespace platform::text;

// Distinct paragraphs, so the layout's one-text cache does not answer.
std::vector<std::string> Paragraphs(bool markup) {
    const std::string words[] = {"la",
                                 "porte",
                                 "du",
                                 "grenier",
                                 "s'ouvre",
                                 "sur",
                                 "une",
                                 "odeur",
                                 "de",
                                 "poussi\xc3\xa8re",
                                 "et",
                                 "d'\xc3\xa9t\xc3\xa9",
                                 "oubli\xc3\xa9",
                                 "lanterne",
                                 "vacille"};
    std::vector<std::string> out;
    for (int p = 0; p < 64; ++p) {
        std::string text;
        for (int w = 0; w < 45; ++w) {
            // Moves 3 words on per step and starts 7 further on per paragraph, so neighbouring
            // paragraphs differ, which is what defeats a cache of one text. For p = 1 the first
            // indices are 7 and 10: "odeur", then "et".
            const std::string& word = words[(p * 7 + w * 3) % std::size(words)];
            // Tags the words at w = 4, 13, 22, 31 and 40, so 5 of the 45 switch style in the
            // middle of a line.
            if (markup && w % 9 == 4) {
                text += "<b><color=#FFCC00>" + word + "</color></b> ";
            } else {
                text += word + " ";
            }
        }
        out.push_back(text);
    }
    return out;
}

// The size matches the 40 passed to TTF_OpenFont, which keeps the reference comparable.
TextStyle Style() {
    TextStyle s;
    s.fontSize = 40;
    s.hAlign = HAlign::Justified;
    return s;
}

// The font is opened once outside the timed loop, so only measuring counts. TTF_SizeUTF8 measures
// the text as a single line, without wrapping.
void BM_SdlTtfSizeUtf8(benchmark::State& state) {
    if (!TTF_WasInit()) TTF_Init();
    TTF_Font* font = TTF_OpenFont(platform::Settings::Get().fontRegular.c_str(), 40);
    const auto texts = Paragraphs(false);
    std::size_t i = 0;
    for (auto _ : state) {
        int w = 0, h = 0;
        TTF_SizeUTF8(font, texts[i++ % texts.size()].c_str(), &w, &h);
        benchmark::DoNotOptimize(w);
    }
    TTF_CloseFont(font);
}
BENCHMARK(BM_SdlTtfSizeUtf8);

// Argument 0 measures plain paragraphs and 1 the tagged ones, so the difference is the price of
// markup. The texts are built before timing starts.
void BM_PreferredSize(benchmark::State& state) {
    const auto texts = Paragraphs(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PreferredSize(texts[i++ % texts.size()], Style(), 900));
    }
}
BENCHMARK(BM_PreferredSize)->Arg(0)->Arg(1)->ArgName("markup");

// Same texts and width as BM_PreferredSize, so the two figures show what producing the full layout
// costs beyond the size.
void BM_Layout(benchmark::State& state) {
    const auto texts = Paragraphs(state.range(0) != 0);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Layout(texts[i++ % texts.size()], Style(), 900, 1200));
    }
}
BENCHMARK(BM_Layout)->Arg(0)->Arg(1)->ArgName("markup");

// Runs on tagged text only, searching sizes 12 to 72 for a box of 900 by 600.
void BM_FitFontSize(benchmark::State& state) {
    const auto texts = Paragraphs(true);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FitFontSize(texts[i++ % texts.size()], Style(), 12, 72, 900, 600));
    }
}
BENCHMARK(BM_FitFontSize);

}  // namespace

BENCHMARK_MAIN();
