// The extractor classes as data: what each class is (parent, layout column,
// rows it writes in its own layout, constants, creation), and the model's
// class picked by its code.
#include "config/ExtractConfig.h"
#include "config/ExtractConfigQB320_HMEM.h"
#include "config/ExtractConfigQB320_MMEM.h"
#include "config/ExtractConfigQB320_SMEM.h"
#include "config/ExtractConfigTERN5.h"
#include "config/ExtractConfigVeskar4C4U.h"

namespace {

using EC = ExtractorClass;
// The row sets of the classes that write some outputs in a layout of their own.
constexpr RowSet kQB320_MMEMRows = {kRow_rcft_fxhdvt,          kRow_rcft_hsemut,   kRow_rcft_chapinft,
                                    kRow_rcft_iscsi_i_targett, kRow_rcft_iscsinft, kRow_rcft_alliscwwnt,
                                    kRow_rcft_lmcpt,           kRow_rcft_phrest,   kRow_rcft_eqrest,
                                    kRow_rcft_eqhdvt,          kRow_rcft_abrest,   kRow_rcft_abhdvt};
constexpr RowSet kQB320_SMEMRows = {
    kRow_rcft_fxhdvt,     kRow_rcft_hsemut, kRow_rcft_chapinft, kRow_rcft_iscsi_i_targett, kRow_rcft_iscsinft,
    kRow_rcft_alliscwwnt, kRow_rcft_lmcpt,  kRow_rcft_fxpdvt,   kRow_rcft_ptypbkvldt,      kRow_rcft_phrest,
    kRow_rcft_eqrest,     kRow_rcft_abrest, kRow_rcft_abhdvt,   kRow_erwt_dkustndt};

// The file of configuration dump image 4.
constexpr const char* kImage4File = "dkcsm09.dmp";
constexpr const char* kImage4FileTERN5 = "dkcsm01.dmp";  // also Veskar4C

}  // namespace

// A family class (the root, QB320, TERN5, Veskar4C_4U) writes every row in
// its own layout; the classes below it only the rows they list.
// clang-format off
constexpr ExtractorClassInfo CExtractConfig::kClasses[kExtractorClassCount] = {
    // parent         layout             own rows          words               image 4           create
    {EC::QB310,       kLayoutQB310_1,    RowSet::All(),    128,                kImage4File,      &CExtractConfig::CreateQB310},
    {EC::QB310,       kLayoutQB320,      RowSet::All(),    kRcftAllorgtWords,  kImage4File,      nullptr},
    {EC::QB320,       kLayoutQB320,      {},               kRcftAllorgtWords,  kImage4File,      &CExtractConfigQB320_HMEM::Create},
    {EC::QB320,       kLayoutQB320_MMEM, kQB320_MMEMRows,  kRcftAllorgtWords,  kImage4File,      &CExtractConfigQB320_MMEM::Create},
    {EC::QB320_MMEM,  kLayoutQB320_SMEM, kQB320_SMEMRows,  kRcftAllorgtWords,  kImage4File,      &CExtractConfigQB320_SMEM::Create},
    {EC::QB310,       kLayoutTERN5,      RowSet::All(),    kRcftAllorgtWords,  kImage4FileTERN5, &CExtractConfigTERN5::Create},
    {EC::TERN5,       kLayoutVeskar4C,   RowSet::All(),    kRcftAllorgtWords,  kImage4FileTERN5, &CExtractConfigVeskar4C_4U::Create},
};
// clang-format on

namespace {

constexpr const ExtractorClassInfo& Row(ExtractorClass c) { return CExtractConfig::kClasses[static_cast<size_t>(c)]; }

// Every model's class reaches a class that writes every row, so each row has a layout.
constexpr bool EveryModelHasEveryRow() {
    for (const DkcModelInfo& m : kDkcModels) {
        ExtractorClass c = m.extractor;
        while (Row(c).ownRows.bits != RowSet::All().bits) {
            if (Row(c).parent == c) return false;
            c = Row(c).parent;
        }
    }
    return true;
}
static_assert(EveryModelHasEveryRow(), "a class chain of CExtractConfig::kClasses leaves rows without a layout");

}  // namespace

std::unique_ptr<CExtractConfig> CExtractConfig::Create(const CConversionOptions* options, int model) {
    const DkcModelInfo* info = FindDkcModel(model);
    if (info == nullptr) return nullptr;
    return Row(info->extractor).create(options, model);
}

const ExtractorClassInfo& CExtractConfig::ClassInfo() const {
    return Row(FindDkcModel(m_model)->extractor);  // Create made this object only for a known model
}

LayoutColumn CExtractConfig::ModelLayout() const {
    return FindDkcModel(m_model)->layout;  // Create made this object only for a known model
}

LayoutColumn CExtractConfig::LayoutFor(size_t row) const { return LayoutOfModel(m_model, row); }

LayoutColumn CExtractConfig::LayoutOfModel(int model, size_t row) {
    const DkcModelInfo* info = FindDkcModel(model);
    const ExtractorClass own = info->extractor;
    ExtractorClass c = own;
    while (!Row(c).ownRows.Has(row) && Row(c).parent != c) c = Row(c).parent;
    return c == own ? info->layout : Row(c).layout;
}

std::unique_ptr<CExtractConfig> CExtractConfig::CreateQB310(const CConversionOptions* options, int model) {
    return std::unique_ptr<CExtractConfig>(new CExtractConfig(options, model));
}
