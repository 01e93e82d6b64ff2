// Small pieces of kelvotool's own file and process handling, said once.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/ConversionState.h"

class CReadDump;

// Checks that input begins as a system dump does, as a conversion of it
// would: a pipe's header is waited for (a stop the observer tells ends the
// wait), and the bytes read are kept for the conversion (*checkedInput, may
// be null). processWide: the check sets the process-wide return code, as the
// process's conversion does; otherwise it is quiet. False with what failed in
// *failed (its return code and subject).
bool CheckDumpHeader(const char* input, CConversionObserver* observer, bool processWide, int* model,
                     std::unique_ptr<CReadDump>* checkedInput, ConversionOutcome* failed);

// Whether the input is read as a stream, in order and once: a pipe or a socket.
bool IsStreamInput(const char* path);

// Makes the directory with its parents, as mkdir -p does; *err: why not.
bool MakeDirectories(const std::string& path, int* err);
// Reads the descriptor to its end (or its first error) into *out, and closes it.
void ReadToEnd(int fd, std::string* out);
// What stands below base/relative but directories, by names relative to base,
// sorted within each directory; descend: the subdirectories' too (never
// through a link); regularOnly: regular files alone (no link, pipe or device).
std::vector<std::string> ListFiles(const std::string& base, const std::string& relative, bool descend,
                                   bool regularOnly);
// Waits for the child to end: its exit status, kExitSignalBase + the signal
// that ended it, or -1.
int WaitForChild(pid_t pid);
