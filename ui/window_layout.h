// The main window as both front ends build it: its own properties and its
// fourteen controls in creation order, with parents, positions and sizes at
// 96 pixels per inch, captions and tab order. The Qt window (ui/qt/) and
// the Win32 window (ui/win32/) make their controls from this table alone.
#ifndef ZELVIK_UI_WINDOW_LAYOUT_H
#define ZELVIK_UI_WINDOW_LAYOUT_H

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "reader/card_commands.h"

namespace zelvik {

// The window's own properties.
inline constexpr char kWindowClass[] = "Tfrm_Main";
inline constexpr char kWindowName[] = "frm_Main";
inline constexpr char kWindowCaption[] = "Zelvik@Tarvek";
inline constexpr int kClientWidth = 362;
inline constexpr int kClientHeight = 377;
inline constexpr int kLayoutDpi = 96;
inline constexpr int kEditMaxLength = 12;  // above the ten digits of 4294967295

// Fonts: the window's (only the two group boxes' captions use it) and the
// controls' own, with the families the platform may offer for them.
inline constexpr char kWindowFontFamily[] = "MS Sans Serif";
inline constexpr int kWindowFontPixels = 11;
inline constexpr char kControlFontFamily[] = "宋体";  // SimSun
inline constexpr char kControlFontFamilyLatin[] = "SimSun";
inline constexpr int kControlFontPixels = 14;
// The program's own stand-ins, carried with it (ui/fonts/).
inline constexpr char kWindowFontStandIn[] = "Zelvik Sans";
inline constexpr char kControlFontStandIn[] = "Zelvik Song";

// The status panel's text colour: teal.
inline constexpr int kPanelTextRed = 0;
inline constexpr int kPanelTextGreen = 128;
inline constexpr int kPanelTextBlue = 128;

enum class ControlKind {
    Button,    // a push button; a tab stop
    GroupBox,  // a captioned frame holding controls; no tab stop
    Label,     // static text that sizes itself to its caption
    Edit,      // a read-only number field; a tab stop
    Panel,     // the status panel, docked to the bottom edge; no tab stop
};

// Indices into kControls, in creation order: controls created later lie
// over earlier ones.
enum ControlId : std::size_t {
    btn2,
    btn3,
    btn6,
    pnl_info,
    grp1,
    Label6,
    Label1,
    edt_X_Bin,
    edt_X_HEX,
    GroupBox1,
    Label2,
    Label3,
    edt_D_bin,
    edt_D_HEX,
    kControlCount
};

inline constexpr int kNoParent = -1;  // a direct control of the window
inline constexpr int kNoTabOrder = -1;

struct ControlEntry {
    const char *name;
    ControlKind kind;
    int parent;  // a ControlId, or kNoParent
    int left, top, width, height;
    const char *caption;  // UTF-8
    int tab_order;        // among its siblings; kNoTabOrder for labels
};

inline constexpr std::array<ControlEntry, kControlCount> kControls = {{
    {"btn2", ControlKind::Button, kNoParent, 24, 20, 103, 65, "打开端口", 0},
    {"btn3", ControlKind::Button, kNoParent, 132, 20, 103, 65, "关闭端口", 1},
    {"btn6", ControlKind::Button, kNoParent, 240, 20, 103, 65, "读取卡号", 2},
    {"pnl_info", ControlKind::Panel, kNoParent, 0, 330, 362, 47, "", 5},
    {"grp1", ControlKind::GroupBox, kNoParent, 24, 91, 319, 110, "IC卡号(小端/正码展示)", 3},
    {"Label6", ControlKind::Label, grp1, 23, 39, 105, 14, "10进制(ABA正码)", kNoTabOrder},
    {"Label1", ControlKind::Label, grp1, 23, 65, 140, 14, "16进制(曼彻斯特正码)", kNoTabOrder},
    {"edt_X_Bin", ControlKind::Edit, grp1, 169, 33, 126, 22, "", 0},
    {"edt_X_HEX", ControlKind::Edit, grp1, 169, 61, 126, 22, "", 1},
    {"GroupBox1", ControlKind::GroupBox, kNoParent, 24, 207, 319, 110, "IC卡号(大端/反码展示)", 4},
    {"Label2", ControlKind::Label, GroupBox1, 23, 39, 105, 14, "10进制(ABA反码)", kNoTabOrder},
    {"Label3", ControlKind::Label, GroupBox1, 23, 65, 140, 14, "16进制(曼彻斯特反码)", kNoTabOrder},
    {"edt_D_bin", ControlKind::Edit, GroupBox1, 169, 35, 126, 22, "", 0},
    {"edt_D_HEX", ControlKind::Edit, GroupBox1, 169, 61, 126, 22, "", 1},
}};

// Screen readers name each number field after the label on its row.
inline constexpr std::array<std::pair<ControlId, ControlId>, 4> kFieldLabels = {{
    {edt_X_Bin, Label6},
    {edt_X_HEX, Label1},
    {edt_D_bin, Label2},
    {edt_D_HEX, Label3},
}};

// The control that shows each of the commands' number fields.
constexpr ControlId FieldControl(NumberField field) {
    constexpr ControlId kFieldControls[] = {edt_X_Bin, edt_X_HEX, edt_D_bin, edt_D_HEX};
    return kFieldControls[static_cast<int>(field)];
}

bool IsTabStop(ControlKind kind);

// The controls of `parent` (a ControlId or kNoParent) that have a tab
// order, in that order.
std::vector<ControlId> ChildrenInTabOrder(int parent);

// The controls that take the focus, in the order Tab moves through them:
// siblings by tab order, a group box's own controls in its place.
std::vector<ControlId> TabStopOrder();

}  // namespace zelvik

#endif
