/*
 * Sets up the Qt application object, titled after its executable, and catches in notify whatever
 * an event handler throws, so that the failure ends in a message box and the event loop goes on.
 */
#include "application.h"

#include <QFileInfo>
#include <QMessageBox>
#include <stdexcept>

#include "status_line_accessible.h"

#ifndef ZELVIK_VERSION
#error "ZELVIK_VERSION must be set by the build"
#endif

namespace zelvik {

QString ApplicationTitle(const QString &executable_path) {
    QString name = QFileInfo(executable_path).fileName();
    // The first dot counts, not the last: "/opt/ZELVIK.v2.exe" is cut to "ZELVIK" and becomes
    // "Zelvik", while ".exe" leaves an empty title.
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
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown exception.");
    }
    QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(),
                          message);
}

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {
    setApplicationName(ApplicationTitle(applicationFilePath()));
    setApplicationVersion(QStringLiteral(ZELVIK_VERSION));
    InstallStatusLineAccessible();
}

bool Application::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Must stay inside the catch block, where current_exception still holds the exception;
        // true then reports the event as handled.
        ShowException(std::current_exception());
        return true;
    }
}

}  // namespace zelvik
