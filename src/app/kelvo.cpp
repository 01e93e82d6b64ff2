// Exported API of the converter.
#include "kelvo.h"

#include <cstring>
#include <mutex>
#include <new>

#include "app/Convert.h"
#include "app/OptionManager.h"
#include "app/version.h"
#include "common/common.h"
#include "dump/ExtractDump.h"
#include "extlib/ExtLib.h"
#include "extlib/ExtLib_zlib.h"

namespace {
// The return code and the log settings are process-wide: calls from several
// threads take turns instead of mixing their codes and log lines.
std::mutex g_apiLock;

// No exception may cross the C interface: running out of memory is a failure
// with its own return code, and so is anything else thrown (nothing else is
// expected; it must still not end the host process).
template <typename Body>
int Guarded(int* returnCode, Body body) {
    const char* line = "!!! Error !!! Internal error, Insufficient memory.";
    try {
        return body();
    } catch (const std::bad_alloc&) {
    } catch (...) {
        line = "!!! Error !!! Internal error, unexpected exception.";
    }
    try {
        com_Fail(Failure(RC_NO_MEMORY), "%s", line);
    } catch (...) {
        com_SetReturnCode(RC_NO_MEMORY);
    }
    if (returnCode != nullptr) *returnCode = RC_NO_MEMORY;
    return -1;
}
}  // namespace

extern "C" KELVO_API void GetKelvoVersion(char* version) {
    // A constant: no need to wait for a running conversion.
    std::memcpy(version, kKelvoVersion, sizeof(kKelvoVersion));
}

extern "C" KELVO_API int CheckSystemDump(char* path, int* model, int* returnCode) {
    std::lock_guard<std::mutex> lock(g_apiLock);
    // A null out-pointer is not written through: its value is dropped.
    int unusedModel = 0, unusedCode = 0;
    if (model == nullptr) model = &unusedModel;
    if (returnCode == nullptr) returnCode = &unusedCode;
    com_SetReturnCode(RC_NORMAL_END);
    return Guarded(returnCode, [&] {
        std::unique_ptr<CExtractDump> driver = CExtractDump::Create(nullptr, nullptr, nullptr);
        if (driver->GetDkcModelbyCGIDump(path, model)) return 0;
        *returnCode = com_GetRetrunCode();
        return -1;
    });
}

extern "C" KELVO_API int ConvertSystemDump(const char* path, char* outputDirectory, unsigned int options,
                                           char* archiveName, char* logName, int* returnCode) {
    std::lock_guard<std::mutex> lock(g_apiLock);
    int unusedCode = 0;
    if (returnCode == nullptr) returnCode = &unusedCode;
    com_SetReturnCode(RC_NORMAL_END);
    return Guarded(returnCode, [&] {
        ExtLibraryInfo libs;
        Initialyze(&libs);
        libs.zlib->IsLibraryLoad();

        std::unique_ptr<COptionManager> optionManager = COptionManager::Create();
        optionManager->SetAnalyzeOption(path, outputDirectory, options, archiveName, logName);

        // The process's conversion: it sets the return code and writes the log as the options say.
        ConversionOutcome outcome;
        const bool ok = RunConversion(*optionManager, &libs, ConversionSettings(), &outcome);
        if (!ok) *returnCode = outcome.returnCode;

        optionManager.reset();
        Finalyze(&libs);
        return ok ? 0 : -1;
    });
}
