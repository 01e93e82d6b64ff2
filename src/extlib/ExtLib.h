// The library adapters of one conversion.
#pragma once

class CExtLib_zlib;
class CExtLib_tar;
class CExtLib_lz4;

struct ExtLibraryInfo {
    CExtLib_zlib* zlib = nullptr;
    CExtLib_tar* tar = nullptr;
    CExtLib_lz4* lz4 = nullptr;
};

// Creates and loads the three adapters; the load results are not examined here.
void Initialyze(ExtLibraryInfo* libs);
// Frees and destroys the adapters, leaving null pointers.
void Finalyze(ExtLibraryInfo* libs);
