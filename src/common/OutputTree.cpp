/*
 * Keeps the running conversion's output directories open and carries out creating, reading back,
 * listing, removing and renaming below them relative to those handles. com_BeginOutputTree
 * activates the tree, com_OpenOutputTree then fills the map of held directories, and
 * com_EndOutputTree closes them. A name is split into a held directory and a leaf, and the
 * identity recorded at creation decides later whether a file may be read back or removed. The
 * tree's lock guards the state these calls share, while com_OutputTreeHolds works from a path
 * alone and touches none of it.
 */
#include "common/OutputTree.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "common/ConversionState.h"
#include "common/TreeNames.h"
#include "common/common.h"

using Tree = CConversionState::TreePart;

// Clearing the map along with closing makes a second call harmless: no descriptor is closed twice.
void Tree::Close() {
    for (auto& d : directories) plat_CloseDirectory(d.second);
    directories.clear();
}

// Splits at the last separator, so "dkc200/dump/a.txt" looks up "dkc200/dump" and leaves "a.txt"
// in *leaf. A name without a separator gives -1, as does a directory that is not held; *leaf is
// then untouched. Takes no lock itself: the callers here already hold it.
int Tree::DirectoryOf(const std::string& name, std::string* leaf) const {
    if (!active) return -1;
    const size_t sep = name.rfind(KELVO_SEP[0]);
    if (sep == std::string::npos) return -1;
    auto it = directories.find(name.substr(0, sep));
    if (it == directories.end()) return -1;
    *leaf = name.substr(sep + 1);
    return it->second;
}

namespace {
// The tree of the conversion this thread works for; outside any, one never
// held (no name lies in it).
Tree& TheTree() {
    static Tree none;
    CConversionState* state = CConversionState::Current();
    return state != nullptr ? state->tree : none;
}

// The result is false in both cases, so a caller can return it directly. When something else
// occupies the name, e was never set, hence the fixed EEXIST.
bool FailDirectory(const std::string& path, bool notDirectory, const PlatformError& e) {
    if (notDirectory) {
        com_Fail(Failure(RC_MAKE_DIRECTORY).Quiet().At(path.c_str(), EEXIST),
                 "!!! Error !!! Failed to make the directory.(Non-directory exists)");
    } else {
        com_Fail(Failure(RC_MAKE_DIRECTORY).Quiet().At(path.c_str(), e.err),
                 "!!! Error !!! Failed to make the directory.(dir=%s,%s)", path.c_str(), plat_ErrorFields(e).c_str());
    }
    return false;
}
}  // namespace

void com_BeginOutputTree(const char* outputDirectory) {
    // Without this check the static tree shared by threads outside any conversion would become
    // active.
    if (CConversionState::Current() == nullptr) return;
    Tree& t = TheTree();
    std::lock_guard<std::mutex> guard(t.lock);
    t.active = true;
    t.outputDirectory = outputDirectory != nullptr ? outputDirectory : "";
    // Identities of an earlier record must not vouch for files of this one.
    t.identities.clear();
    t.Close();
    t.hasInput = false;
}

void com_EndOutputTree() {
    Tree& t = TheTree();
    std::lock_guard<std::mutex> guard(t.lock);
    t.active = false;
    t.Close();
}

