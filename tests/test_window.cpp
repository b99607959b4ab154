// The main window in a real X server, with the scripted fake library in
// place of libpreadcard.
#include <QAccessible>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <stdexcept>

#include "tests/doubles/fake_preadcard.h"
#include "ui/qt/application.h"
#include "ui/qt/fonts.h"
#include "ui/qt/uMain.h"

namespace {

// Answers the next message box that opens and records what it showed.
struct SeenBox {
    bool seen = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

void AnswerNextMessageBox(SeenBox *seen) {
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, seen] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen->seen = true;
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            box->accept();
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// An object whose event handler throws, to reach the application's handler
// without going through a command.
class ThrowingObject : public QObject {
  public:
    bool event(QEvent *) override { throw std::runtime_error("thrown by an event handler"); }
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private:
    Tfrm_Main *w = nullptr;

    QList<QWidget *> Fields() const {
        return {w->edt_X_Bin, w->edt_X_HEX, w->edt_D_bin, w->edt_D_HEX};
    }
    QStringList FieldTexts() const {
        return {w->edt_X_Bin->text(), w->edt_X_HEX->text(), w->edt_D_bin->text(),
                w->edt_D_HEX->text()};
    }

  private slots:
    void init() {
        fake::Reset();
        w = new Tfrm_Main;
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
    void cleanup() {
        delete w;
        w = nullptr;
    }

    void startsEmptyWithFocusOnOpenAndNoLibraryCall() {
        QCOMPARE(w->pnl_info->text(), QString());
        QCOMPARE(FieldTexts(), QStringList({"", "", "", ""}));
        QCOMPARE(QApplication::focusWidget(), w->btn2);
        QVERIFY(fake::Log().empty());
    }

    void windowProperties() {
        QCOMPARE(w->windowTitle(), QStringLiteral("Zelvik@Tarvek"));
        QCOMPARE(w->size(), QSize(362, 377));
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w->minimumSize(), QSize(0, 0));  // a sizeable frame, no limits
        QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        const QRect screen = w->screen()->availableGeometry();
        QVERIFY(qAbs(w->geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(w->geometry().center().y() - screen.center().y()) <= 1);
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(ZELVIK_PROJECT_VERSION));
        QCOMPARE(qApp->property("productVersion").toString(),
                 QStringLiteral(ZELVIK_PRODUCT_VERSION_TEXT));
        QCOMPARE(qApp->property("productName").toString(), QStringLiteral("Zelvik"));
        QCOMPARE(qApp->property("fileDescription").toString(), QStringLiteral("Zelvik"));
    }

    // The window's icon holds packaging/icons' sizes with their pixels, as
    // a pixmap holds them (colour premultiplied by alpha).
    void iconHoldsThePackagedSizes() {
        const QIcon icon = w->windowIcon();
        const QList<QSize> sizes = icon.availableSizes();
        QCOMPARE(sizes, (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}}));
        for (const QSize &size : sizes) {
            const QImage packaged =
                QImage(QStringLiteral(ZELVIK_SOURCE_DIR "/packaging/icons/zelvik-%1.png")
                           .arg(size.width()))
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QVERIFY(!packaged.isNull());
            QCOMPARE(
                icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                packaged);
        }
    }

