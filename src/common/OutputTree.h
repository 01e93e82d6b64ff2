// The output tree of the running conversion: while a conversion records,
// dkc200, dkc200/dump and dkc200/config below the output directory are held
// open (made when missing, never through a link) until the record ends, and
// every output file below them is created, opened for reading, listed and
// renamed relative to them, so that a link planted or a directory swapped in
// meanwhile leads nowhere. Each output records its identity (device and
// inode) when created; a file read back must still be that file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Platform.h"

// The tree is the running conversion's own (ConversionState.h); its life
// follows the output record (ConversionReport.h).
void com_BeginOutputTree(const char* outputDirectory);
void com_EndOutputTree();

// Makes and holds the directories; false (with the code and log line of a
// directory that could not be made) on failure.
bool com_OpenOutputTree(bool withConfig);
// The identity of the input the conversion reads: no output creation
// truncates that file.
void com_NoteConversionInput(const PlatformFileId& id);

// A file of the tree opened, or why not: the descriptor is never a number a
// sentinel could pass for.
struct TreeFile {
    enum class Outcome : uint8_t {
        Opened,        // fd is the caller's to close
        Failed,        // err says why
        NotInTree,     // no held directory holds that name
        NotTheOutput,  // not the file this conversion created (a warning names it)
    };
    Outcome outcome = Outcome::Failed;
    int fd = -1;
    int err = 0;

    bool IsOpen() const { return outcome == Outcome::Opened; }
};
// Creates an output file (named relative to the output directory) in its
// held directory, recording its identity.
TreeFile com_CreateTreeOutput(const char* name);
// Opens an output file of this conversion for reading, in its held directory,
// never through a link or from a special file. A file that is not the one the
// conversion created (another identity, or none recorded) is never read: one
// warning names it. *size: its size.
TreeFile com_OpenTreeOutput(const char* name, uint64_t* size);
// Opens directory/relativePath for writing, created or truncated, without
// following a symbolic link at or below directory (the directory itself may be
// one); inside the tree of the running conversion through its held
// directories. A name that exists as a symbolic link, or as a file with more
// than one link, is removed and the file made anew, so nothing outside is
// written. The descriptor is close-on-exec; -1 with errno set on failure.
int com_CreateOutputFile(const char* directory, const char* relativePath);
// The name of path relative to the output directory of the recording
// conversion; empty when none records or path lies elsewhere.
std::string com_OutputRelativeName(const char* path);
// Regular files (never links) of a held directory (dkc200/dump) matching the
// pattern; false when the directory is not held or cannot be listed.
bool com_ListTreeDirectory(const char* directory, const char* pattern, std::vector<std::string>* names);
// Removes an output file of the tree (named relative to the output
// directory) if it is still the file created; false when the name lies in no
// held directory (nothing is done then).
bool com_RemoveTreeOutput(const char* name);
// Renames within a held directory, replacing `to`; the file keeps its
// recorded identity under the new name. False with *error.
bool com_RenameTreeOutput(const char* directory, const char* from, const char* to, PlatformError* error);
// Whether a regular file right in dkc200, dkc200/dump or dkc200/config below
// outputDirectory has the identity id (links not followed).
bool com_OutputTreeHolds(const char* outputDirectory, const PlatformFileId& id);
