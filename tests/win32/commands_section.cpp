// The three commands through the real DLL's simulated reader.
#include "tests/win32/sections.h"

#include "tests/win32/harness.h"

namespace zelvik_test {

namespace {

// Starts the program afresh for each scenario, clicks its buttons and compares the status panel
// and the four number fields with literal texts. A table of cards covers the number formats; the
// blocks after it cover commands out of order, an empty reader and a reader setting that can't be
// opened. Each process gets its reader settings at launch, so changing the card means a new
// process.
struct Example {
    const wchar_t *card;
    const wchar_t *x_bin, *x_hex, *d_bin, *d_hex;
};

}  // namespace

void CommandsSection() {
    // The reversed columns swap whole bytes: 00000001 becomes 01000000, which is 16777216. Values
    // from 80000000 up would turn negative if formatted as signed, and small ones would lose their
    // leading zeros in hex.
    const Example examples[] = {
        {L"12345678", L"305419896", L"12345678", L"2018915346", L"78563412"},
        {L"A1B2C3D4", L"2712847316", L"A1B2C3D4", L"3569595041", L"D4C3B2A1"},
        {L"00000001", L"1", L"00000001", L"16777216", L"01000000"},
        {L"000000FF", L"255", L"000000FF", L"4278190080", L"FF000000"},
        {L"80000000", L"2147483648", L"80000000", L"128", L"00000080"},
        {L"FFFFFFFF", L"4294967295", L"FFFFFFFF", L"4294967295", L"FFFFFFFF"},
    };
    for (const Example &example : examples) {
        ZelvikProcess zelvik(Exe(), Sim(example.card));
        const std::string what = "card " + checks::Utf8(example.card);
        Check(zelvik.HasWindow(), what + ": the window shows");
        if (!zelvik.HasWindow()) {
            // Without a window the clicks below have no target, so the loop goes on to the next
            // card.
            continue;
        }
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开成功: 1", what + ": open");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号成功", what + ": read");
        CheckFields(zelvik, example.x_bin, example.x_hex, example.d_bin, example.d_hex, what);
    }

    {
        ZelvikProcess zelvik(Exe(), Sim(L"A1B2C3D4"));
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号失败", "read before open");
        zelvik.Click(btn3);
        CheckEqual(zelvik.Text(pnl_info), L"端口关闭失败", "close before open");
        // The refused read and close must not prevent a normal open afterwards.
        zelvik.Click(btn2);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(edt_X_Bin), L"2712847316", "read after open");
        zelvik.Click(btn3);
        CheckEqual(zelvik.Text(pnl_info), L"端口关闭成功", "close");
        CheckEqual(zelvik.Text(edt_X_Bin), L"2712847316", "close leaves the fields");
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"读取卡号失败", "read after close");
        // The number was still displayed after the close, so it is this read that cleared it.
        CheckFields(zelvik, L"", L"", L"", L"", "a failed read empties the fields");
    }
    {
        ZelvikProcess zelvik(Exe(), Sim(L"0"));
        zelvik.Click(btn2);
        zelvik.Click(btn6);
        CheckEqual(zelvik.Text(pnl_info), L"未放置卡片", "no card");
        CheckFields(zelvik, L"", L"", L"", L"", "no card");
    }
    {
        ZelvikProcess zelvik(Exe(), {{L"PREADCARD_READER", L"tape:1"}});
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开失败: -5", "a setting that names no reader");
        // A second attempt must give the same error, showing that the first left no half-open port
        // behind.
        zelvik.Click(btn2);
        CheckEqual(zelvik.Text(pnl_info), L"端口打开失败: -5", "opening again");
    }
}

}  // namespace zelvik_test