    void controlsSitWhereTheLayoutPutsThem() {
        struct Row {
            QWidget *control;
            QWidget *parent;
            QRect geometry;
            QString caption;
        };
        const Row rows[] = {
            {w->btn2, w, {24, 20, 103, 65}, "打开端口"},
            {w->btn3, w, {132, 20, 103, 65}, "关闭端口"},
            {w->btn6, w, {240, 20, 103, 65}, "读取卡号"},
            {w->grp1, w, {24, 91, 319, 110}, "IC卡号(小端/正码展示)"},
            {w->Label6, w->grp1, {23, 39, 0, 0}, "10进制(ABA正码)"},
            {w->Label1, w->grp1, {23, 65, 0, 0}, "16进制(曼彻斯特正码)"},
            {w->edt_X_Bin, w->grp1, {169, 33, 126, 22}, ""},
            {w->edt_X_HEX, w->grp1, {169, 61, 126, 22}, ""},
            {w->GroupBox1, w, {24, 207, 319, 110}, "IC卡号(大端/反码展示)"},
            {w->Label2, w->GroupBox1, {23, 39, 0, 0}, "10进制(ABA反码)"},
            {w->Label3, w->GroupBox1, {23, 65, 0, 0}, "16进制(曼彻斯特反码)"},
            {w->edt_D_bin, w->GroupBox1, {169, 35, 126, 22}, ""},
            {w->edt_D_HEX, w->GroupBox1, {169, 61, 126, 22}, ""},
            {w->pnl_info, w, {0, 330, 362, 47}, ""},
        };
        for (const Row &row : rows) {
            const QString name =
                row.caption.isEmpty() ? row.control->metaObject()->className() : row.caption;
            QVERIFY2(row.control->parentWidget() == row.parent, qPrintable(name));
            QVERIFY2(row.control->isVisible(), qPrintable(name));
            if (auto *label = qobject_cast<QLabel *>(row.control); label && label != w->pnl_info) {
                // Labels size themselves to their caption: with SimSun's
                // metrics, 7 px a Latin character, 14 px a Chinese one, and
                // a line 14 px high.
                QCOMPARE(label->pos(), row.geometry.topLeft());
                QCOMPARE(label->size(), label->sizeHint());
                const int latin = int(std::count_if(row.caption.begin(), row.caption.end(),
                                                    [](QChar ch) { return ch.unicode() < 0x80; }));
                const int width = latin * 7 + int(row.caption.size() - latin) * 14;
                QCOMPARE(label->size(), QSize(width, 14));
            } else {
                QCOMPARE(row.control->geometry(), row.geometry);
            }
            if (auto *button = qobject_cast<QPushButton *>(row.control)) {
                QCOMPARE(button->text(), row.caption);
            } else if (auto *box = qobject_cast<QGroupBox *>(row.control)) {
                QCOMPARE(box->title(), row.caption);
            } else if (auto *label = qobject_cast<QLabel *>(row.control)) {
                QCOMPARE(label->text(), row.caption);
            }
        }
    }

