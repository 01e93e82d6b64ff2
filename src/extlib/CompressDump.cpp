#include "extlib/CompressDump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ConversionOptions.h"
#include "common/ConversionReport.h"
#include "common/TreeNames.h"
#include "common/common.h"
#include "extlib/ExtLib_tar.h"

namespace {
// Makes a directory current and restores the one before on every way out.
// A log named relative to the caller's directory stays where it is: its
// absolute name is used meanwhile.
class CurrentDirectoryScope {
public:
    CurrentDirectoryScope() = default;
    ~CurrentDirectoryScope() {
        PlatformError ignored;
        if (!m_entered) return;
        plat_SetCurrentDirectory(m_saved.c_str(), &ignored);
        com_SetOutputTraceFileName(m_traceFileName.c_str());
    }
    CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
    CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;

    bool Enter(const char* directory) {
        std::string traceFileName = com_GetOutputTraceFileName();
        const std::string absolute = com_AbsolutePath(traceFileName.c_str());
        PlatformError e = plat_Error(ENAMETOOLONG);
        if (!plat_GetCurrentDirectory(&m_saved) || !plat_SetCurrentDirectory(directory, &e)) {
            com_Fail(Failure(RC_OPEN_FILE).Quiet().At(directory, e.err),
                     "!!! Error !!! Failed to change the current directory.(dir=%s,%s)", directory,
                     plat_ErrorFields(e).c_str());
            return false;
        }
        m_entered = true;
        m_traceFileName = std::move(traceFileName);
        if (!absolute.empty()) com_SetOutputTraceFileName(absolute.c_str());
        return true;
    }

private:
    std::string m_saved;
    std::string m_traceFileName;
    bool m_entered = false;
};
}  // namespace

std::unique_ptr<CCompressDump> CCompressDump::Create(const CConversionOptions* options, CExtLib_tar* tar) {
    return std::unique_ptr<CCompressDump>(new CCompressDump(options, tar));
}

bool CCompressDump::Exec() {
    com_DisplayMessage("Making the tgz file. Please wait a moment...\n");
    com_OutputTrace("Making the tgz file.");

    // Names are relative to the output directory. The archiver takes it as its
    // base, or, where the system's archiver takes its names relative to the
    // current directory, it is made current for the duration of the packing.
    // An empty output directory is the current one already.
    const char* base = m_options->GetOutputDirectory();
    CurrentDirectoryScope current;
    if (kPlatformPacksFromCurrentDirectory && base != nullptr && base[0] != '\0' && !current.Enter(base)) {
        com_OutputTrace("!!! Error !!! Failed in the making of the dump.tgz file.");
        return false;
    }

    char dumpArchive[KELVO_PATH_MAX];
    char fileList[KELVO_PATH_MAX];
    std::snprintf(dumpArchive, sizeof(dumpArchive), "%s", KELVO_TREE_DUMP KELVO_SEP "dump.tgz");
    std::snprintf(fileList, sizeof(fileList), "%s", KELVO_TREE_DUMP KELVO_SEP "*.dmp");
    // Only files this conversion wrote whole are packed: files of an earlier
    // run in the same directory must not pass for part of this dump.
    if (!m_tar->CompressFiles(dumpArchive, fileList, base, com_IsPackableOutput)) {
        com_OutputTrace("!!! Error !!! Failed in the making of the dump.tgz file.");
        return false;
    }
    com_NoteOutputCreated(dumpArchive, OutputKind::Archive);

    std::snprintf(fileList, sizeof(fileList), "%s",
                  KELVO_TREE_DUMP KELVO_SEP "dump.tgz " KELVO_TREE_DUMP KELVO_SEP "gumdump*.tar " KELVO_TREE_CONFIG);
    if (!m_tar->CompressFiles(m_options->GetCompressFileName(), fileList, base, com_IsPackableOutput)) {
        com_OutputTrace("!!! Error !!! Failed in the making of hdcp.tgz file or the specified file.");
        return false;
    }
    return true;
}
