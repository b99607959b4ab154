/*
 * Connects the window to the reader library: a nonzero return counts as success and picks the
 * status text, and a read also shows the number and its byte-reversed form, each in decimal and
 * hex.
 */
#include "card_commands.h"

#include <cstdint>

#include "card_number_text.h"
#include "uObj.h"

namespace zelvik {

void OpenPortCommand(CardWindow &window) {
    int32_t port = 0;
    const bool opened = GetReadCardPort(&port) != 0;
    // Shown either way, since on failure the value is the code that tells why.
    const std::string value = std::to_string(port);
    window.SetStatusLine(opened ? "端口打开成功: " + value : "端口打开失败: " + value);
}

void ClosePortCommand(CardWindow &window) {
    const bool closed = CloseReadCardPort() != 0;
    window.SetStatusLine(closed ? "端口关闭成功" : "端口关闭失败");
}

void ReadCardNumberCommand(CardWindow &window) {
    // Emptied before the read so that neither early return leaves an earlier card's number on
    // show.
    window.SetNumberField(NumberField::edt_X_Bin, std::string());
    window.SetNumberField(NumberField::edt_X_HEX, std::string());
    window.SetNumberField(NumberField::edt_D_bin, std::string());
    window.SetNumberField(NumberField::edt_D_HEX, std::string());

    uint32_t card_number = 0;
    uint32_t extra = 0;  // the library's second output; the tool never reads it
    if (ReadIdCard(&card_number, &extra) == 0) {
        window.SetStatusLine("读取卡号失败");
        return;
    }
    // A successful call with number 0 means no card.
    if (card_number == 0) {
        window.SetStatusLine("未放置卡片");
        return;
    }
    // 0x12345678 becomes 0x78563412, in decimal 2018915346.
    const uint32_t reversed = ReverseBytes(card_number);
    window.SetNumberField(NumberField::edt_X_Bin, UnsignedDecimal(card_number));
    window.SetNumberField(NumberField::edt_X_HEX, EightHexDigits(card_number));
    window.SetNumberField(NumberField::edt_D_bin, UnsignedDecimal(reversed));
    window.SetNumberField(NumberField::edt_D_HEX, EightHexDigits(reversed));
    window.SetStatusLine("读取卡号成功");
}

}  // namespace zelvik
