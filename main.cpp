// Zelvik: reads the number of an M1 card through the reader library and
// shows it in both byte orders. One entry for both front ends: the build
// puts the Qt one (ui/qt/) or the Win32 one (ui/win32/) on the include path.
#include "application.h"
#include "uMain.h"

int main(int argc, char *argv[]) {
    zelvik::Application application(argc, argv);  // Initialize
    Tfrm_Main frm_Main;                           // CreateForm: the main form
    return application.Run(frm_Main);             // Run, until the window is closed
}
