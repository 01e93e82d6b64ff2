// Container reader of the TERN5 model: WCHK1 dumps are written per generation
// and renamed at the end of the split.
#pragma once

#include <string>
#include <vector>

#include "dump/DataManager.h"

class CDataManagerTERN5 : public CDataManager {
public:
    CDataManagerTERN5(const CConversionOptions* options, CExtLib_zlib* zlib, CExtLib_lz4* lz4, int model)
        : CDataManager(options, zlib, lz4, model) {}

    void RenameWCHK1Dump(const char* outputDirectory) override;

    // New names of a sorted list of provisional WCHK1 file names.
    static void MakeNewFilenameList(const std::vector<FileNameList>& names, std::vector<FileNameList>* newNames);
    static void MakeNewFilename(const std::vector<FileNameList>& names, std::vector<FileNameList>* newNames,
                                size_t first, size_t size);

protected:
    void MakeWCHK1FilePart(char* out, size_t size, uint32_t a0, uint32_t a1) const override;
};
