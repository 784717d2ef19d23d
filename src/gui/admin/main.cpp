// The administration program. Until the main window exists, "Configure" ends it with 0.
#include "gui/admin/admin_main.h"

int main(int argc, char** argv) { return run_admin(argc, argv, {}); }
