// Small pieces of kelvotool's own file and process handling, said once.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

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
