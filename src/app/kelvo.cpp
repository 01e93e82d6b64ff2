// Exported API of the converter.
#include "kelvo.h"

#include <cstring>

#include "../common/common.h"
#include "../dump/ExtractDump.h"
#include "../extlib/ExtLib.h"
#include "../extlib/ExtLib_zlib.h"
#include "Convert.h"
#include "OptionManager.h"
#include "version.h"

extern "C" KELVO_API void GetKelvoVersion(char* version) {
    std::memcpy(version, kKelvoVersion, sizeof(kKelvoVersion));
}

extern "C" KELVO_API int CheckSystemDump(char* path, int* model, int* returnCode) {
    com_SetReturnCode(RC_NORMAL_END);
    std::unique_ptr<CExtractDump> driver = CExtractDump::Create(nullptr, nullptr, nullptr);
    if (driver->GetDkcModelbyCGIDump(path, model)) return 0;
    *returnCode = com_GetRetrunCode();
    return -1;
}

extern "C" KELVO_API int ConvertSystemDump(const char* path, char* outputDirectory, unsigned int options,
                                           char* archiveName, char* logName, int* returnCode) {
    com_SetReturnCode(RC_NORMAL_END);
    ExtLibraryInfo libs;
    Initialyze(&libs);
    libs.zlib->IsLibraryLoad();

    std::unique_ptr<COptionManager> optionManager = COptionManager::Create();
    optionManager->SetAnalyzeOption(path, outputDirectory, options, archiveName, logName);

    const bool ok = RunConversion(optionManager.get(), &libs, returnCode);

    optionManager.reset();
    Finalyze(&libs);
    return ok ? 0 : -1;
}
