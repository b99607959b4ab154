// The three commands that the operator gives from the main window. Each makes
// exactly one call into the reader library and reports through the two
// window operations below; none of them keeps any state between calls.
#ifndef ZELVIK_READER_CARD_COMMANDS_H
#define ZELVIK_READER_CARD_COMMANDS_H

#include <string>

namespace zelvik {

// The four read-only fields of the window, in the order the read command
// empties them. X: the number as delivered, D: the byte-reversed number;
// Bin: unsigned decimal, HEX: eight hex digits.
enum class NumberField { edt_X_Bin, edt_X_HEX, edt_D_bin, edt_D_HEX };

// What the commands need of the window. Texts are UTF-8.
class CardWindow {
  public:
    virtual void SetStatusLine(const std::string &text) = 0;
    virtual void SetNumberField(NumberField field, const std::string &text) = 0;

  protected:
    ~CardWindow() = default;
};

// Open port: GetReadCardPort, then "端口打开成功: N" or "端口打开失败: N".
void OpenPortCommand(CardWindow &window);

// Close port: CloseReadCardPort, then "端口关闭成功" or "端口关闭失败".
void ClosePortCommand(CardWindow &window);

// Read card number: empty the four fields, ReadIdCard, then fill the fields
// and say "读取卡号成功", or say "读取卡号失败" / "未放置卡片" and leave
// them empty.
void ReadCardNumberCommand(CardWindow &window);

}  // namespace zelvik

#endif
