// Zelvik: reads the number of an M1 card through the reader library and
// shows it in both byte orders. One entry for both front ends: the build
// puts the Qt one (ui/qt/) or the Win32 one (ui/win32/) on the include path.
#include "application.h"
#include "uMain.h"

// The start-up of a VCL program, step by step: the application object is
// made and named (the VCL's Application->Initialize), the main window is
// made, and as the first form it is the application's main form
// (Application->CreateForm), then the message loop runs until that window
// is closed (Application->Run).
int main(int argc, char *argv[]) {
    zelvik::Application application(argc, argv);
    Tfrm_Main frm_Main;
    return application.Run(frm_Main);
}
