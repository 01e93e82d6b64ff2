// The private temporary directories kelvotool makes for --explain and --compare.
#pragma once

#include <string>

// Makes "<$TMPDIR, or /tmp when it is not absolute>/<stem>.XXXXXX", readable by
// its owner only. Its name; empty with errno set on failure. *asked: the
// pattern asked for, for the message of a failure.
std::string MakeTemporaryDirectory(const char* stem, std::string* asked);
