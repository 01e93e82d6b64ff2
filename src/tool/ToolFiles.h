// Small pieces of kelvotool's own file and process handling, said once.
#pragma once

#include <sys/types.h>

#include <string>

// Makes the directory with its parents, as mkdir -p does; *err: why not.
bool MakeDirectories(const std::string& path, int* err);
// Reads the descriptor to its end (or its first error) into *out, and closes it.
void ReadToEnd(int fd, std::string* out);
// Waits for the child to end: its wait status.
int WaitForChild(pid_t pid);
