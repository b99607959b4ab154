// The floor for any window that shows text: a window of Zelvik's size with
// one label in the program's own Song face, set up as Zelvik sets up its
// fonts (its own fontconfig configuration, the two fonts from its
// resources). Drawing text loads FreeType, HarfBuzz and fontconfig, which an
// empty window never does.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "fonts.h"

int main(int argc, char *argv[]) {
    zelvik::UseOwnFontConfiguration();
    QApplication application(argc, argv);
    zelvik::InstallFonts();
    QWidget window;
    window.resize(362, 377);
    QLabel label(QStringLiteral("读取卡号"), &window);
    label.setFont(zelvik::ControlFont());
    label.move(10, 10);
    window.show();
    return application.exec();
}
