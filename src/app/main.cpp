// KelvoSample: calls the three exported functions on one system dump.
#include <cstdio>

#include "kelvo.h"

int main(int argc, char** argv) {
    char version[21] = {0};
    int model = 0;
    int returnCode = 0;
    const unsigned int optionWord = 0x1000;

    // argc counts the program name too, so two arguments give 3; any other count prints the usage
    // and returns -1.
    if (argc != 3) {
        std::printf("\n");
        std::printf("Usage\n");
        std::printf("   KelvoSample  <System dump file> <Output directory>\n");
        std::printf("\n");
        return -1;
    }

    GetKelvoVersion(version);
    std::printf("*** GetKelvoVersion() ***\n");
    std::printf("  - Version:%s\n", version);
    std::printf("\n");

    int result = CheckSystemDump(argv[1], &model, &returnCode);
    std::printf("*** CheckSystemDump() ***\n");
    std::printf(" -> Result=%d, RetCode=%d\n", result, returnCode);
    // The model is shown only for result 0, while the return code is printed either way.
    if (result == 0) std::printf("  - DkcModel :%d\n", model);
    std::printf("\n");

    // Runs whatever the check returned, and reuses returnCode, so the check's value has to be
    // printed before this call.
    result = ConvertSystemDump(argv[1], argv[2], optionWord, nullptr, nullptr, &returnCode);
    std::printf("*** ConvertSystemDump() ***\n");
    std::printf(" -> Result=%d, RetCode=%d\n", result, returnCode);
    std::printf("\n");
    return 0;
}
