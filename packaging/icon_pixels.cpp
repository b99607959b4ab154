// Writes the window icon's pixels as a C++ header, so that the program
// shows its icon from the first frame without decoding a PNG at start:
//   icon_pixels OUT.h ICON.png...
// Each size becomes an array of 32-bit pixels, 0xAARRGGBB with the colour
// premultiplied by alpha: the form that a pixmap holds them in, so that the
// program copies them as they stand.
#include <QFile>
#include <QImage>
#include <QString>
#include <QTextStream>

int main(int argc, char **argv) {
    if (argc < 3) {
        return 2;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return 1;
    }
    QTextStream text(&out);
    text << "// The window icon's pixels, written by packaging/icon_pixels.cpp from\n"
            "// packaging/icons at build time.\n"
            "#include <cstdint>\n\n"
            "namespace zelvik::icon_pixels {\n\n";
    QList<int> sizes;
    for (int i = 2; i < argc; ++i) {
        const QImage image = QImage(QString::fromLocal8Bit(argv[i]))
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (image.isNull() || image.width() != image.height()) {
            return 1;
        }
        const int size = image.width();
        sizes.append(size);
        text << "constexpr uint32_t k" << size << "[] = {";
        for (int y = 0; y < size; ++y) {
            const auto *row = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
            for (int x = 0; x < size; ++x) {
                text << ((x + y * size) % 8 == 0 ? "\n    " : " ") << "0x"
                     << QString::number(row[x], 16).rightJustified(8, QLatin1Char('0')) << "u,";
            }
        }
        text << "\n};\n\n";
    }
    text << "struct Size {\n    int size;\n    const uint32_t *pixels;\n};\n"
            "constexpr Size kSizes[] = {";
    for (int size : sizes) {
        text << "{" << size << ", k" << size << "}, ";
    }
    text << "};\n\n}  // namespace zelvik::icon_pixels\n";
    text.flush();
    return text.status() == QTextStream::Ok && out.error() == QFile::NoError ? 0 : 1;
}
