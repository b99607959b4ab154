// Zelvik: reads the number of an M1 card through the reader library and
// shows it in both byte orders.
#include "ui/application.h"
#include "ui/platform.h"
#include "ui/uMain.h"

int main(int argc, char *argv[]) {
    zelvik::PreferX11WhereOffered(argc, argv);
    zelvik::Application application(argc, argv);  // Initialize
    Tfrm_Main frm_Main;                           // CreateForm: the main form
    frm_Main.show();
    return application.exec();  // Run, until the window is closed
}
