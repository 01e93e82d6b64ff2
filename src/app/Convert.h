// The conversion driver shared by the exported API and kelvotool.
#pragma once

#include <string>

class COptionManager;
struct ExtLibraryInfo;

enum class ConversionPass { None, Split, Config, Pack };

// Runs the passes that the options ask for, strictly one after the other.
// On failure stores the return code through returnCode and returns false;
// lastPass (may be null) receives the pass that ran last (None: the options
// were refused before any ran).
bool RunConversion(COptionManager* options, ExtLibraryInfo* libs, int* returnCode, ConversionPass* lastPass = nullptr);

// The absolute form of path as the system resolves it; a part that does not
// exist yet is taken as named below the nearest part that does. Empty when
// there is none.
std::string AbsoluteName(const char* path);

// Whether path lies below outputDirectory/dkc200, the tree a conversion
// writes, as the system resolves both (parts that do not exist yet taken as
// named).
bool IsBelowOutputTree(const char* outputDirectory, const char* path);
