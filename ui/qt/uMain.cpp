/*
 * Builds the main window from the layout table and links its buttons to the port and card
 * commands. The constructor walks kControls once and keeps each widget in controls_ under its id;
 * the named members, accessible names and tab order are then looked up there. A click runs a slot,
 * which passes its command to RunCommand, and the command gets the window as a CardWindow. Text
 * for the status line and the number fields comes in through the two CardWindow overrides.
 * DockPanel uses pnl_info, so that member must be set before the first call.
 */
#include "uMain.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <array>

#include "application.h"
#include "fonts.h"
#include "status_line_accessible.h"
#include "ui/window_layout.h"
#include "vcl_look.h"

namespace {

using zelvik::ControlEntry;
using zelvik::ControlKind;

// Qt takes these numbers relative to the parent widget, so an entry inside a box is measured from
// the box's top left corner, not the window's.
QRect Geometry(const ControlEntry &entry) {
    return QRect(entry.left, entry.top, entry.width, entry.height);
}

QPushButton *MakeButton(QWidget *parent, const ControlEntry &entry) {
    auto *button = new QPushButton(QString::fromUtf8(entry.caption), parent);
    button->setFont(zelvik::ControlFont());
    button->setGeometry(Geometry(entry));
    button->setAutoDefault(true);  // Enter on the focused button clicks it
    zelvik::GiveWindowsEdge(button);
    return button;
}

QGroupBox *MakeBox(QWidget *parent, const ControlEntry &entry) {
    auto *box = new QGroupBox(QString::fromUtf8(entry.caption), parent);  // takes the window font
    box->setGeometry(Geometry(entry));
    box->setFocusPolicy(Qt::NoFocus);
    zelvik::GiveEtchedFrame(box);
    return box;
}

// A plain caption that sizes itself to its text.
QLabel *MakeLabel(QWidget *parent, const ControlEntry &entry) {
    auto *label = new QLabel(QString::fromUtf8(entry.caption), parent);
    label->setFont(zelvik::ControlFont());
    label->move(entry.left, entry.top);
    // The size is measured with the label's current font, so this has to follow setFont. The
    // entry's width and height are not used for labels.
    label->adjustSize();
    return label;
}

// A read-only number field.
QLineEdit *MakeEdit(QWidget *parent, const ControlEntry &entry) {
    auto *edit = new QLineEdit(parent);
    edit->setFont(zelvik::ControlFont());
    edit->setGeometry(Geometry(entry));
    edit->setReadOnly(true);
    zelvik::GiveClientEdge(edit);
    // The limit holds for setText too: a longer text from SetNumberField is cut to this length.
    edit->setMaxLength(zelvik::kEditMaxLength);
    return edit;
}

// The status line: teal text centred on the button face in a raised
// one-pixel bevel, docked to the bottom edge.
QLabel *MakePanel(QWidget *parent, const ControlEntry &entry) {
    auto *panel = new QLabel(QString::fromUtf8(entry.caption), parent);
    zelvik::MarkAsStatusLine(panel);
    panel->setFont(zelvik::ControlFont());
    panel->setAlignment(Qt::AlignCenter);
    panel->setBackgroundRole(QPalette::Button);
    panel->setForegroundRole(QPalette::WindowText);
    panel->setAutoFillBackground(true);
    zelvik::GiveRaisedBevel(panel);
    // The copy is taken after GiveRaisedBevel, which puts the edge colours into the panel's
    // palette. A copy taken earlier would drop them again at setPalette.
    QPalette teal = panel->palette();
    // Without a colour group, setColor changes the active, inactive and disabled groups alike, so
    // the text stays teal when the window loses focus.
    teal.setColor(QPalette::WindowText,
                  QColor(zelvik::kPanelTextRed, zelvik::kPanelTextGreen, zelvik::kPanelTextBlue));
    panel->setPalette(teal);
    panel->setFocusPolicy(Qt::NoFocus);
    // This position only lasts until DockPanel runs at the end of the constructor.
    panel->setGeometry(Geometry(entry));
    return panel;
}

// The constructor uses the result without a null check, so a new ControlKind needs its own case
// here before a table entry may use it.
QWidget *MakeControl(QWidget *parent, const ControlEntry &entry) {
    switch (entry.kind) {
        case ControlKind::Button:
            return MakeButton(parent, entry);
        case ControlKind::GroupBox:
            return MakeBox(parent, entry);
        case ControlKind::Label:
            return MakeLabel(parent, entry);
        case ControlKind::Edit:
            return MakeEdit(parent, entry);
        case ControlKind::Panel:
            return MakePanel(parent, entry);
    }
    return nullptr;
}

}  // namespace

