/*
 * Packs files into a gzip-compressed tar through libarchive. CompressFiles splits the list and
 * hands it to Pack, which opens the archive, gathers the members into a sorted map, writes them in
 * that order and closes the archive. Opening comes before gathering because the archive's device
 * and inode are needed to keep it out of itself. The helpers report trouble by filling one shared
 * PackFailure and returning false; CompressFiles turns that into the error lines and the return
 * code.
 */
#include "extlib/ExtLib_tar.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/ConversionReport.h"
#include "common/TreeNames.h"
#include "common/common.h"

namespace {

// Every member gets the same time, owner and mode, so that an archive depends
// only on the names and contents of the files packed.
constexpr time_t kMemberTime = 0;
constexpr int kFileMode = 0644;
constexpr int kDirectoryMode = 0755;
// Upper bound of one read. Pack allocates a single buffer of this size and lends it to each file
// in turn.
constexpr size_t kCopyChunk = 1024 * 1024;

// What went wrong, for the error lines.
struct PackFailure {
    // The code selects the message and return code in CompressFiles, while ret is only the number
    // shown in the log.
    int code = RC_WRITE_FILE;
    int ret = -1;
    std::string file;
    std::string message;
};

void SetFailure(PackFailure* failure, int code, int ret, const std::string& file, const std::string& message) {
    failure->code = code;
    failure->ret = ret;
    failure->file = file;
    failure->message = message;
}

// The archiver's own reason: the system's text of its errno when it has one
// ("No space left on device" rather than "Write error").
std::string ArchiveReason(struct archive* a, const char* fallback = "") {
    const int err = archive_errno(a);
    // Only positive values are system error numbers. libarchive uses -1 for errors of its own, for
    // which strerror has no useful text, so its own string is taken then.
    if (err > 0) return std::strerror(err);
    return archive_error_string(a) != nullptr ? archive_error_string(a) : fallback;
}

// Owns one descriptor; a negative value means there is none. Copying is barred because two owners
// would close the same number twice.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return m_fd; }
    // Closes now, so that the result can be checked.
    int Close() {
        const int fd = m_fd;
        // Forgotten before closing, so that neither a second Close nor the destructor touches the
        // number again, even when close reports an error.
        m_fd = -1;
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int m_fd;
};

// archive_write_free first closes an archive that is still open, which may write to its
// descriptor. An ArchivePtr therefore has to go before that descriptor is closed.
struct ArchiveWriteFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveWriteFree>;

struct EntryFree {
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};
using EntryPtr = std::unique_ptr<struct archive_entry, EntryFree>;

struct Member {
    std::string path;  // where the file lies
    bool directory = false;
};
// Keyed by the member name; std::string orders byte-wise (as unsigned char).
using MemberList = std::map<std::string, Member>;

std::string Join(const std::string& directory, const std::string& name) { return directory + KELVO_SEP + name; }

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// Runs of spaces and a null list give no empty names: "a  b " yields "a" and "b". There is no
// quoting, so a name that contains a space is split in two.
std::vector<std::string> SplitList(const char* list) {
    std::vector<std::string> names;
    std::string current;
    for (const char* p = list != nullptr ? list : ""; *p != '\0'; ++p) {
        if (*p == ' ') {
            if (!current.empty()) names.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty()) names.push_back(current);
    return names;
}

// Gathers the members that the names of a file list stand for.
class MemberCollector {
public:
    MemberCollector(std::string base, const struct stat& archive, CExtLib_tar::MemberFilter filter,
                    PackFailure* failure)
        : m_base(std::move(base)), m_archive(archive), m_filter(filter), m_failure(failure) {}

    bool Add(const std::string& name) {
        const size_t before = m_members.size();
        const bool ok = HasWildcard(name) ? AddPattern(name) : AddLiteral(name);
        // Judged by the growth of the map, so the line also appears when the files of this name
        // were skipped or had been collected through an earlier name.
        if (ok && m_members.size() == before) com_OutputTrace("No file matches %s", name.c_str());
        return ok;
    }
    const MemberList& Members() const { return m_members; }

private:
    bool AddPattern(const std::string& name) {
        const size_t slash = name.rfind('/');
        const std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash);
        const std::string pattern = slash == std::string::npos ? name : name.substr(slash + 1);
        const std::string directoryPath = directory.empty() ? m_base : Join(m_base, directory);
        for (const FileNameList& found : com_SearchFile(directoryPath.c_str(), pattern.c_str())) {
            const std::string member = directory.empty() ? found.name : directory + "/" + found.name;
            const std::string path = Join(directoryPath, found.name);
            struct stat st;
            // Gone since the search: nothing to pack, as if it had never matched.
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            AddFile(member, path, st);
        }
        return true;
    }

    // A name that does not exist counts as success with nothing added. Trailing slashes are
    // dropped because AddTree appends its own: "log/" becomes "log" here and the member "log/"
    // there.
    bool AddLiteral(std::string name) {
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        const std::string path = Join(m_base, name);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return true;
        // The lstat above sees a link as a link, so only a real directory is walked. The stat
        // below follows links, which lets a link to a regular file in and drops one to a
        // directory.
        if (S_ISDIR(st.st_mode)) return AddTree(name, path);
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) AddFile(name, path, st);
        return true;
    }

