// The one table that says what each controller model code means: which
// container header names it, its family, the extractor class of pass 2, the
// data-manager and dump-writer classes of pass 1, and the layout column its
// configuration tables are read with. Nothing else maps model codes.
//
// It lives in the common module because pass 1 (src/dump) and pass 2
// (src/config) both read it and neither may depend on the other. Rows name the
// extractor class by an id; src/config keeps the factories beside the classes
// (indexed by that id, never by a model code), so this table links to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

enum class DkcFamily : uint8_t { QB310, QB320, TERN5, Veskar4C };

// Extractor classes of pass 2, in the order of CExtractConfig::kClasses (the
// QB320 family class is never created itself; its layout serves the outputs
// its model classes do not write in their own).
enum class ExtractorClass : uint8_t {
    QB310,        // CExtractConfig
    QB320,        // CExtractConfigQB320
    QB320_HMEM,   // CExtractConfigQB320_HMEM
    QB320_MMEM,   // CExtractConfigQB320_MMEM
    QB320_SMEM,   // CExtractConfigQB320_SMEM
    TERN5,        // CExtractConfigTERN5
    Veskar4C_4U,  // CExtractConfigVeskar4C_4U
};
constexpr size_t kExtractorClassCount = 7;

// Data manager and controller dump writer of pass 1.
enum class DumpClass : uint8_t {
    Dkc,       // CDataManager, CDumpWriterDkc
    TERN5,     // CDataManagerTERN5, CDumpWriterDkcTERN5
    Veskar4C,  // CDataManagerVeskar4C, CDumpWriterDkcVeskar4C
};

// Layout columns of the configuration tables, the one index of every record
// table of pass 2 (src/config/LayoutColumns.h): the QB310 models share a class
// but not every layout, so each has a column; QB320 models 11 to 13 share one.
enum LayoutColumn : uint8_t {
    kLayoutQB310_1,
    kLayoutQB310_2,
    kLayoutQB310_3,
    kLayoutQB320,
    kLayoutQB320_MMEM,
    kLayoutQB320_SMEM,
    kLayoutTERN5,
    kLayoutVeskar4C,
};
constexpr size_t kLayoutColumnCount = 8;

// Header family 3 names one model whatever its model field says.
constexpr uint32_t kAnyModel = 0xFFFFFFFFu;
// Models that no container header names (they join the family of model 31).
constexpr uint32_t kNoHeader = 0;

struct DkcModelInfo {
    int dkcModel;
    uint32_t headerFamily;  // kNoHeader: never derived from a header
    uint32_t headerModel;   // model within the family, or kAnyModel
    DkcFamily family;
    ExtractorClass extractor;
    DumpClass dump;
    LayoutColumn layout;
    bool configDumpImages;  // its configuration dump images have offsets (TERN5, 32, 33: no file from them)
};

// clang-format off
inline constexpr DkcModelInfo kDkcModels[] = {
    // model  header      family               extractor                      dump               layout             images
    {1,       1, 5,       DkcFamily::QB310,    ExtractorClass::QB310,         DumpClass::Dkc,      kLayoutQB310_1,    true},
    {2,       1, 3,       DkcFamily::QB310,    ExtractorClass::QB310,         DumpClass::Dkc,      kLayoutQB310_2,    true},
    {3,       1, 1,       DkcFamily::QB310,    ExtractorClass::QB310,         DumpClass::Dkc,      kLayoutQB310_3,    true},
    {11,      2, 5,       DkcFamily::QB320,    ExtractorClass::QB320_HMEM,    DumpClass::Dkc,      kLayoutQB320,      true},
    {12,      2, 3,       DkcFamily::QB320,    ExtractorClass::QB320_HMEM,    DumpClass::Dkc,      kLayoutQB320,      true},
    {13,      2, 2,       DkcFamily::QB320,    ExtractorClass::QB320_HMEM,    DumpClass::Dkc,      kLayoutQB320,      true},
    {14,      2, 1,       DkcFamily::QB320,    ExtractorClass::QB320_MMEM,    DumpClass::Dkc,      kLayoutQB320_MMEM, true},
    {15,      2, 0,       DkcFamily::QB320,    ExtractorClass::QB320_SMEM,    DumpClass::Dkc,      kLayoutQB320_SMEM, true},
    {21,      3, kAnyModel, DkcFamily::TERN5,  ExtractorClass::TERN5,         DumpClass::TERN5,    kLayoutTERN5,      false},
    {31,      4, 5,       DkcFamily::Veskar4C, ExtractorClass::Veskar4C_4U,   DumpClass::Veskar4C, kLayoutVeskar4C,   true},
    {32,      kNoHeader, 0, DkcFamily::Veskar4C, ExtractorClass::Veskar4C_4U, DumpClass::Veskar4C, kLayoutVeskar4C,   false},
    {33,      kNoHeader, 0, DkcFamily::Veskar4C, ExtractorClass::Veskar4C_4U, DumpClass::Veskar4C, kLayoutVeskar4C,   false},
};
// clang-format on

// The row of a model code; null for a code that names no model.
constexpr const DkcModelInfo* FindDkcModel(int model) {
    for (const DkcModelInfo& m : kDkcModels)
        if (m.dkcModel == model) return &m;
    return nullptr;
}

// The model a container header names; null when it names none. familyKnown
// tells an unknown model of a known family from an unknown family.
constexpr const DkcModelInfo* FindDkcModelByHeader(uint32_t family, uint32_t model, bool* familyKnown) {
    *familyKnown = false;
    for (const DkcModelInfo& m : kDkcModels) {
        if (m.headerFamily == kNoHeader || m.headerFamily != family) continue;
        *familyKnown = true;
        if (m.headerModel == kAnyModel || m.headerModel == model) return &m;
    }
    return nullptr;
}

// Pass-1 classes of a model; a code without a row gets the plain controller classes.
constexpr DumpClass DumpClassOf(int model) {
    const DkcModelInfo* m = FindDkcModel(model);
    return m != nullptr ? m->dump : DumpClass::Dkc;
}
