// An application without an application object of its own that shows the
// parameters dialog: the widget module makes one for it. As the module's
// application object is made, a driver is armed that cancels the dialog.
//   dialog_host <alias>   prints "<result> <driver ran>"
#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QDialog>

#include "modal_driver.h"
#include "zorek_lyn36.h"

namespace {

ModalDriver* driver = nullptr;

void arm_driver() {
    driver = new ModalDriver([](QDialog& dialog) { dialog.reject(); });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    qAddPreRoutine(arm_driver);
    unsigned int count = 0, handle = 0;
    Zk_Get_Number_Of_Devices(&count);
    if (Zk_Init_Driver(&handle, argv[1]) != 0) {
        std::printf("open failed\n");
        return 1;
    }
    const int result = Zk_Visual_Parameters(handle);
    std::printf("%d %d\n", result, driver && driver->ran() ? 1 : 0);
    std::fflush(stdout);
    Zk_Close_Driver(handle);
    return 0;
}
