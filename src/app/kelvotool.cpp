// kelvotool: command-line front end of the converter.
#include <cstdio>
#include <new>
#include <string>

#include "../common/common.h"
#include "../extlib/ExtLib.h"
#include "Convert.h"
#include "OptionManager.h"

namespace {
std::string g_usageMessage;

void ToStderr(const char* message) { std::fputs(message, stderr); }
void Collect(const char* message) { g_usageMessage += message; }
}  // namespace

int main(int argc, char** argv) {
    ExtLibraryInfo libs;
    Initialyze(&libs);
    std::unique_ptr<COptionManager> options = COptionManager::Create();

    com_SetConsoleSink(Collect);
    if (!options->AnalyzeOption(argc, argv)) {
        com_SetConsoleSink(nullptr);
        std::fputs(g_usageMessage.c_str(), stderr);
        options->DisplayUsage(&libs, stderr);
        return 2;
    }
    com_SetConsoleSink(options->GetDisplayMessageMode() ? ToStderr : nullptr);
    com_SetDisplayMessageMode(options->GetDisplayMessageMode());
    com_SetReturnCode(RC_NORMAL_END);

    int returnCode = 0;
    bool ok = false;
    try {
        ok = RunConversion(options.get(), &libs, &returnCode);
    } catch (const std::bad_alloc&) {
        com_Fail(RC_NO_MEMORY, "!!! Error !!! Internal error, Insufficient memory.");
        returnCode = RC_NO_MEMORY;
    }
    com_SetConsoleSink(nullptr);
    if (!ok) {
        std::fputs(com_GetErrorMessage(static_cast<unsigned long>(returnCode)), stderr);
        return 1;
    }
    return 0;
}
