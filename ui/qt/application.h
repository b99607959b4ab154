// The application object: its title, its version, and the one handler that
// shows an exception escaping a command in an error box.
#ifndef ZELVIK_UI_APPLICATION_H
#define ZELVIK_UI_APPLICATION_H

#include <QApplication>
#include <QString>
#include <exception>

namespace zelvik {

// The executable's file name without folder, cut at its first dot, first
// character kept and every later letter in lower case.
QString ApplicationTitle(const QString &executable_path);

// Shows the exception's message in a critical message box titled with the
// application's title. Returns when the operator has closed the box.
void ShowException(std::exception_ptr error);

class Application : public QApplication {
  public:
    // Chooses the window system (see platform.h), then starts Qt, names the
    // application after its executable and installs the fonts.
    Application(int &argc, char **argv);

    // Shows the main window and runs the message loop until it is closed.
    int Run(QWidget &main_form);

    // Any exception that an event handler lets out ends here, never in Qt.
    bool notify(QObject *receiver, QEvent *event) override;
};

}  // namespace zelvik

#endif
