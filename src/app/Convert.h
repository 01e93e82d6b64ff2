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

// Whether path is the output directory, outputDirectory/dkc200 or lies below
// it, the tree a conversion writes, as the system resolves both (parts that do
// not exist yet taken as named): no other file of the conversion may be there.
bool IsInOutputTree(const char* outputDirectory, const char* path);

// A name of the options that a conversion refuses before anything is read or
// written: it would destroy the input or another of its files, land among the
// outputs, or cut a path short. The one list of these rules, for the library
// and for kelvotool (which checks them before it makes anything).
struct NameRefusal {
    const char* option = "";  // that named it: "-i", "-d", "-log", "-c", "--manifest"
    std::string path;
    std::string reason;   // in words, for kelvotool's line
    std::string logLine;  // the error line of the execution log
    bool logOff = false;  // the refused file is the log: no line may go there
};
bool FindNameRefusal(const COptionManager* options, NameRefusal* refusal);