    void fontsAndLooks() {
        QList<QWidget *> control_font = {w->btn2,   w->btn3,   w->btn6,   w->Label6,
                                         w->Label1, w->Label2, w->Label3, w->pnl_info};
        control_font += Fields();
        // The program's own fonts, found without asking the system.
        for (QWidget *control : control_font) {
            QCOMPARE(control->font().families(), QStringList{"Zelvik Song"});
            QCOMPARE(QFontInfo(control->font()).family(), QStringLiteral("Zelvik Song"));
            QCOMPARE(control->font().pixelSize(), 14);
        }
        for (QGroupBox *box : {w->grp1, w->GroupBox1}) {
            QCOMPARE(box->font().families(), QStringList{"Zelvik Sans"});
            QCOMPARE(QFontInfo(box->font()).family(), QStringLiteral("Zelvik Sans"));
            QCOMPARE(box->font().pixelSize(), 11);
            QCOMPARE(box->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(w->pnl_info->palette().color(w->pnl_info->foregroundRole()), QColor(0, 128, 128));
        // The VCL's edges in Windows' 3D colours: the panel's raised bevel in
        // highlight and shadow, each edit's sunken client edge.
        const QImage panel = w->pnl_info->grab().toImage();
        QCOMPARE(QColor(panel.pixel(0, 0)), QColor(255, 255, 255));
        QCOMPARE(QColor(panel.pixel(panel.width() - 1, panel.height() - 1)), QColor(160, 160, 160));
        for (QLineEdit *edit : {w->edt_X_Bin, w->edt_X_HEX, w->edt_D_bin, w->edt_D_HEX}) {
            const QImage field = edit->grab().toImage();
            const int right = field.width() - 1;
            const int bottom = field.height() - 1;
            QCOMPARE(QColor(field.pixel(0, 0)), QColor(160, 160, 160));
            QCOMPARE(QColor(field.pixel(1, 1)), QColor(105, 105, 105));
            QCOMPARE(QColor(field.pixel(right, bottom)), QColor(255, 255, 255));
            QCOMPARE(QColor(field.pixel(right - 1, bottom - 1)), QColor(227, 227, 227));
            QCOMPARE(QColor(field.pixel(5, 5)), QColor(255, 255, 255));
        }
        QCOMPARE(w->pnl_info->frameShape(), QFrame::Panel);
        QCOMPARE(w->pnl_info->frameShadow(), QFrame::Raised);
        QCOMPARE(w->pnl_info->lineWidth(), 1);
        QCOMPARE(w->pnl_info->alignment(), Qt::AlignCenter);
        QCOMPARE(w->pnl_info->focusPolicy(), Qt::NoFocus);
    }

    // The group boxes and buttons as Windows draws them: each box an
    // etched line (shadow, highlight below) whose top runs through the
    // middle of its caption, with no fill; each button a square 3D edge; the
    // focused one, and only it, with the dotted focus rectangle inside.
    void groupBoxesAndButtonsAsOnWindows() {
        const QImage shot = w->grab().toImage();
        auto colour = [&](int x, int y) { return QColor(shot.pixel(x, y)); };
        const QColor background = colour(2, 2);
        const QColor shadow(160, 160, 160), highlight(255, 255, 255);
        for (QGroupBox *box : {w->grp1, w->GroupBox1}) {
            const QRect frame = box->geometry();
            const QFontMetrics metrics(box->font());
            int first = -1, last = -1;  // the caption's ink rows
            for (int y = frame.top(); y < frame.top() + metrics.height(); ++y) {
                for (int x = frame.left() + 5;
                     x < frame.left() + 15 + metrics.horizontalAdvance(box->title()); ++x) {
                    if (qGray(shot.pixel(x, y)) < 128) {
                        first = first < 0 ? y : first;
                        last = y;
                        break;
                    }
                }
            }
            QVERIFY2(first >= 0, qPrintable(box->title()));
            int line = frame.top();
            const int column = frame.right() - 30;
            while (line < frame.top() + 20 && colour(column, line) == background) {
                ++line;
            }
            QVERIFY2(qAbs(line - (first + last) / 2) <= 1,
                     qPrintable(QStringLiteral("%1: line at %2, caption rows %3 to %4")
                                    .arg(box->title())
                                    .arg(line)
                                    .arg(first)
                                    .arg(last)));
            // Windows' own rule puts it exactly at half the font's height
            // less one row below the box's top (the BUTTON class's group
            // box: rcFrame.top += tmHeight / 2 - 1).
            QCOMPARE(line, frame.top() + metrics.height() / 2 - 1);
            QCOMPARE(colour(column, line), shadow);
            QCOMPARE(colour(column, line + 1), highlight);
            QCOMPARE(colour(frame.left(), line + 10), shadow);
            QCOMPARE(colour(frame.left() + 1, line + 10), highlight);
            QCOMPARE(colour(frame.right() - 1, frame.bottom() - 1), shadow);
            QCOMPARE(colour(frame.right(), frame.bottom()), highlight);
            // No fill: the window shows through, left of the labels.
            for (int y = last + 2; y < frame.bottom() - 2; ++y) {
                for (int x = frame.left() + 3; x < frame.left() + 20; ++x) {
                    QVERIFY2(
                        colour(x, y) == background,
                        qPrintable(
                            QStringLiteral("%1: fill at %2,%3").arg(box->title()).arg(x).arg(y)));
                }
            }
        }
        // The focus starts on btn2; Tab takes it, and its rectangle, to btn3.
        // The rectangle is every other pixel of its frame, three pixels in,
        // on all four sides: black on the even steps from its top left
        // corner, the face between them (the far corners as either side
        // has them).
        auto dotted = [](QPushButton *button) {
            const QImage image = button->grab().toImage();
            const QColor face(image.pixel(10, 10));
            const QColor black(0, 0, 0);
            const int left = 3, top = 3;
            const int right = image.width() - 4, bottom = image.height() - 4;
            auto dot = [&](int x, int y, int step) {
                return QColor(image.pixel(x, y)) == (step % 2 == 0 ? black : face);
            };
            for (int x = left; x < right; ++x) {
                if (!dot(x, top, x - left) || !dot(x, bottom, x - left)) {
                    return false;
                }
            }
            for (int y = top; y < bottom; ++y) {
                if (!dot(left, y, y - top) || !dot(right, y, y - top)) {
                    return false;
                }
            }
            return true;
        };
        QVERIFY(dotted(w->btn2));
        QVERIFY(!dotted(w->btn3));
        QTest::keyClick(w->btn2, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->btn3);
        QVERIFY(!dotted(w->btn2));
        QVERIFY(dotted(w->btn3));
        for (QPushButton *button : {w->btn2, w->btn3, w->btn6}) {
            const QImage image = button->grab().toImage();
            const int right = image.width() - 1;
            const int bottom = image.height() - 1;
            QCOMPARE(QColor(image.pixel(0, 0)), highlight);
            QCOMPARE(QColor(image.pixel(1, 1)), QColor(227, 227, 227));
            QCOMPARE(QColor(image.pixel(right, bottom)), QColor(105, 105, 105));
            QCOMPARE(QColor(image.pixel(right - 1, bottom - 1)), shadow);
            QCOMPARE(QColor(image.pixel(right, 0)), QColor(105, 105, 105));  // square corners
        }
    }

    // Every text that the window can show, every caption and every message
    // that the commands write, has its glyphs in the font that the program
    // carries for it: a changed caption or message can never draw a box.
    void everyTextHasItsGlyphsInTheProgramsFont() {
        auto missing = [](const QString &font_file, const QStringList &texts) {
            QFile file(font_file);
            if (!file.open(QIODevice::ReadOnly)) {
                return QStringLiteral("cannot read ") + font_file;
            }
            const QRawFont font(file.readAll(), 14);
            QString absent;
            for (const QString &text : texts) {
                for (const QChar ch : text) {
                    if (!font.supportsCharacter(ch)) {
                        absent += QStringLiteral("%1 in \"%2\"; ").arg(ch).arg(text);
                    }
                }
            }
            return absent;
        };

        QStringList controls;
        for (QPushButton *button : {w->btn2, w->btn3, w->btn6}) {
            controls << button->text();
        }
        for (QLabel *label : {w->Label6, w->Label1, w->Label2, w->Label3}) {
            controls << label->text();
        }
        // Every message, with every digit and sign of a port value, and
        // every character of the four number texts.
        auto click = [&](QPushButton *button) {
            QTest::mouseClick(button, Qt::LeftButton);
            controls << w->pnl_info->text() << FieldTexts();
        };
        for (int32_t port : {1, -9, 101, 1234567890, -1234567890}) {
            fake::AnswerOpen({1, true, static_cast<uint32_t>(port)});
            click(w->btn2);
            fake::AnswerOpen({0, true, static_cast<uint32_t>(port)});
            click(w->btn2);
        }
        for (uint32_t number : {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u}) {
            fake::AnswerRead({1, true, number});
            click(w->btn6);
        }
        fake::AnswerRead({1, true, 0});
        click(w->btn6);
        fake::AnswerRead({0});
        click(w->btn6);
        fake::AnswerClose({1});
        click(w->btn3);
        fake::AnswerClose({0});
        click(w->btn3);
        // And every printable ASCII character in both: an exception's message
        // in the error box, in the control font, finds no other font.
        QString ascii;
        for (char c = 0x20; c < 0x7F; ++c) {
            ascii += QLatin1Char(c);
        }
        controls << ascii;
        QCOMPARE(QString(missing(zelvik::kSongFontFile, controls)), QString());
        QCOMPARE(QString(missing(zelvik::kSansFontFile,
                                 {w->grp1->title(), w->GroupBox1->title(), ascii})),
                 QString());
    }

    // Screen readers name each field after the label beside it, and hear
    // the status panel as a status line.
    void accessibility() {
        const QList<QPair<QWidget *, QLabel *>> pairs = {{w->edt_X_Bin, w->Label6},
                                                         {w->edt_X_HEX, w->Label1},
                                                         {w->edt_D_bin, w->Label2},
                                                         {w->edt_D_HEX, w->Label3}};
        for (const auto &pair : pairs) {
            QAccessibleInterface *field = QAccessible::queryAccessibleInterface(pair.first);
            QCOMPARE(field->text(QAccessible::Name), pair.second->text());
        }
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(w->btn6);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("读取卡号"));
        QAccessibleInterface *status = QAccessible::queryAccessibleInterface(w->pnl_info);
        QCOMPARE(status->role(), QAccessible::StatusBar);
        fake::AnswerOpen({1, true, 1});
        w->btn2Click();
        QCOMPARE(status->text(QAccessible::Name), QStringLiteral("端口打开成功: 1"));
    }

    void tabOrderAndStacking() {
        const QList<QWidget *> expected = {w->btn2,      w->btn3,      w->btn6,      w->edt_X_Bin,
                                           w->edt_X_HEX, w->edt_D_bin, w->edt_D_HEX, w->btn2};
        QCOMPARE(QApplication::focusWidget(), expected[0]);
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected[i]);
        }
        // Direct children in creation order: later ones lie on top.
        QList<QWidget *> order;
        for (QObject *child : w->children()) {
            if (auto *widget = qobject_cast<QWidget *>(child)) {
                order << widget;
            }
        }
        QCOMPARE(order,
                 (QList<QWidget *>{w->btn2, w->btn3, w->btn6, w->pnl_info, w->grp1, w->GroupBox1}));
    }

    void fieldsAreReadOnly() {
        fake::AnswerRead({1, true, 0x12345678});
        w->btn6Click();
        for (QWidget *widget : Fields()) {
            auto *edit = static_cast<QLineEdit *>(widget);
            QVERIFY(edit->isReadOnly());
            QCOMPARE(edit->maxLength(), 12);
            const QString before = edit->text();
            edit->setFocus();
            QTest::keyClicks(edit, "99x");
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClick(edit, Qt::Key_Home);
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(edit->text(), before);
        }
    }

    void resizeMovesOnlyThePanel() {
        QMap<QWidget *, QRect> before;
        for (QWidget *child : w->findChildren<QWidget *>()) {
            before[child] = child->geometry();
        }
        for (const QSize size : {QSize(600, 500), QSize(362, 300), QSize(200, 100)}) {
            w->resize(size);
            QTRY_COMPARE(w->pnl_info->geometry(), QRect(0, size.height() - 47, size.width(), 47));
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (it.key() != w->pnl_info) {
                    QCOMPARE(it.key()->geometry(), it.value());
                }
            }
        }
        // Client height 300 < 364: the panel (253..299) and the second box
        // (207..316) overlap, and the box lies on top.
        w->resize(362, 300);
        QTRY_COMPARE(w->pnl_info->y(), 253);
        QWidget *top = w->childAt(100, 290);
        QVERIFY(top == w->GroupBox1 || w->GroupBox1->isAncestorOf(top));
        QCOMPARE(w->childAt(10, 280), w->pnl_info);
    }

    void buttonsRunTheirCommands() {
        fake::AnswerOpen({1, true, 3});
        QTest::mouseClick(w->btn2, Qt::LeftButton);
        QCOMPARE(w->pnl_info->text(), QStringLiteral("端口打开成功: 3"));

        fake::AnswerRead({1, true, 0x80000000});
        QStringList seen_during_read;
        fake::DuringRead([&] { seen_during_read = FieldTexts(); });
        QTest::mouseClick(w->btn6, Qt::LeftButton);
        QCOMPARE(FieldTexts(), QStringList({"2147483648", "80000000", "128", "00000080"}));
        QCOMPARE(w->pnl_info->text(), QStringLiteral("读取卡号成功"));

        // A failed read right after: the fields are empty by the time the
        // library is called, and stay empty.
        fake::AnswerRead({0});
        w->btn6->setFocus();
        QTest::keyClick(w->btn6, Qt::Key_Space);
        QCOMPARE(seen_during_read, QStringList({"", "", "", ""}));
        QCOMPARE(FieldTexts(), QStringList({"", "", "", ""}));
        QCOMPARE(w->pnl_info->text(), QStringLiteral("读取卡号失败"));

        fake::AnswerRead({1, true, 0xFFFFFFFF});
        QTest::keyClick(w->btn6, Qt::Key_Return);
        QCOMPARE(FieldTexts(), QStringList({"4294967295", "FFFFFFFF", "4294967295", "FFFFFFFF"}));

        fake::AnswerRead({1, true, 0});
        QTest::mouseClick(w->btn6, Qt::LeftButton);
        QCOMPARE(FieldTexts(), QStringList({"", "", "", ""}));
        QCOMPARE(w->pnl_info->text(), QStringLiteral("未放置卡片"));

        fake::AnswerClose({0});
        QTest::mouseClick(w->btn3, Qt::LeftButton);
        QCOMPARE(w->pnl_info->text(), QStringLiteral("端口关闭失败"));
        QCOMPARE(fake::Log(),
                 (std::vector<std::string>{"GetReadCardPort", "ReadIdCard", "ReadIdCard",
                                           "ReadIdCard", "ReadIdCard", "CloseReadCardPort"}));
    }

    void exceptionShowsErrorBoxAndWindowStaysUsable() {
        fake::AnswerRead({1, true, 5, 0, "读卡器故障 reader fault"});
        SeenBox box;
        AnswerNextMessageBox(&box);
        // From the keyboard: after the box the focus is back on btn6, so
        // that Space reads again rather than open the port.
        w->btn6->setFocus();
        QTest::keyClick(w->btn6, Qt::Key_Space);
        QVERIFY(box.seen);
        // The control that takes the focus when the window is active again
        // (without a window manager, Xvfb may leave it inactive).
        QTRY_COMPARE(w->focusWidget(), static_cast<QWidget *>(w->btn6));
        QCOMPARE(box.title, QCoreApplication::applicationName());
        QCOMPARE(box.title, QStringLiteral("test_window"));
        QCOMPARE(box.text, QStringLiteral("读卡器故障 reader fault"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(w->isVisible());

        fake::AnswerRead({1, true, 1});
        QTest::mouseClick(w->btn6, Qt::LeftButton);
        QCOMPARE(FieldTexts(), QStringList({"1", "00000001", "16777216", "01000000"}));

        // Any other event handler's exception reaches the same handler.
        SeenBox second;
        AnswerNextMessageBox(&second);
        ThrowingObject thrower;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&thrower, &event);
        QVERIFY(second.seen);
        QCOMPARE(second.text, QStringLiteral("thrown by an event handler"));
    }

    void closingDoesNotClosePort() {
        fake::AnswerOpen({1, true, 1});
        QTest::mouseClick(w->btn2, Qt::LeftButton);
        QVERIFY(w->close());
        QCOMPARE(fake::Log(), std::vector<std::string>{"GetReadCardPort"});
    }

    void applicationTitle() {
        const QList<QPair<QString, QString>> cases = {
            {"/usr/bin/zelvik", "zelvik"},
            {"ZELVIK.EXE", "Zelvik"},
            {"/opt/x/Zelvik.bin.old", "Zelvik"},
            {"zElViK", "zelvik"},
            {"ÄBC.1", "Äbc"},
            {"/a.b/tool", "tool"},
        };
        for (const auto &c : cases) {
            QCOMPARE(zelvik::ApplicationTitle(c.first), c.second);
        }
    }
};

int main(int argc, char **argv) {
    zelvik::Application application(argc, argv);
    WindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_window.moc"
