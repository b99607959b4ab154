// The cost of a read command itself, on real widgets with a library that
// answers at once; and of the text forms. Each beside a baseline that does
// the least the same result needs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>

#include "reader/card_number_text.h"
#include "ui/qt/uMain.h"

namespace {

// Times the read command's click handler and the making of its number texts, each next to a
// plainer loop that does similar work. The BENCHMARK lines register the four functions before main
// starts, but none runs until main calls RunSpecifiedBenchmarks. Two of them reach the widgets
// through this pointer, so main must set it first; the window is a local of main and outlives the
// runs.
Tfrm_Main *g_window = nullptr;

void ReadCommand(benchmark::State &state) {
    for (auto _ : state) {
        g_window->btn6Click();
    }
}
BENCHMARK(ReadCommand);

// The same widget updates with texts made by snprintf, and no library call.
void ReadCommandBaseline(benchmark::State &state) {
    uint32_t number = 0x12345678;
    char text[4][16];
    for (auto _ : state) {
        // Unsigned arithmetic wraps modulo 2^32, so the step is defined for any value and each
        // pass gets new texts. The step comes before the use, so the seed itself is never shown.
        number = number * 1664525u + 1013904223u;
        // Swaps the byte order: 0x12345678 becomes 0x78563412.
        const uint32_t reversed = __builtin_bswap32(number);
        // Emptying the fields first means two text changes per field in each pass.
        g_window->edt_X_Bin->setText(QString());
        g_window->edt_X_HEX->setText(QString());
        g_window->edt_D_bin->setText(QString());
        g_window->edt_D_HEX->setText(QString());
        // The longest decimal, 4294967295, takes 10 digits and a terminator, which fits the 16
        // bytes.
        std::snprintf(text[0], 16, "%u", number);
        std::snprintf(text[1], 16, "%08X", number);
        std::snprintf(text[2], 16, "%u", reversed);
        std::snprintf(text[3], 16, "%08X", reversed);
        g_window->edt_X_Bin->setText(QString::fromLatin1(text[0]));
        g_window->edt_X_HEX->setText(QString::fromLatin1(text[1]));
        g_window->edt_D_bin->setText(QString::fromLatin1(text[2]));
        g_window->edt_D_HEX->setText(QString::fromLatin1(text[3]));
        g_window->pnl_info->setText(QStringLiteral("读取卡号成功"));
    }
}
BENCHMARK(ReadCommandBaseline);

void TextForms(benchmark::State &state) {
    uint32_t number = 0x12345678;
    for (auto _ : state) {
        number = number * 1664525u + 1013904223u;
        const uint32_t reversed = zelvik::ReverseBytes(number);
        // DoNotOptimize keeps the compiler from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(zelvik::UnsignedDecimal(number));
        benchmark::DoNotOptimize(zelvik::EightHexDigits(number));
        benchmark::DoNotOptimize(zelvik::UnsignedDecimal(reversed));
        benchmark::DoNotOptimize(zelvik::EightHexDigits(reversed));
    }
}
BENCHMARK(TextForms);

void TextFormsBaseline(benchmark::State &state) {
    uint32_t number = 0x12345678;
    char text[16];
    for (auto _ : state) {
        number = number * 1664525u + 1013904223u;
        const uint32_t reversed = __builtin_bswap32(number);
        std::snprintf(text, sizeof(text), "%u", number);
        // The next snprintf overwrites the buffer, so each text is copied into a string of its
        // own.
        benchmark::DoNotOptimize(std::string(text));
        std::snprintf(text, sizeof(text), "%08X", number);
        benchmark::DoNotOptimize(std::string(text));
        std::snprintf(text, sizeof(text), "%u", reversed);
        benchmark::DoNotOptimize(std::string(text));
        std::snprintf(text, sizeof(text), "%08X", reversed);
        benchmark::DoNotOptimize(std::string(text));
    }
}
BENCHMARK(TextFormsBaseline);

}  // namespace

int main(int argc, char **argv) {
    // Qt needs the application object before the first widget is made.
    QApplication application(argc, argv);  // run with QT_QPA_PLATFORM=offscreen
    Tfrm_Main window;
    window.show();
    g_window = &window;
    // Initialize takes the benchmark flags it knows out of argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
