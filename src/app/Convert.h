// The conversion driver shared by the exported API and kelvotool.
#pragma once

class COptionManager;
struct ExtLibraryInfo;

// Runs the passes that the options ask for, strictly one after the other.
// On failure stores the return code through returnCode and returns false.
bool RunConversion(COptionManager* options, ExtLibraryInfo* libs, int* returnCode);
