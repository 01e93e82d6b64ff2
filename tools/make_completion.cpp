// Writes kelvotool's bash completion from its template, with the option words
// kelvotool takes, so that a new option or dump type is completed without an
// edit of the script.
//   kelvo_make_completion <template> <output>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tool/ToolOptions.h"

namespace {

const char* KindName(ToolOptionValue value) {
    switch (value) {
        case ToolOptionValue::None: return "none";
        case ToolOptionValue::File: return "file";
        case ToolOptionValue::Directory: return "dir";
        case ToolOptionValue::ConfigName: return "config";
        case ToolOptionValue::TwoPaths: return "paths";
        case ToolOptionValue::Number: return "number";
        case ToolOptionValue::Operands: break;
    }
    return "none";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <template> <output>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::string table;
    for (const ToolOptionWord& word : KelvotoolOptionWords()) {
        if (!table.empty()) table += ' ';
        table += std::string(word.name) + "=" + KindName(word.value);
    }
    std::string script = text.str();
    const std::string marker = "@KELVO_OPTION_TABLE@";
    const size_t at = script.find(marker);
    if (at == std::string::npos) {
        std::fprintf(stderr, "%s: %s has no %s\n", argv[0], argv[1], marker.c_str());
        return 1;
    }
    script.replace(at, marker.size(), table);
    // Written beside and renamed, so that a failed run leaves no half script.
    const std::string partial = std::string(argv[2]) + ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << script;
    out.close();
    if (!out || std::rename(partial.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
