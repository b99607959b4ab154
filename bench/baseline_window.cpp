// The start-up and memory baseline: a Qt 6 Widgets program that shows one
// empty window of the size of Zelvik's. With --text it also shows Zelvik's
// captions in one label in the same CJK font, to tell what the text alone
// costs.
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(362, 377);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--text")) {
        auto *label =
            new QLabel(QStringLiteral("打开端口 关闭端口 读取卡号\nIC卡号(小端/正码展示)\n"
                                      "10进制(ABA正码) 16进制(曼彻斯特正码)\n"
                                      "IC卡号(大端/反码展示)\n"
                                      "10进制(ABA反码) 16进制(曼彻斯特反码)"),
                       &window);
        QFont font;
        font.setFamilies(
            {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN")});
        font.setPixelSize(14);
        label->setFont(font);
        label->move(10, 10);
    }
    window.show();
    return application.exec();
}
