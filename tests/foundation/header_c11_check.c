/* The public header is valid C11 and the library links from C. */
#include <stdio.h>
#include <string.h>

#include "zorek_lyn36.h"

int main(void) {
    char function[ZK_TEXT_SIZE];
    char message[ZK_TEXT_SIZE];
    zk_u32 code = 23006;
    if (Zk_Get_ErrorMessage(code, function, message) != 0) return 1;
    if (strcmp(function, "Zk_Init_Driver") != 0) {
        fprintf(stderr, "unexpected function name: %s\n", function);
        return 1;
    }
    if (message[0] == '\0' || strlen(message) >= ZK_TEXT_SIZE) return 1;
    /* Any code answers 0; null outputs are skipped. */
    const unsigned int codes[] = {0u, 1u, 999u, 23006u, 4294967295u};
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
        if (Zk_Get_ErrorMessage(codes[i], function, message) != 0) return 1;
        if (strlen(function) >= ZK_TEXT_SIZE || strlen(message) >= ZK_TEXT_SIZE) return 1;
        if (Zk_Get_ErrorMessage(codes[i], NULL, NULL) != 0) return 1;
    }
    if (strcmp(function, "N/A") != 0) return 1;
    return 0;
}
