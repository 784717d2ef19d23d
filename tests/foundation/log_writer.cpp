// Writes two lines through the process-wide log in the current directory, then exits.
#include "core/file_logger.h"

int main() {
    main_log().log("first line %d", 1);
    main_log().log("%s", "second line 100%");
    return 0;
}
