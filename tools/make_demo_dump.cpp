// Writes a demo system dump: every dump type, GUM and result records,
// out-of-order and repeated records, stored, zlib, gzip and lz4 payloads, SM
// dumps with configuration tables and the model's configuration dump images.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "DemoContainer.h"
#include "common/ModelTable.h"

using namespace kelvotest;

namespace {
constexpr const char* kProgram = "kelvo_make_demo";

void Usage(FILE* out) {
    std::fprintf(out, "usage: %s <output file> [<family> <model> [wchk1] [bigsm=<MiB>] [changed=<changes>]]\n",
                 kProgram);
    std::fprintf(out, "  family, model: the controller of the file header (default 2 5, controller model 11)\n");
    std::fprintf(out, "  wchk1: WCHK1 dumps in two generations (renamed by families 3 and 4)\n");
    std::fprintf(out, "  bigsm=<MiB>: that many MiB of zeros in front of dkcsm00.dmp's tables\n");
    std::fprintf(out, "  changes: records,secondcopy,missing,damaged (any of them, comma-separated)\n");
}

// A usage error: one line that names it, and where the usage is.
int Refuse(const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, problem.c_str(), kProgram);
    return 2;
}

// A whole number (decimal, or hexadecimal with 0x) that fits 32 bits.
bool Number(const char* text, uint32_t* value) {
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || n > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(n);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    const char* output = argv[1];
    // No option is taken for a file name: "--help" would have become a 1.2 MB dump.
    if (output[0] == '-')
        return Refuse(std::string("unknown option '") + output + "' (a file of that name is given as ./" + output +
                      ")");
    if (output[0] == '\0') return Refuse("the output file name is empty");
    if (argc == 3)
        return Refuse(std::string("the family ") + argv[2] + " needs its model: " + kProgram + " " + output + " " +
                      argv[2] + " <model>");
    uint32_t family = 2, model = 5;
    if (argc > 3) {
        if (!Number(argv[2], &family)) return Refuse(std::string("the family '") + argv[2] + "' is not a number");
        if (!Number(argv[3], &model)) return Refuse(std::string("the model '") + argv[3] + "' is not a number");
        bool familyKnown = false;
        if (FindDkcModelByHeader(family, model, &familyKnown) == nullptr)
            return Refuse("family " + std::to_string(family) + ", model " + std::to_string(model) +
                          " is no controller the converter knows");
    }
    // The same controller after a change of its configuration, for kelvotool --compare.
    DemoChanges changes;
    bool wchk1 = false;
    // Each extra at most once, in any order: bigsm=512 changed=records makes
    // the large pair --compare is measured on.
    bool seen[3] = {false, false, false};  // changed, bigsm, wchk1
    for (int i = 4; i < argc; ++i) {
        const char* extra = argv[i];
        const int kind = std::strncmp(extra, "changed=", 8) == 0 ? 0
                         : std::strncmp(extra, "bigsm=", 6) == 0 ? 1
                         : std::strcmp(extra, "wchk1") == 0      ? 2
                                                                 : -1;
        if (kind >= 0 && seen[kind]) return Refuse(std::string("'") + extra + "' repeats an argument given before");
        if (kind >= 0) seen[kind] = true;
        if (std::strncmp(extra, "changed=", 8) == 0) {
            if (!changes.Parse(extra + 8)) return Refuse(std::string("unknown change in ") + extra);
        } else if (std::strncmp(extra, "bigsm=", 6) == 0) {
            // That many MiB of zeros in front of dkcsm00.dmp, so that its
            // tables lie beyond what a 32-bit process could hold.
            if (!Number(extra + 6, &changes.sm0LeadMiB))
                return Refuse(std::string("bigsm needs a number of MiB, not '") + (extra + 6) + "'");
        } else if (std::strcmp(extra, "wchk1") == 0) {
            wchk1 = true;
        } else {
            return Refuse(std::string("unknown argument '") + extra + "' (wchk1, bigsm=<MiB> or changed=<changes>)");
        }
    }
    try {
        ContainerBuilder b = BuildDemoContainer(family, model, true, changes);
        // WCHK1 generations are renamed only in the TERN5 and Veskar4C families.
        if (wchk1) AddDemoWchk1Generations(&b);
        b.WriteTo(output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, output, e.what());
        return 1;
    }
    return 0;
}