bool com_OpenOutputTree(bool withConfig) {
    Tree& t = TheTree();
    std::string outputDirectory;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        if (!t.active) return false;
        // Directories held by an earlier call are closed first; storing new descriptors over them
        // would leak the old ones.
        t.Close();
        outputDirectory = t.outputDirectory;
    }
    const std::string root = outputDirectory + KELVO_SEP KELVO_TREE_ROOT;
    const int base = plat_OpenDirectory(outputDirectory.c_str());
    // Reported as the first directory that cannot be made in it.
    if (base < 0) return FailDirectory(root, false, plat_LastError());
    struct Level {
        const char* name;    // relative to the output directory
        const char* leaf;    // in its parent
        const char* parent;  // relative name of the parent; null: the output directory
    };
    // Parents stand before their children, because each pass looks its parent up among the
    // directories already held. The config level stays last, so that the break below skips nothing
    // else.
    const Level levels[] = {
        {KELVO_TREE_ROOT, KELVO_TREE_ROOT, nullptr},
        {KELVO_TREE_DUMP, "dump", KELVO_TREE_ROOT},
        {KELVO_TREE_CONFIG, "config", KELVO_TREE_ROOT},
    };
    bool ok = true;
    for (const Level& level : levels) {
        if (!withConfig && std::strcmp(level.leaf, "config") == 0) break;
        int parent = base;
        {
            std::lock_guard<std::mutex> guard(t.lock);
            if (level.parent != nullptr) parent = t.directories[level.parent];
        }
        bool notDirectory = false;
        PlatformError e;
        const int held = plat_MakeDirectoryAt(parent, level.leaf, &notDirectory, &e);
        if (held < 0) {
            ok = FailDirectory(outputDirectory + KELVO_SEP + level.name, notDirectory, e);
            break;
        }
        std::lock_guard<std::mutex> guard(t.lock);
        t.directories[level.name] = held;
    }
    // Needed only to make the root level; the held directories have descriptors of their own.
    plat_CloseDirectory(base);
    return ok;
}

void com_NoteConversionInput(const PlatformFileId& id) {
    if (CConversionState::Current() == nullptr) return;
    Tree& t = TheTree();
    std::lock_guard<std::mutex> guard(t.lock);
    t.hasInput = true;
    t.input = id;
}

TreeFile com_CreateTreeOutput(const char* name) {
    Tree& t = TheTree();
    std::lock_guard<std::mutex> guard(t.lock);
    TreeFile file;
    std::string leaf;
    const int directory = t.DirectoryOf(name, &leaf);
    if (directory < 0) {
        file.outcome = TreeFile::Outcome::NotInTree;
        return file;
    }
    PlatformFileId id;
    file.fd = plat_CreateOutputAt(directory, leaf.c_str(), t.hasInput ? &t.input : nullptr, &id);
    if (file.fd < 0) {
        // The outcome stays Failed, its default, which tells this apart from a name outside the
        // tree.
        file.err = errno;
        return file;
    }
    file.outcome = TreeFile::Outcome::Opened;
    // Creating a name again replaces its identity, since the file may have been removed and made
    // anew.
    t.identities[name] = id;
    return file;
}

TreeFile com_OpenTreeOutput(const char* name, uint64_t* size) {
    Tree& t = TheTree();
    std::unique_lock<std::mutex> guard(t.lock);
    TreeFile file;
    std::string leaf;
    const int directory = t.DirectoryOf(name, &leaf);
    auto recorded = t.identities.find(name);
    if (directory >= 0 && recorded != t.identities.end()) {
        PlatformFileId id;
        const int fd = plat_OpenReadAt(directory, leaf.c_str(), &id, size);
        // EINVAL (a special file) and ELOOP (a link) mean that something else took the name, so
        // they go on to the warning. Other errors, such as ENOENT, are reported as plain failures.
        if (fd < 0 && errno != EINVAL && errno != ELOOP) {
            file.err = errno;
            return file;
        }
        if (fd >= 0 && id == recorded->second) {
            file.outcome = TreeFile::Outcome::Opened;
            file.fd = fd;
            return file;
        }
        plat_Close(fd);
    }
    const std::string path = t.outputDirectory + KELVO_SEP + name;
    // The path was copied under the lock; the trace is then written without holding it.
    guard.unlock();
    com_OutputTrace("!!! Warning !!! The file is not the one this conversion wrote; it is not read.(file=%s)",
                    path.c_str());
    file.outcome = TreeFile::Outcome::NotTheOutput;
    return file;
}

