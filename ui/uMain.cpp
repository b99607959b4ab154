/*
 * Builds the main window from positions and captions written out in the code, and links its
 * buttons to the port and card commands. The constructor makes the controls through the small Make
 * helpers, boxes before their contents and labels before the fields named after them. A click slot
 * passes its command to RunCommand, which calls it with the window as a CardWindow. SetStatusLine
 * and SetNumberField put the text they are given into the panel and the read-only fields.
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

#include "application.h"
#include "fonts.h"
#include "status_line_accessible.h"

namespace {

constexpr int kClientWidth = 362;
constexpr int kClientHeight = 377;
constexpr int kPanelHeight = 47;
// Also cuts text set by the program, so a field shows at most 12 characters.
constexpr int kEditMaxLength = 12;

// The buttons share one row and differ in their left edge. With a width of 103, lefts of 24, 132
// and 240 leave gaps of 5 pixels, and the last button ends at 343, level with the boxes' right
// edge (24 + 319).
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption, int left) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setFont(zelvik::ControlFont());
    button->setGeometry(left, 20, 103, 65);
    button->setAutoDefault(true);  // Enter on the focused button clicks it
    return button;
}

QGroupBox *MakeBox(QWidget *parent, const char *name, const QString &caption, int top) {
    auto *box = new QGroupBox(caption, parent);  // takes the window font
    box->setObjectName(QLatin1String(name));
    // With tops of 91 and 207 the boxes span 91 to 201 and 207 to 317, which keeps the second
    // clear of the docked panel's top at 330.
    box->setGeometry(24, top, 319, 110);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

// A plain caption that sizes itself to its text.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &caption, int top) {
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(zelvik::ControlFont());
    // Counted from the box's corner: 23 here is 47 from the window's left edge.
    label->move(23, top);
    label->adjustSize();
    return label;
}

// A read-only number field; screen readers name it after the label beside
// it, though the two are not tied in the layout.
QLineEdit *MakeEdit(QWidget *parent, const char *name, const QLabel *label, int top) {
    // The label's text is read once, so the label must exist already, and a later change of its
    // caption would not reach the field's accessible name.
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(label->text());
    edit->setFont(zelvik::ControlFont());
    edit->setGeometry(169, top, 126, 22);
    edit->setReadOnly(true);
    edit->setMaxLength(kEditMaxLength);
    return edit;
}

}  // namespace

Tfrm_Main::Tfrm_Main(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frm_Main"));
    setWindowTitle(QStringLiteral("Zelvik@Tarvek"));
    // With CustomizeWindowHint only the listed title bar parts appear, so the window has no
    // minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(zelvik::WindowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    btn2 = MakeButton(this, "btn2", QStringLiteral("打开端口"), 24);
    btn3 = MakeButton(this, "btn3", QStringLiteral("关闭端口"), 132);
    btn6 = MakeButton(this, "btn6", QStringLiteral("读取卡号"), 240);

    // Gets no geometry here; DockPanel places it once the window has its size.
    pnl_info = new QLabel(this);
    pnl_info->setObjectName(QStringLiteral("pnl_info"));
    zelvik::MarkAsStatusLine(pnl_info);
    pnl_info->setFont(zelvik::ControlFont());
    pnl_info->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnl_info->setLineWidth(1);
    pnl_info->setAlignment(Qt::AlignCenter);
    pnl_info->setBackgroundRole(QPalette::Button);
    pnl_info->setForegroundRole(QPalette::WindowText);
    pnl_info->setAutoFillBackground(true);
    // Changes the text colour in a copy of the panel's own palette, so the other roles, such as
    // the button face behind the text, stay as they were.
    QPalette teal = pnl_info->palette();
    teal.setColor(QPalette::WindowText, QColor(0, 128, 128));
    pnl_info->setPalette(teal);
    pnl_info->setFocusPolicy(Qt::NoFocus);

    grp1 = MakeBox(this, "grp1", QStringLiteral("IC卡号(小端/正码展示)"), 91);
    Label6 = MakeLabel(grp1, "Label6", QStringLiteral("10进制(ABA正码)"), 39);
    Label1 = MakeLabel(grp1, "Label1", QStringLiteral("16进制(曼彻斯特正码)"), 65);
    edt_X_Bin = MakeEdit(grp1, "edt_X_Bin", Label6, 33);
    edt_X_HEX = MakeEdit(grp1, "edt_X_HEX", Label1, 61);

    GroupBox1 = MakeBox(this, "GroupBox1", QStringLiteral("IC卡号(大端/反码展示)"), 207);
    Label2 = MakeLabel(GroupBox1, "Label2", QStringLiteral("10进制(ABA反码)"), 39);
    Label3 = MakeLabel(GroupBox1, "Label3", QStringLiteral("16进制(曼彻斯特反码)"), 65);
    edt_D_bin = MakeEdit(GroupBox1, "edt_D_bin", Label2, 35);
    edt_D_HEX = MakeEdit(GroupBox1, "edt_D_HEX", Label3, 61);

    // Each call puts the second widget right after the first, so the pairs must run from the front
    // of the chain to its end. The read-only fields are included: they still take the focus, and
    // their text can be selected and copied.
    setTabOrder(btn2, btn3);
    setTabOrder(btn3, btn6);
    setTabOrder(btn6, edt_X_Bin);
    setTabOrder(edt_X_Bin, edt_X_HEX);
    setTabOrder(edt_X_HEX, edt_D_bin);
    setTabOrder(edt_D_bin, edt_D_HEX);

    connect(btn2, &QPushButton::clicked, this, &Tfrm_Main::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &Tfrm_Main::btn3Click);
    connect(btn6, &QPushButton::clicked, this, &Tfrm_Main::btn6Click);

    // Client area 362 x 377, centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                    QSize(kClientWidth, kClientHeight), screen));
    // Needed although resizeEvent docks too, because a window that is not yet shown gets its
    // resize event only when it appears.
    DockPanel();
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
        // Catches exceptions of types not derived from std::exception as well; the handler
        // receives the original exception object through the pointer.
        zelvik::ShowException(std::current_exception());
    }
}

void Tfrm_Main::SetStatusLine(const std::string &text) {
    pnl_info->setText(QString::fromStdString(text));
    // The text must be in place before the change is announced.
    zelvik::AnnounceStatusLine(pnl_info);
}

void Tfrm_Main::SetNumberField(zelvik::NumberField field, const std::string &text) {
    // Stays null for a value without a case below, and setText would then be called on a null
    // pointer, so a new NumberField needs a case here.
    QLineEdit *edit = nullptr;
    switch (field) {
        case zelvik::NumberField::edt_X_Bin:
            edit = edt_X_Bin;
            break;
        case zelvik::NumberField::edt_X_HEX:
            edit = edt_X_HEX;
            break;
        case zelvik::NumberField::edt_D_bin:
            edit = edt_D_bin;
            break;
        case zelvik::NumberField::edt_D_HEX:
            edit = edt_D_HEX;
            break;
    }
    edit->setText(QString::fromStdString(text));
}

// The status panel is docked to the bottom edge at full width.
void Tfrm_Main::DockPanel() {
    // At the starting height of 377 the panel's top is 377 - 47 = 330.
    pnl_info->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
}

void Tfrm_Main::resizeEvent(QResizeEvent *event) {
    // width() and height() already give the new size at this point, so the panel follows each
    // resize at once.
    DockPanel();
    QWidget::resizeEvent(event);
}
