/*
 * Creates the three library adapters of a conversion and tears them down again. The destructor
 * runs the same Finalyze a caller may already have run, which works because reset pointers are
 * null and get skipped.
 */
#include "extlib/ExtLib.h"

#include "extlib/ExtLib_lz4.h"
#include "extlib/ExtLib_tar.h"
#include "extlib/ExtLib_zlib.h"

ExtLibraryInfo::ExtLibraryInfo() = default;
ExtLibraryInfo::~ExtLibraryInfo() { Finalyze(this); }

void Initialyze(ExtLibraryInfo* libs) {
    libs->zlib = CExtLib_zlib::Create();
    libs->zlib->LibraryLoad();
    libs->tar = CExtLib_tar::Create();
    libs->tar->LibraryLoad();
    libs->lz4 = CExtLib_lz4::Create();
    libs->lz4->LibraryLoad();
}

void Finalyze(ExtLibraryInfo* libs) {
    if (libs->zlib) libs->zlib->LibraryFree();
    libs->zlib.reset();
    if (libs->tar) libs->tar->LibraryFree();
    libs->tar.reset();
    if (libs->lz4) libs->lz4->LibraryFree();
    libs->lz4.reset();
}