int com_CreateOutputFile(const char* directory, const char* relativePath) {
    if (directory != nullptr && relativePath != nullptr) {
        const std::string joined = std::string(directory) + KELVO_SEP + relativePath;
        // Holds only when directory is the recorded output directory, spelled the same. With
        // output directory "out", "out" and "dkc200/a" match, but "out/dkc200" and "a" yield
        // "dkc200/a" and go by path.
        if (com_OutputRelativeName(joined.c_str()) == relativePath) {
            const TreeFile file = com_CreateTreeOutput(relativePath);
            // A failure inside the tree is final: retrying by path would bypass the check that
            // keeps the input from being truncated.
            if (file.outcome != TreeFile::Outcome::NotInTree) {
                errno = file.err;
                return file.fd;
            }
        }
    }
    return plat_CreateOutputFile(directory, relativePath);
}

std::string com_OutputRelativeName(const char* path) {
    Tree& t = TheTree();
    std::lock_guard<std::mutex> guard(t.lock);
    if (!t.active || path == nullptr) return std::string();
    // The comparison is textual, and the trailing separator keeps "out2/a" from matching "out".
    const std::string prefix = t.outputDirectory + KELVO_SEP;
    if (std::strncmp(path, prefix.c_str(), prefix.size()) != 0) return std::string();
    return path + prefix.size();
}

bool com_ListTreeDirectory(const char* directory, const char* pattern, std::vector<std::string>* names) {
    Tree& t = TheTree();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.directories.find(directory);
    return t.active && it != t.directories.end() && plat_ListDirectoryAt(it->second, pattern, names);
}

bool com_RemoveTreeOutput(const char* name) {
    Tree& t = TheTree();
    std::lock_guard<std::mutex> guard(t.lock);
    std::string leaf;
    const int directory = t.DirectoryOf(name, &leaf);
    if (directory < 0) return false;
    auto recorded = t.identities.find(name);
    // True only means that the name lies in a held directory; a file with no recorded identity is
    // left alone.
    if (recorded != t.identities.end()) plat_RemoveAt(directory, leaf.c_str(), recorded->second);
    return true;
}

bool com_RenameTreeOutput(const char* directory, const char* from, const char* to, PlatformError* error) {
    Tree& t = TheTree();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.directories.find(directory);
    if (!t.active || it == t.directories.end()) {
        *error = plat_Error(ENOENT);
        return false;
    }
    if (!plat_RenameAt(it->second, from, to, error)) return false;
    const std::string fromName = std::string(directory) + KELVO_SEP + from;
    const std::string toName = std::string(directory) + KELVO_SEP + to;
    auto id = t.identities.find(fromName);
    // The replaced file's identity goes even when the source has none recorded, or the old record
    // would remain under a name that now holds another file.
    t.identities.erase(toName);
    if (id != t.identities.end()) {
        const PlatformFileId moved = id->second;
        t.identities.erase(id);
        t.identities[toName] = moved;
    }
    return true;
}

bool com_OutputTreeHolds(const char* outputDirectory, const PlatformFileId& id) {
    const int base = plat_OpenDirectory(outputDirectory);
    if (base < 0) return false;
    bool found = false;
    const int root = plat_OpenDirectoryAt(base, KELVO_TREE_ROOT);
    if (root >= 0) {
        // The null entry stands for the root directory itself, whose descriptor is closed once
        // after the loop.
        const char* const subs[] = {nullptr, "dump", "config"};
        for (const char* sub : subs) {
            const int d = sub == nullptr ? root : plat_OpenDirectoryAt(root, sub);
            if (d < 0) continue;
            std::vector<PlatformFileId> ids;
            if (plat_ListIdentitiesAt(d, &ids))
                for (const PlatformFileId& held : ids) found = found || held == id;
            if (d != root) plat_CloseDirectory(d);
        }
        plat_CloseDirectory(root);
    }
    plat_CloseDirectory(base);
    return found;
}
