#include "application.h"

#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <stdexcept>

#include "field_accessible.h"
#include "fonts.h"
#include "platform.h"
#include "status_line_accessible.h"
#include "ui/version.h"
#include "zelvik_icon_pixels.h"  // generated

namespace zelvik {

QString ApplicationTitle(const QString &executable_path) {
    QString name = QFileInfo(executable_path).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        name.truncate(dot);
    }
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1) + name.mid(1).toLower();
}

void ShowException(std::exception_ptr error) {
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());  // our messages are UTF-8, as on Windows
    } catch (...) {
        message = QStringLiteral("Unknown exception.");
    }
    QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(),
                          message);
}

namespace {

// Qt's window system plugin is chosen when the application object is made.
int &BeforeQtStarts(int &argc, char **argv) {
    WatchForNoDisplay(argc, argv);
    PreferX11WhereOffered(argc, argv);
    UseOwnFontConfiguration();
    return argc;
}

}  // namespace

Application::Application(int &argc, char **argv) : QApplication(BeforeQtStarts(argc, argv), argv) {
    EndDisplayWatch();
    setApplicationName(ApplicationTitle(applicationFilePath()));
    setApplicationVersion(QStringLiteral(ZELVIK_FILE_VERSION));
    // What the version resource said of the program, beside the version.
    setProperty("productName", QStringLiteral(ZELVIK_PRODUCT_NAME));
    setProperty("productVersion", QStringLiteral(ZELVIK_PRODUCT_VERSION));
    setProperty("fileDescription", QStringLiteral(ZELVIK_FILE_DESCRIPTION));
    // Ties the windows to the desktop entry (Wayland app id, task bars).
    setDesktopFileName(QStringLiteral(ZELVIK_APP_ID));
    // The icon drawn in packaging/, as pixels prepared at build time: no
    // theme lookup, no SVG plugin and no PNG decoding at start.
    QIcon icon;
    for (const icon_pixels::Size &size : icon_pixels::kSizes) {
        icon.addPixmap(
            QPixmap::fromImage(QImage(reinterpret_cast<const uchar *>(size.pixels), size.size,
                                      size.size, QImage::Format_ARGB32_Premultiplied)));
    }
    setWindowIcon(icon);
    InstallFonts();
    InstallStatusLineAccessible();
    InstallNumberFieldAccessible();
}

int Application::Run(QWidget &main_form) {
    main_form.show();
    return exec();
}

bool Application::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return true;
    }
}

}  // namespace zelvik
