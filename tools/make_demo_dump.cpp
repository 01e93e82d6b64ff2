// Writes a demo system dump: every dump type, GUM and result records,
// out-of-order and repeated records, stored, zlib, gzip and lz4 payloads, SM
// dumps with configuration tables and the model's configuration dump images.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "DemoContainer.h"

using namespace kelvotest;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output file> [family model [wchk1 | bigsm=<MiB> | changed=<changes>]]\n",
                     argv[0]);
        std::fprintf(stderr, "  changes: records,secondcopy,missing,damaged (any of them, comma-separated)\n");
        return 2;
    }
    const uint32_t family = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 2;
    const uint32_t model = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0)) : 5;
    // The same controller after a change of its configuration, for kelvotool --compare.
    DemoChanges changes;
    if (argc > 4 && std::strncmp(argv[4], "changed=", 8) == 0 && !changes.Parse(argv[4] + 8)) {
        std::fprintf(stderr, "unknown change in %s\n", argv[4]);
        return 2;
    }
    try {
        // bigsm=<MiB>: that many MiB of zeros in front of dkcsm00.dmp, so that
        // its tables lie beyond what a 32-bit process could hold.
        if (argc > 4 && std::strncmp(argv[4], "bigsm=", 6) == 0)
            changes.sm0LeadMiB = static_cast<uint32_t>(std::strtoul(argv[4] + 6, nullptr, 0));
        ContainerBuilder b = BuildDemoContainer(family, model, true, changes);
        // WCHK1 generations are renamed only in the TERN5 and Veskar4C families.
        if (argc > 4 && std::strcmp(argv[4], "wchk1") == 0) AddDemoWchk1Generations(&b);
        b.WriteTo(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
