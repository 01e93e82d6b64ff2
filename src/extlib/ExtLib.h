// The library adapters of one conversion.
#pragma once

#include <memory>

class CExtLib_zlib;
class CExtLib_tar;
class CExtLib_lz4;

struct ExtLibraryInfo {
    ExtLibraryInfo();
    ~ExtLibraryInfo();
    std::unique_ptr<CExtLib_zlib> zlib;
    std::unique_ptr<CExtLib_tar> tar;
    std::unique_ptr<CExtLib_lz4> lz4;
};

// Creates and loads the three adapters; the load results are not examined here.
void Initialyze(ExtLibraryInfo* libs);
// Frees and destroys the adapters, leaving null pointers.
void Finalyze(ExtLibraryInfo* libs);