    // A directory and everything below it. Symbolic links to directories are
    // not followed, so the walk stays inside the tree and cannot loop.
    bool AddTree(const std::string& name, const std::string& path) {
        // The slash marks a directory in tar and makes it sort before its contents, as "log/"
        // comes before "log/a". Having its own member also keeps an empty directory in the
        // archive. The filter is not asked about directories.
        m_members[name + "/"] = Member{path, true};
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr) {
            // Saved at once, since building the strings for SetFailure could change errno.
            const int err = errno;
            SetFailure(m_failure, RC_READ_FILE, -1, path, std::strerror(err));
            return false;
        }
        // The names are read completely and the directory is closed before descending, so the
        // recursion holds one directory open at a time however deep the tree is. Their order does
        // not matter, as the map sorts the members.
        std::vector<std::string> entries;
        while (struct dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.emplace_back(e->d_name);
        }
        closedir(dir);
        for (const std::string& entry : entries) {
            const std::string childName = name + "/" + entry;
            const std::string childPath = Join(path, entry);
            struct stat st;
            // An entry gone since the listing is left out quietly, whereas a subdirectory that
            // cannot be opened fails the whole packing.
            if (lstat(childPath.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (!AddTree(childName, childPath)) return false;
            } else if (stat(childPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                AddFile(childName, childPath, st);
            }
        }
        return true;
    }

    void AddFile(const std::string& name, const std::string& path, const struct stat& st) {
        // Device and inode together identify the archive even when it is reached by another path
        // or a hard link.
        if (st.st_dev == m_archive.st_dev && st.st_ino == m_archive.st_ino) {
            com_OutputTrace("Skip %s (the archive being written)", name.c_str());
            return;
        }
        if (m_filter != nullptr && !m_filter(name.c_str())) {
            com_OutputTrace("Skip %s (not written by this conversion)", name.c_str());
            return;
        }
        // A file reached through two names of the list is still packed once if its member name is
        // the same, because the second entry replaces the first.
        m_members[name] = Member{path, false};
    }

    std::string m_base;
    struct stat m_archive;
    CExtLib_tar::MemberFilter m_filter;
    PackFailure* m_failure;
    MemberList m_members;
};

void FillEntry(struct archive_entry* entry, const std::string& name, bool directory, la_int64_t size) {
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, directory ? kDirectoryMode : kFileMode);
    // A directory has no data part, so its size is 0 whatever was passed.
    archive_entry_set_size(entry, directory ? 0 : size);
    archive_entry_set_mtime(entry, kMemberTime, 0);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
}

bool WriteHeader(struct archive* a, struct archive_entry* entry, const std::string& archivePath, PackFailure* failure) {
    const int r = archive_write_header(a, entry);
    if (r == ARCHIVE_OK) return true;
    // With a warning the header has still been written, so the member can go on. Any other code,
    // ARCHIVE_RETRY included, ends the packing.
    if (r == ARCHIVE_WARN) {
        com_OutputTrace("!!! Warning !!! %s: %s", archive_entry_pathname(entry), archive_error_string(a));
        return true;
    }
    SetFailure(failure, RC_WRITE_FILE, r, archivePath, ArchiveReason(a));
    return false;
}

