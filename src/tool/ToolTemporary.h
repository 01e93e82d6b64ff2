// The private temporary directories kelvotool makes for --explain and --compare.
#pragma once

#include <string>

// Makes "<$TMPDIR, or /tmp when it is not absolute>/<stem>.XXXXXX", readable by
// its owner only. Its name; empty with errno set on failure. *asked: the
// pattern asked for, for the message of a failure.
std::string MakeTemporaryDirectory(const char* stem, std::string* asked);

// Removes a directory MakeTemporaryDirectory made, with what the run made
// in it (only its owner can make anything there). Never follows a link: each
// entry is removed relative to its opened directory, so a link is removed
// itself and a directory swapped in meanwhile is not entered. Uses only
// async-signal-safe calls, so that a stop signal that ends the tool at once
// may remove it too; a missing tree is nothing to do.
void RemoveTemporaryTree(const char* path);
