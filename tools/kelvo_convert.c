/* Converts a system dump through the API with a given option word; built by
 * the Linux and the Windows build alike, so that their results can be
 * compared on the same dump (tools/test-windows.sh).
 *
 *   kelvo_convert <system_dump_file> <output_directory> <option word> [<log> [<archive>]]
 *
 * Prints the result and the return code; exits 0 when the conversion succeeded. */
#include <stdio.h>
#include <stdlib.h>

#include <kelvo.h>

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) {
        fprintf(stderr, "usage: %s <system_dump_file> <output_directory> <option word> [<log> [<archive>]]\n",
                argv[0]);
        return 2;
    }
    unsigned int options = (unsigned int)strtoul(argv[3], NULL, 0);
    char* log = argc > 4 ? argv[4] : NULL;
    char* archive = argc > 5 ? argv[5] : NULL;
    int returnCode = 0;
    int result = ConvertSystemDump(argv[1], argv[2], options, archive, log, &returnCode);
    printf("Result=%d, RetCode=%d\n", result, result == 0 ? 0 : returnCode);
    return result == 0 ? 0 : 1;
}
