#include "vcl_look.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOption>

namespace zelvik {

namespace {

// Windows' default 3D colours (COLOR_BTNHIGHLIGHT, COLOR_3DLIGHT,
// COLOR_BTNSHADOW, COLOR_3DDKSHADOW), in the palette roles that Qt's Windows
// panel drawing takes them from.
QPalette EdgeColours(QPalette palette) {
    palette.setColor(QPalette::Light, QColor(255, 255, 255));
    palette.setColor(QPalette::Midlight, QColor(227, 227, 227));
    palette.setColor(QPalette::Dark, QColor(160, 160, 160));
    palette.setColor(QPalette::Shadow, QColor(105, 105, 105));
    return palette;
}

// The application's style, but for a line edit's frame: the sunken client
// edge, two pixels wide, around the edit's white base.
class ClientEdgeStyle : public QProxyStyle {
  public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override {
        if (element == PE_PanelLineEdit || element == PE_FrameLineEdit) {
            const QPalette colours = EdgeColours(option->palette);
            const QBrush base = colours.brush(QPalette::Base);
            qDrawWinPanel(painter, option->rect, colours, true,
                          element == PE_PanelLineEdit ? &base : nullptr);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

}  // namespace

void GiveRaisedBevel(QLabel *panel) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setPalette(EdgeColours(panel->palette()));
}

void GiveClientEdge(QLineEdit *edit) {
    // One style for every edit, gone with the application.
    static ClientEdgeStyle *const style = [] {
        auto *made = new ClientEdgeStyle;
        made->setParent(qApp);
        return made;
    }();
    edit->setStyle(style);
}

}  // namespace zelvik
