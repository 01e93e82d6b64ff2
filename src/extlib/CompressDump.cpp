#include "CompressDump.h"

#include <cstdio>

#include "../common/ConversionOptions.h"
#include "../common/ConversionReport.h"
#include "../common/common.h"
#include "ExtLib_tar.h"

std::unique_ptr<CCompressDump> CCompressDump::Create(const CConversionOptions* options, CExtLib_tar* tar) {
    return std::unique_ptr<CCompressDump>(new CCompressDump(options, tar));
}

bool CCompressDump::Exec() {
    com_DisplayMessage("Making the tgz file. Please wait a moment...\n");
    com_OutputTrace("Making the tgz file.");

    // Names are relative to the output directory, which the archiver takes as
    // its base; the process's current directory stays as it is.
    const char* base = m_options->GetOutputDirectory();

    char dumpArchive[KELVO_PATH_MAX];
    char fileList[KELVO_PATH_MAX];
    std::snprintf(dumpArchive, sizeof(dumpArchive), "%s%s%s%s%s", "dkc200", KELVO_SEP, "dump", KELVO_SEP, "dump.tgz");
    std::snprintf(fileList, sizeof(fileList), "%s%s%s%s*.dmp", "dkc200", KELVO_SEP, "dump", KELVO_SEP);
    // Only files this conversion wrote whole are packed: files of an earlier
    // run in the same directory must not pass for part of this dump.
    if (!m_tar->CompressFiles(dumpArchive, fileList, base, com_IsPackableOutput)) {
        com_OutputTrace("!!! Error !!! Failed in the making of the dump.tgz file.");
        return false;
    }
    com_NoteOutputCreated(dumpArchive);

    std::snprintf(fileList, sizeof(fileList), "%s%s%s%s%s %s%s%s%s%s %s%s%s", "dkc200", KELVO_SEP, "dump", KELVO_SEP,
                  "dump.tgz", "dkc200", KELVO_SEP, "dump", KELVO_SEP, "gumdump*.tar", "dkc200", KELVO_SEP, "config");
    if (!m_tar->CompressFiles(m_options->GetCompressFileName(), fileList, base, com_IsPackableOutput)) {
        com_OutputTrace("!!! Error !!! Failed in the making of hdcp.tgz file or the specified file.");
        return false;
    }
    return true;
}
