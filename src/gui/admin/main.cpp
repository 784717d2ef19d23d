// The administration program.
#include "gui/admin/admin_main.h"
#include "gui/admin/main_window.h"

// Start-up is handed to run_admin, with run_main_window as its window step.
int main(int argc, char** argv) { return run_admin(argc, argv, run_main_window); }
