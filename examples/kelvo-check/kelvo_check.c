/* A program of a library user: checks a system dump and, when asked, converts
 * its SM dumps and configuration files into a directory.
 *
 *   kelvo_check <system_dump_file> [<output_directory>]
 *
 * Built against an installed libkelvo, either with pkg-config
 *   cc kelvo_check.c $(pkg-config --cflags --libs kelvo) -o kelvo_check
 * or with CMake (find_package(kelvo), target kelvo::kelvo; see CMakeLists.txt). */
#include <stdio.h>

#include <kelvo.h>

int main(int argc, char** argv) {
    char version[14];
    int model = 0;
    int returnCode = 0;

    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s <system_dump_file> [<output_directory>]\n", argv[0]);
        return 2;
    }
    GetKelvoVersion(version);
    printf("libkelvo %s\n", version);

    if (CheckSystemDump(argv[1], &model, &returnCode) != 0) {
        printf("%s: not a system dump (return code %d)\n", argv[1], returnCode);
        return 1;
    }
    printf("%s: system dump of controller model %d\n", argv[1], model);
    if (argc == 2) return 0;

    if (ConvertSystemDump(argv[1], argv[2], KELVO_OPT_SM | KELVO_OPT_CONFIG, NULL, NULL, &returnCode) != 0) {
        printf("conversion failed (return code %d)\n", returnCode);
        return 1;
    }
    printf("converted into %s/dkc200\n", argv[2]);
    return 0;
}
