// Renders the SVG icon to the PNG sizes that the window and the icon theme
// use: render_icons ICON.svg OUT_DIR (scripts/render-icons runs it).
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

int main(int argc, char **argv) {
    QGuiApplication application(argc, argv);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        if (image.isNull() || !image.save(QStringLiteral("%1/zelvik-%2.png")
                                              .arg(QString::fromLocal8Bit(argv[2]))
                                              .arg(size))) {
            return 1;
        }
    }
    return 0;
}
