#include "vcl_look.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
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

// Windows' focus rectangle (DrawFocusRect): every other pixel of a
// one-pixel frame, in black on the button face.
void DrawFocusRectangle(QPainter *painter, const QRect &rect) {
    painter->save();
    painter->setPen(QColor(0, 0, 0));
    for (int x = rect.left(); x <= rect.right(); x += 2) {
        painter->drawPoint(x, rect.top());
        painter->drawPoint(x, rect.bottom());
    }
    for (int y = rect.top(); y <= rect.bottom(); y += 2) {
        painter->drawPoint(rect.left(), y);
        painter->drawPoint(rect.right(), y);
    }
    painter->restore();
}

// The application's style, but for the controls that the VCL drew in
// Windows' own way: a line edit's sunken client edge, two pixels wide,
// around its white base; a group box's etched frame with the caption on its
// top line, with no fill; a push button's 3D edge with the dotted focus
// rectangle inside.
class VclStyle : public QProxyStyle {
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

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (element != CE_PushButton || button == nullptr) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // Raised (DFCS_BUTTONPUSH): highlight, then light, at the top and
        // left; dark shadow, then shadow, at the bottom and right. Pressed,
        // the same edge sunken.
        const QPalette colours = EdgeColours(option->palette);
        const bool down = option->state & (State_Sunken | State_On);
        const QBrush face = colours.brush(QPalette::Button);
        qDrawWinPanel(painter, option->rect, colours, down, &face);
        QStyleOptionButton label = *button;
        label.rect = option->rect.adjusted(2, 2, -2, -2);
        if (down) {
            label.rect.translate(1, 1);
        }
        label.state &= ~State_HasFocus;
        proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
        if (option->state & State_HasFocus) {
            DrawFocusRectangle(painter, option->rect.adjusted(kFocusInset, kFocusInset,
                                                              -kFocusInset, -kFocusInset));
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (control != CC_GroupBox || box == nullptr) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The etched line (EDGE_ETCHED): shadow, with highlight one pixel
        // below and to the right; broken where the caption stands on it.
        const QRect frame = subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget);
        const QRect caption = subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
        painter->save();
        painter->setClipRegion(
            QRegion(option->rect).subtracted(caption.adjusted(-kCaptionGap, 0, kCaptionGap, 0)));
        qDrawShadeRect(painter, frame, EdgeColours(option->palette), true, 1, 0);
        painter->restore();
        proxy()->drawItemText(painter, caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                              option->palette, option->state & State_Enabled, box->text,
                              QPalette::WindowText);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (control != CC_GroupBox || box == nullptr) {
            return QProxyStyle::subControlRect(control, option, part, widget);
        }
        // The caption at the top left, its line's middle on the frame's top
        // line, as Windows draws a group box.
        const QFontMetrics &metrics = box->fontMetrics;
        const int line = metrics.height() / 2 - 1;
        QRect frame = option->rect;
        frame.setTop(option->rect.top() + line);
        switch (part) {
            case SC_GroupBoxFrame:
                return frame;
            case SC_GroupBoxLabel:
                return QRect(option->rect.left() + kCaptionLeft, option->rect.top(),
                             metrics.horizontalAdvance(box->text), metrics.height());
            case SC_GroupBoxContents:
                return frame.adjusted(2, 2, -2, -2);
            default:
                return QProxyStyle::subControlRect(control, option, part, widget);
        }
    }

  private:
    static constexpr int kFocusInset = 3;  // inside the button's two-pixel edge
    static constexpr int kCaptionLeft = 9;
    static constexpr int kCaptionGap = 1;  // the line stops this short of the caption
};

VclStyle *TheStyle() {
    // One style for every control that asks, gone with the application.
    static VclStyle *const style = [] {
        auto *made = new VclStyle;
        made->setParent(qApp);
        return made;
    }();
    return style;
}

}  // namespace

void GiveRaisedBevel(QLabel *panel) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setPalette(EdgeColours(panel->palette()));
}

void GiveClientEdge(QLineEdit *edit) {
    edit->setStyle(TheStyle());
}

void GiveEtchedFrame(QGroupBox *box) {
    box->setStyle(TheStyle());
}

void GiveWindowsEdge(QPushButton *button) {
    button->setStyle(TheStyle());
}

}  // namespace zelvik