bool WriteFileMember(struct archive* a, const std::string& archivePath, const std::string& name, const Member& member,
                     std::vector<char>* buffer, PackFailure* failure) {
    // A conversion's own outputs are read through its held directories, and
    // only while each is still the file it created: one swapped for a link or
    // another file is left out with a warning, never read.
    uint64_t size = 0;
    int fd = -1;
    if (com_IsOutputRecordActive()) {
        const TreeFile file = com_OpenTreeOutput(name.c_str(), &size);
        // Counts as success so that the remaining members are still packed. No header has been
        // written for this one yet, so the archive is not disturbed.
        if (file.outcome == TreeFile::Outcome::NotTheOutput) return true;
        fd = file.fd;
    } else {
        // O_NONBLOCK keeps open from waiting if the path has become a FIFO since it was collected;
        // the S_ISREG check below then refuses it.
        fd = open(member.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    // Owned from here on, whichever way it was opened, so each return below closes it.
    UniqueFd in(fd);
    com_OutputTrace("Add %s", name.c_str());
    EntryPtr entry(archive_entry_new());
    if (!entry) {
        SetFailure(failure, RC_NO_MEMORY, -1, archivePath, "archive_entry_new");
        return false;
    }
    struct stat st;
    // Type and size are taken from the open descriptor, not from the collector's earlier stat, so
    // they describe the file that is really read.
    if (in.get() < 0 || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = in.get() < 0 ? errno : EINVAL;
        SetFailure(failure, RC_READ_FILE, -1, member.path, std::strerror(err));
        return false;
    }
    FillEntry(entry.get(), name, false, st.st_size);
    if (!WriteHeader(a, entry.get(), archivePath, failure)) return false;

    // The header already holds the size, so exactly that many bytes go in;
    // a file that shrinks meanwhile would leave a corrupt member.
    uint64_t remaining = static_cast<uint64_t>(st.st_size);
    while (remaining > 0) {
        // A file of 2.5 MiB takes reads of 1 MiB, 1 MiB and 512 KiB when each is filled. Bytes
        // appended after the fstat are never asked for, so a growing file still matches its
        // header.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, buffer->size()));
        const ssize_t got = read(in.get(), buffer->data(), want);
        // An interrupted read delivered nothing, so it is repeated with the same count.
        if (got < 0 && errno == EINTR) continue;
        // A result of 0 means the file ended before the size promised in the header.
        if (got <= 0) {
            SetFailure(failure, RC_READ_FILE, -1, member.path, got < 0 ? std::strerror(errno) : "file shrank");
            return false;
        }
        const la_ssize_t put = archive_write_data(a, buffer->data(), static_cast<size_t>(got));
        // A negative result is libarchive's code and is passed on as ret; a count smaller than the
        // one given is reported as -1.
        if (put != got) {
            SetFailure(failure, RC_WRITE_FILE, put < 0 ? static_cast<int>(put) : -1, archivePath,
                       ArchiveReason(a, "short write"));
            return false;
        }
        remaining -= static_cast<uint64_t>(got);
    }
    const int r = archive_write_finish_entry(a);
    // libarchive's codes fall with severity (ARCHIVE_WARN is -20, ARCHIVE_FAILED -25,
    // ARCHIVE_FATAL -30), so a warning passes and anything worse fails.
    if (r < ARCHIVE_WARN) {
        SetFailure(failure, RC_WRITE_FILE, r, archivePath, ArchiveReason(a));
        return false;
    }
    return true;
}

bool WriteMember(struct archive* a, const std::string& archivePath, const std::string& name, const Member& member,
                 std::vector<char>* buffer, PackFailure* failure) {
    // Only files need the buffer. A directory consists of its header alone, which the next header
    // or the closing of the archive completes.
    if (!member.directory) return WriteFileMember(a, archivePath, name, member, buffer, failure);
    com_OutputTrace("Add %s", name.c_str());
    EntryPtr entry(archive_entry_new());
    if (!entry) {
        SetFailure(failure, RC_NO_MEMORY, -1, archivePath, "archive_entry_new");
        return false;
    }
    FillEntry(entry.get(), name, true, 0);
    return WriteHeader(a, entry.get(), archivePath, failure);
}

// Returns an archive ready for its first header, or null with the failure filled in. The
// descriptor stays the caller's: libarchive does not close one passed to archive_write_open_fd.
ArchivePtr NewGzipTar(int fd, const std::string& archivePath, PackFailure* failure) {
    ArchivePtr a(archive_write_new());
    if (!a) {
        SetFailure(failure, RC_NO_MEMORY, -1, archivePath, "archive_write_new");
        return nullptr;
    }
    // pax_restricted is plain ustar unless a name or size does not fit.
    // The gzip header must not carry the time of packing.
    int r = archive_write_add_filter_gzip(a.get());
    // The filter must exist before its option can be set, and both must be in place before the
    // archive is opened. Each step runs only after an ARCHIVE_OK, so r keeps the first bad code.
    // The null value switches the timestamp off.
    if (r == ARCHIVE_OK) r = archive_write_set_filter_option(a.get(), "gzip", "timestamp", nullptr);
    if (r == ARCHIVE_OK) r = archive_write_set_format_pax_restricted(a.get());
    if (r == ARCHIVE_OK) r = archive_write_open_fd(a.get(), fd);
    if (r != ARCHIVE_OK) {
        SetFailure(failure, RC_WRITE_FILE, r, archivePath,
                   archive_error_string(a.get()) ? archive_error_string(a.get()) : "");
        return nullptr;
    }
    return a;
}

// An archive inside the output tree is opened like every output file there:
// never through a link. One named elsewhere by the caller goes where it
// points, but only to a regular file: a FIFO, device or directory is refused
// instead of waited on.
int OpenArchive(const std::string& archive, const std::string& archivePath, const std::string& base) {
    // The separator belongs to the prefix, so a sibling whose name merely starts like the tree
    // root does not count as inside. The test uses the name as the caller gave it, not the joined
    // path.
    const std::string tree = std::string(KELVO_TREE_ROOT) + KELVO_SEP;
    if (archive.compare(0, tree.size(), tree) == 0) return com_CreateOutputFile(base.c_str(), archive.c_str());
    return plat_OpenNamedOutput(archivePath.c_str(), true);
}

bool Pack(const std::string& archive, const std::string& archivePath, const std::string& base,
          const std::vector<std::string>& names, CExtLib_tar::MemberFilter filter, PackFailure* failure) {
    com_OutputTrace("Create %s", archivePath.c_str());
    UniqueFd out(OpenArchive(archive, archivePath, base));
    if (out.get() < 0) {
        SetFailure(failure, RC_WRITE_FILE, -1, archivePath,
                   errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return false;
    }
    // Identifies the archive for the collector, which may meet it inside a directory that the list
    // names.
    struct stat self;
    if (fstat(out.get(), &self) != 0) {
        SetFailure(failure, RC_WRITE_FILE, -1, archivePath, std::strerror(errno));
        return false;
    }

    bool ok = true;
    {
        // This block ends the life of the archive object before the descriptor is closed below,
        // because freeing an archive that is still open can write to it.
        MemberCollector collector(base, self, filter, failure);
        for (const std::string& name : names) {
            if (!(ok = collector.Add(name))) break;
        }
        // From here on a false ok skips the remaining steps, so the first failure recorded is the
        // one reported, and no archive is started after a failed collection.
        ArchivePtr a = ok ? NewGzipTar(out.get(), archivePath, failure) : nullptr;
        ok = ok && a != nullptr;
        std::vector<char> buffer(ok ? kCopyChunk : 0);
        if (ok) {
            for (const auto& [name, member] : collector.Members()) {
                // An interrupt ends the packing between members, as a failure would.
                if (com_IsStopRequested()) {
                    SetFailure(failure, RC_WRITE_FILE, -1, archivePath, "interrupted");
                    ok = false;
                    break;
                }
                if (!(ok = WriteMember(a.get(), archivePath, name, member, &buffer, failure))) break;
            }
        }
        if (ok) {
            // Closed explicitly because the end of the tar and the last compressed data are
            // written only now, and the deleter would discard the result. Even a warning counts as
            // a failure here.
            const int r = archive_write_close(a.get());
            if (r != ARCHIVE_OK) {
                ok = false;
                SetFailure(failure, RC_WRITE_FILE, r, archivePath, ArchiveReason(a.get()));
            }
        }
    }
    // Some file systems report a failed write only on close, so success is not certain before
    // this.
    if (ok && out.Close() != 0) {
        ok = false;
        SetFailure(failure, RC_WRITE_FILE, -1, archivePath, std::strerror(errno));
    }
    if (!ok) {
        // Closes the descriptor if a step before the close failed; after a failed Close it does
        // nothing, since the number is already forgotten.
        out.Close();
        // Only the file made here is removed, never through a link.
        if (!com_RemoveTreeOutput(archive.c_str())) unlink(archivePath.c_str());
        return false;
    }
    com_OutputTrace("Close %s", archivePath.c_str());
    return true;
}

}  // namespace

std::unique_ptr<CExtLib_tar> CExtLib_tar::Create() { return std::unique_ptr<CExtLib_tar>(new CExtLib_tar()); }

CExtLib_tar::~CExtLib_tar() = default;

void CExtLib_tar::UseLibrary(const char*) {}

bool CExtLib_tar::LibraryLoad() { return true; }

void CExtLib_tar::LibraryFree() {}

bool CExtLib_tar::IsLibraryLoad() const { return true; }

const char* CExtLib_tar::GetVersion() const { return archive_version_string(); }

bool CExtLib_tar::CompressFiles(const char* archive, const char* fileList, const char* baseDirectory,
                                MemberFilter filter) {
    // Null arguments become empty strings. With the base "/work", the archive "out/a.tgz" becomes
    // "/work/out/a.tgz", while an absolute name is kept as it is.
    const std::string base = baseDirectory != nullptr ? baseDirectory : "";
    std::string archivePath = archive != nullptr ? archive : "";
    if (!archivePath.empty() && archivePath[0] != '/') archivePath = Join(base, archivePath);

    // Logged as the equivalent tar command line.
    com_OutputTrace("libarchive API Start. Option=-c -z -f \"%s\" -C \"%s\" %s", archivePath.c_str(), base.c_str(),
                    fileList != nullptr ? fileList : "");
    PackFailure failure;
    // Both forms of the archive name are passed: the one given decides whether it lies in the
    // output tree, the joined one is used for opening elsewhere and for messages.
    const bool ok = Pack(archive != nullptr ? archive : "", archivePath, base, SplitList(fileList), filter, &failure);
    // The 0 is written out because failure.ret starts at -1 and stays so when nothing fails.
    com_OutputTrace("libarchive API End. ret=%d", ok ? 0 : failure.ret);
    if (ok) return true;

    com_DisplayFailure("!!! compress Error !!! ret=%d(msg=%s)\n", failure.ret, failure.message.c_str());
    com_OutputTrace("!!! compress Error !!! ret=%d(msg=%s)", failure.ret, failure.message.c_str());
    // Both pointers refer to strings inside failure, which is not changed again before the return.
    const char* const file = failure.file.c_str();
    const char* const message = failure.message.c_str();
    // The helpers set one of three codes. The write failure is the default branch, matching the
    // initial value in PackFailure.
    switch (failure.code) {
        case RC_READ_FILE:
            com_Fail(Failure(RC_READ_FILE).At(file, message), "!!! Error !!! Failed to read the file.(file=%s,msg=%s)",
                     file, message);
            break;
        case RC_NO_MEMORY:
            com_Fail(Failure(RC_NO_MEMORY).At(file, message), "!!! Error !!! Insufficient memory.(file=%s,msg=%s)",
                     file, message);
            break;
        default:
            com_Fail(Failure(RC_WRITE_FILE).At(file, message),
                     "!!! Error !!! Failed to write the file.(file=%s,msg=%s)", file, message);
            break;
    }
    return false;
}
