// The window that preadcard-read --type types into, in the typing test: a
// focused text field that takes Enter and Tab as characters, and writes
// all it holds to the file named on its command line at every change.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    if (argc < 2) {
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QPlainTextEdit field;
    field.setWindowTitle(QStringLiteral("Zelvik typing target"));
    field.setTabChangesFocus(false);
    QObject::connect(&field, &QPlainTextEdit::textChanged, [&field, &path] {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(field.toPlainText().toUtf8());
        }
    });
    field.resize(400, 200);
    field.show();
    field.activateWindow();
    field.setFocus();
    return application.exec();
}