Tfrm_Main::Tfrm_Main(QWidget *parent) : QWidget(parent) {
    setObjectName(QLatin1String(zelvik::kWindowName));
    setWindowTitle(QString::fromUtf8(zelvik::kWindowCaption));
    // CustomizeWindowHint turns off the default title bar buttons, which leaves just the hints
    // listed: title, system menu and close, with no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(zelvik::WindowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // In creation order: later controls lie over earlier ones.
    for (std::size_t id = 0; id < zelvik::kControlCount; ++id) {
        const ControlEntry &entry = zelvik::kControls[id];
        // A parent must stand before its children in kControls. controls_ starts out filled with
        // nulls, so a child listed first would get no parent and become a window of its own.
        QWidget *owner = entry.parent == zelvik::kNoParent ? this : controls_[entry.parent];
        controls_[id] = MakeControl(owner, entry);
        controls_[id]->setObjectName(QLatin1String(entry.name));
    }
    // These casts are unchecked: the kind in the table must match the member's type, Button for
    // QPushButton, Edit for QLineEdit, and Label or Panel for QLabel. Changing an entry's kind
    // means changing its member as well.
    btn2 = static_cast<QPushButton *>(controls_[zelvik::btn2]);
    btn3 = static_cast<QPushButton *>(controls_[zelvik::btn3]);
    btn6 = static_cast<QPushButton *>(controls_[zelvik::btn6]);
    pnl_info = static_cast<QLabel *>(controls_[zelvik::pnl_info]);
    grp1 = static_cast<QGroupBox *>(controls_[zelvik::grp1]);
    Label6 = static_cast<QLabel *>(controls_[zelvik::Label6]);
    Label1 = static_cast<QLabel *>(controls_[zelvik::Label1]);
    edt_X_Bin = static_cast<QLineEdit *>(controls_[zelvik::edt_X_Bin]);
    edt_X_HEX = static_cast<QLineEdit *>(controls_[zelvik::edt_X_HEX]);
    GroupBox1 = static_cast<QGroupBox *>(controls_[zelvik::GroupBox1]);
    Label2 = static_cast<QLabel *>(controls_[zelvik::Label2]);
    Label3 = static_cast<QLabel *>(controls_[zelvik::Label3]);
    edt_D_bin = static_cast<QLineEdit *>(controls_[zelvik::edt_D_bin]);
    edt_D_HEX = static_cast<QLineEdit *>(controls_[zelvik::edt_D_HEX]);

    // Screen readers name each field after the label beside it, though the
    // two are not tied in the layout.
    for (const auto &[field, label] : zelvik::kFieldLabels) {
        controls_[field]->setAccessibleName(QString::fromUtf8(zelvik::kControls[label].caption));
    }

    const std::vector<zelvik::ControlId> tab_stops = zelvik::TabStopOrder();
    // Links neighbouring pairs, so stops A, B, C give A to B, then B to C. Starting at 1 makes an
    // empty or one-element list do nothing.
    for (std::size_t i = 1; i < tab_stops.size(); ++i) {
        setTabOrder(controls_[tab_stops[i - 1]], controls_[tab_stops[i]]);
    }

    connect(btn2, &QPushButton::clicked, this, &Tfrm_Main::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &Tfrm_Main::btn3Click);
    connect(btn6, &QPushButton::clicked, this, &Tfrm_Main::btn6Click);

    // Client area 362 x 377, centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // setGeometry sets the area inside the frame, so the title bar lies above the centred
    // rectangle. On an available area 1920 wide starting at 0, the left edge is 960 - 181 = 779.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                    QSize(zelvik::kClientWidth, zelvik::kClientHeight), screen));
    // Qt holds back the resize event of a hidden window until it is shown, so the panel is docked
    // here directly.
    DockPanel();
    // The window is not active yet; Qt remembers the choice and gives btn2 the focus on
    // activation.
    btn2->setFocus();
}

void Tfrm_Main::btn2Click() {
    RunCommand(zelvik::OpenPortCommand);
}

void Tfrm_Main::btn3Click() {
    RunCommand(zelvik::ClosePortCommand);
}

void Tfrm_Main::btn6Click() {
    RunCommand(zelvik::ReadCardNumberCommand);
}

// A command's exception goes to the application's handler here, so that it
// never unwinds through Qt's signal delivery.
void Tfrm_Main::RunCommand(void (*command)(zelvik::CardWindow &)) {
    try {
        command(*this);
    } catch (...) {
        // current_exception has to be called inside the handler, where it still refers to the
        // exception just caught, whatever its type.
        zelvik::ShowException(std::current_exception());
    }
}

void Tfrm_Main::SetStatusLine(const std::string &text) {
    pnl_info->setText(QString::fromStdString(text));
    // Comes after setText, so that a screen reader asking for the name on this signal gets the new
    // text.
    zelvik::AnnounceStatusLine(pnl_info);
}

void Tfrm_Main::SetNumberField(zelvik::NumberField field, const std::string &text) {
    // FieldControl turns the field into a control id; the cast relies on that id belonging to an
    // Edit entry.
    static_cast<QLineEdit *>(controls_[zelvik::FieldControl(field)])
        ->setText(QString::fromStdString(text));
}

// The status panel is docked to the bottom edge at full width.
void Tfrm_Main::DockPanel() {
    // The height comes from the table entry, not from the widget, so it stays the same however
    // often the panel is docked again.
    const int panel_height = zelvik::kControls[zelvik::pnl_info].height;
    pnl_info->setGeometry(0, height() - panel_height, width(), panel_height);
}

void Tfrm_Main::resizeEvent(QResizeEvent *event) {
    // The window already has its new size when the event arrives. Moving the child does not resize
    // the window, so this cannot set off another round.
    DockPanel();
    QWidget::resizeEvent(event);
}
