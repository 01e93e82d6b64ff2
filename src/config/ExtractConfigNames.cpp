// The names of the configuration files a conversion can write for a model,
// read from the same records the pass writes them by: the rows reached by
// eyecatcher, the configuration dump images and the assembled tables. A
// dump that lacks a table gives fewer of them, never another.
#include <set>

#include "config/AssembledLayout.h"
#include "config/ConfOutputs.h"
#include "config/ExtractConfig.h"
#include "config/OffsetImage.h"

namespace {

constexpr const char* kMadeFromSystemDumpName = "_MadeFromSystemDump";

void AddPattern(const FileNamePattern& pattern, uint32_t first, uint32_t count, std::set<std::string>* names) {
    if (pattern.prefix == nullptr) return;
    for (uint32_t n = first; n < first + count; ++n) {
        char name[kFileNameMax];
        if (FormatFileName(pattern, n, name, sizeof(name))) names->insert(name);
    }
}

void AddRowOutput(const OutputLayout& layout, std::set<std::string>* names) {
    switch (layout.walk) {
        case Walk::Nothing: break;
        case Walk::FilePerBlock:
            AddPattern(layout.lead.name, 0, 1, names);
            AddPattern(layout.name, 0, layout.files, names);
            break;
        case Walk::EnvironmentMonitor:
            AddPattern(layout.name, 0, 1, names);
            names->insert(kEnvmonMarkerName);
            break;
        case Walk::PlacedBlocks: AddPattern(layout.name, 0, layout.placement.fileCount, names); break;
        default: AddPattern(layout.name, 0, 1, names); break;
    }
}

void AddOffsetOutput(cnfdmp::OffsetOut out, LayoutColumn layout, std::set<std::string>* names) {
    if (out == cnfdmp::OffsetOut::None) return;
    cnfdmp::FileGroup scratch{};
    const cnfdmp::FileGroupList groups = cnfdmp::GroupsOf(out, layout, &scratch);
    for (size_t g = 0; g < groups.count; ++g)
        AddPattern(groups.groups[g].name, groups.groups[g].first, groups.groups[g].count, names);
}

}  // namespace

std::vector<std::string> CExtractConfig::FileNames(int model) {
    const DkcModelInfo* info = FindDkcModel(model);
    if (info == nullptr) return {};
    std::set<std::string> names = {kMadeFromSystemDumpName};
    for (size_t row = 0; row < kConfTableRows; ++row)
        AddRowOutput((*kConfOutputs[row])[LayoutOfModel(model, row)], &names);
    if (info->configDumpImages) {
        for (unsigned image = 1; image <= cnfdmp::kImageCount; ++image) {
            const cnfdmp::ImageRows rows = cnfdmp::RowsOfImage(image);
            for (size_t i = rows.begin; i + 1 < rows.end; ++i) {
                const cnfdmp::OffsetRow& r = cnfdmp::kOffsetRows[i];
                if (r.use.kind != cnfdmp::RegionKind::Single && r.use.kind != cnfdmp::RegionKind::FirstCopy) continue;
                if (r.offset[info->layout] == cnfdmp::kNoBoundary ||
                    cnfdmp::kOffsetRows[i + 1].offset[info->layout] == cnfdmp::kNoBoundary)
                    continue;
                AddOffsetOutput(r.use.out, info->layout, &names);
                AddOffsetOutput(r.use.then, info->layout, &names);
            }
        }
    }
    if (kRactstLayouts[info->layout].built) {
        names.insert(kRactstFileName);
        names.insert(kCopyInfoFileName);
    }
    if (kAouvolcnctLayouts[info->layout].built) AddPattern(kAouvolcnctFileName, 0, kAouvolcnctFiles, &names);
    return std::vector<std::string>(names.begin(), names.end());
}
