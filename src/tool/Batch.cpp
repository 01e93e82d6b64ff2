/*
 * Converts many dumps by running this same executable once for each, several at a time, and prints
 * a line or a JSON document as each one finishes. Exec reads the list, names the output
 * directories, picks this share's dumps and starts workers that take indexes from a counter under
 * a mutex. A worker hashes its dump and skips it if the record in the output directory matches;
 * otherwise it removes the record, runs the child and writes a new one. A stop signal keeps
 * workers from taking more dumps, and the gravest status becomes the exit status.
 */
#include "tool/Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/OptionManager.h"
#include "common/Sha256.h"
#include "dump/InflateAhead.h"
#include "tool/ExitStatus.h"
#include "tool/JsonRead.h"
#include "tool/JsonWriter.h"
#include "tool/ToolFiles.h"
#include "tool/ToolJson.h"
#include "tool/ToolOptions.h"
#include "tool/ToolReport.h"
#include "tool/ToolSignals.h"

extern char** environ;

namespace {

// ReadRecord rejects a record with another number, and its dump is then converted again, so this
// must change whenever the meaning of a record does.
constexpr int kRecordSchema = 1;
// The messages a conversion prints that are passed on (its summary names at
// most ten files of each kind, so this is plenty).
constexpr size_t kMostMessageBytes = 64 * 1024;
static_assert(CInflateAhead::kMaxThreads == 4, "the usage text and the man page say 4 decoding threads");

BatchFingerprint ReadFingerprint(const std::string& path) {
    BatchFingerprint print;
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; such a file is
    // turned away below.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        // Taken before close, which may change errno.
        print.problem = std::strerror(errno);
        if (fd >= 0) close(fd);
        return print;
    }
    // A pipe could be read once only, and the conversion must read it too.
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        print.problem = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return print;
    }
    CSha256 sha;
    // One MiB on the heap, since this runs on worker threads with limited stacks.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[1 << 20]);
    for (;;) {
        const ssize_t n = read(fd, buffer.get(), 1 << 20);
        if (n == 0) break;
        // A read broken off by a signal is repeated, not taken as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            print.problem = std::strerror(errno);
            close(fd);
            return print;
        }
        sha.Update(buffer.get(), static_cast<size_t>(n));
        print.bytes += static_cast<uint64_t>(n);
    }
    close(fd);
    print.sha256 = sha.FinalHex();
    // Set only once the whole file has been read; on the earlier returns it stays false and
    // problem says why.
    print.known = true;
    return print;
}

// ---- the batch's dumps and their directories ----

std::string FileName(const std::string& path) {
    // Trailing slashes are left out of the name: "/a/b.dmp/" has 9 characters, end becomes 8, the
    // last slash before it is at 2, and the result is "b.dmp". The path "/" gives an empty name,
    // which BatchDirectoryNames replaces.
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const size_t slash = path.rfind('/', end - 1);
    return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1));
}

// The dump type options and --salvage as a conversion of the batch is given
// them: a recorded conversion counts only for the same ones.
std::vector<std::string> ConversionOptions(const CConversionOptions* options) {
    std::vector<std::string> names;
    const uint64_t flags = options->GetFlags() & CConversionOptions::FLAG_DUMP_TYPES;
    // With all types selected no type option is passed. Otherwise the names follow the order of
    // kDumpTypes, not that of the command line, so the same choice gives the same key in the
    // record.
    if (flags != CConversionOptions::FLAG_DUMP_TYPES)
        for (const DumpTypeRow& type : kDumpTypes)
            if ((flags & type.flag) != 0) names.push_back(type.option);
    if (options->GetSalvageMode()) names.push_back("--salvage");
    return names;
}

std::string Joined(const std::vector<std::string>& words, const char* between = " ") {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
    return text;
}

// ---- the record of a finished conversion ----

struct BatchRecord {
    BatchFingerprint input;
    // The options joined with spaces, compared as one string with m_optionsKey.
    std::string options;
    int exitStatus = -1;
    std::string document;  // the conversion's JSON document
};

std::string RecordPath(const std::string& directory) { return directory + "/" + kBatchRecordName; }

// A record's first line says what was converted how; its second is the
// conversion's document, given again when the dump is skipped.
bool ReadRecord(const std::string& directory, BatchRecord* record) {
    std::ifstream in(RecordPath(directory), std::ios::binary);
    std::string head;
    // A missing file or a missing second line means the dump counts as not converted. The document
    // is stored before the first line has been checked, so the record is usable only when true is
    // returned.
    if (!in || !std::getline(in, head) || !std::getline(in, record->document)) return false;
    JsonValue v;
    std::string error;
    if (!ParseJson(head, &v, &error) || v.type != JsonValue::Type::Object) return false;
    const JsonValue* schema = v.Find("schema");
    const JsonValue* bytes = v.Find("bytes");
    const JsonValue* sha = v.Find("sha256");
    const JsonValue* options = v.Find("options");
    const JsonValue* status = v.Find("exit_status");
    // A first line with another schema, a missing member or a member of the wrong type is treated
    // like no record at all: the dump is converted again.
    if (schema == nullptr || schema->number != kRecordSchema || bytes == nullptr ||
        bytes->type != JsonValue::Type::Integer || sha == nullptr || sha->type != JsonValue::Type::String ||
        options == nullptr || options->type != JsonValue::Type::String || status == nullptr ||
        status->type != JsonValue::Type::Integer)
        return false;
    record->input.known = true;
    record->input.bytes = static_cast<uint64_t>(bytes->number);
    record->input.sha256 = sha->text;
    record->options = options->text;
    record->exitStatus = static_cast<int>(status->number);
    return true;
}

// Written beside and renamed, so that a record is whole or not there.
bool WriteRecord(const std::string& directory, const BatchRecord& record) {
    CJsonWriter json;
    json.BeginObject();
    json.Member("schema", kRecordSchema);
    json.Member("bytes", record.input.bytes);
    json.Member("sha256", record.input.sha256);
    json.Member("options", record.options);
    json.Member("exit_status", record.exitStatus);
    json.EndObject();
    const std::string path = RecordPath(directory);
    // In the same directory, so the rename stays within one file system and replaces an older
    // record in one step.
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        // ReadRecord takes exactly one line for each part, so neither the header nor the document
        // may contain a line break.
        out << json.Text() << '\n' << record.document << '\n';
        // Closed before the test, because buffered data may be written only now and a full disk
        // would otherwise go unnoticed.
        out.close();
        if (!out) {
            std::remove(partial.c_str());
            return false;
        }
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

// ---- the stop signals ----

// Each conversion runs in a process group of its own, so a signal from the
// terminal reaches the batch alone, and the batch tells each running
// conversion once: it stops at its next boundary. A second signal is passed
// on as well (the conversions end at once), and ends the batch.
using Slot = StopChild;

// ---- one conversion ----

enum class Kind { Converted, Skipped, Refused, Interrupted };

// What became of one dump: Convert fills it in, Report prints it and keeps a copy for the closing
// summary.
struct Outcome {
    std::string input;
    std::string directory;
    BatchFingerprint print;
    // Converted also covers a conversion that ran and failed, or could not be started; status
    // tells these apart.
    Kind kind = Kind::Converted;
    int status = 0;
    std::string document;  // the conversion's, without the batch's part
    std::string error;     // from the document, or the refusal
    std::string messages;  // what the conversion printed on stderr
};

// An unnamed file for a conversion's messages, closed on exec.
int MessageFile() {
    const char* dir = std::getenv("TMPDIR");
    // A relative or unset TMPDIR is ignored in favour of /tmp.
    const std::string base = dir != nullptr && dir[0] == '/' ? dir : "/tmp";
    int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Not every file system supports O_TMPFILE. The fallback makes a named file and unlinks it at
    // once, so it too disappears when the last descriptor is closed.
    std::string pattern = base + "/kelvotool-batch.XXXXXX";
    fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

std::string ReadMessages(int fd) {
    std::string text;
    char buffer[8192];
    off_t at = 0;
    while (text.size() < kMostMessageBytes) {
        // The child wrote through the same open file, which left the shared offset at the end;
        // pread starts from its own position instead. A read error ends the text just like the end
        // of the file.
        const ssize_t n = pread(fd, buffer, sizeof(buffer), at);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    // Short reads can carry the last append past the limit, so the text is cut to it here.
    if (text.size() > kMostMessageBytes) text.resize(kMostMessageBytes);
    return text;
}

// The document of a conversion that printed none (a refusal, a crash). Made
// from the process-wide record of a conversion (empty here): one at a time.
std::mutex g_documentMutex;
std::string DocumentWithError(const std::string& input, const std::string& directory, const BatchFingerprint& print,
                              const std::string& error, int status) {
    ReportOutcome outcome;
    outcome.input = input;
    outcome.outputDirectory = directory;
    // Tells whether inputBytes means anything: a dump that could not be read has no known size.
    outcome.inputSized = print.known;
    outcome.inputBytes = print.bytes;
    outcome.error = error;
    outcome.exitStatus = status;
    std::lock_guard<std::mutex> hold(g_documentMutex);
    return ConversionJson(outcome, CToolReport::Summary());
}

// Runs kelvotool on one dump; its exit status (128 + the signal that ended
// it), the document on stdout, the messages on stderr. -1: it could not start.
int RunConversion(const std::vector<std::string>& args, Slot* slot, std::string* document, std::string* messages,
                  std::string* problem) {
    // The pointers borrow from args, which must stay unchanged until posix_spawn returns; the
    // closing null ends the list.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec matters because other workers start children at the same time: one that
    // inherited this write end would keep the pipe open, and ReadToEnd would wait for that child
    // too.
    if (pipe2(out, O_CLOEXEC) != 0) {
        *problem = std::strerror(errno);
        return -1;
    }
    const int err = MessageFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The duplicates made by dup2 stay open across exec, unlike their originals. Without a message
    // file the child writes to the batch's own stderr and messages stays empty.
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    // The child starts with no signal blocked, whatever mask the worker thread has, so that a stop
    // signal can reach it.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // Zero puts the child into a new group whose number is its own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    // Starts the running executable itself, whatever PATH or argv[0] say.
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's copy of the write end has to go, or the read below would never see the end of
    // the output.
    close(out[1]);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        close(out[0]);
        if (err >= 0) close(err);
        *problem = std::string("cannot start kelvotool: ") + std::strerror(spawned);
        return -1;
    }
    // Entered in the slot before the long read, so that a stop signal arriving meanwhile finds the
    // child.
    StartedStopChild(slot, pid);
    // The pipe is emptied before the wait: a child blocked on a full pipe would not exit. The
    // messages go to a file, so no second pipe has to be read alongside.
    ReadToEnd(out[0], document);
    const int status = WaitForChild(pid);
    // Reaped: its number may be another process's from now on.
    slot->pid.store(0);
    if (err >= 0) {
        *messages = ReadMessages(err);
        close(err);
    }
    *document = Chomped(*document);
    return status;
}

class CBatch {
public:
    // Keeps a pointer to tool, which must outlive the batch, but copies what it needs from
    // options.
    CBatch(const ToolOptions& tool, const CConversionOptions* options)
        : m_tool(&tool),
          m_json(tool.json),
          m_display(options->GetDisplayMessageMode()),
          m_out(options->GetOutputDirectory()),
          m_conversionOptions(ConversionOptions(options)),
          m_optionsKey(Joined(m_conversionOptions)) {}

    // A source that cannot be read or an output directory that cannot be made ends the batch with
    // the usage status before any conversion starts.
    int Exec() {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> all;
        std::string problem;
        const std::string& source = m_tool->batchSource;
        if (!ReadBatchSource(source, &all, &problem)) {
            std::fprintf(stderr, "%s: --batch %s: %s\n", kProgram, Shown(source).c_str(), problem.c_str());
            return kExitUsage;
        }
        int err = 0;
        if (!MakeDirectories(m_out, &err)) {
            std::fprintf(stderr, "%s: -d %s: %s\n", kProgram, Shown(m_out).c_str(), std::strerror(err));
            return kExitUsage;
        }
        // Named over the whole batch, so that every share names a dump alike.
        const std::vector<std::string> names = BatchDirectoryNames(all);
        const unsigned shares = m_tool->shareCount;
        // shareIndex counts from 1: share 2 of 3 over five dumps takes indexes 1 and 4. A count of
        // 0 means no sharing, and testing it first also avoids a division by zero.
        for (size_t i = 0; i < all.size(); ++i)
            if (shares == 0 || i % shares == m_tool->shareIndex - 1) {
                m_inputs.push_back(all[i]);
                m_directories.push_back(m_out + "/" + names[i]);
            }
        m_total = all.size();

        const unsigned jobs = m_tool->batchJobs != 0 ? m_tool->batchJobs : DefaultBatchJobs();
        // No more workers than dumps, but at least one: 8 jobs for 3 dumps start 3 workers, and
        // for an empty list a single worker that returns at once.
        const unsigned workers = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(m_inputs.size(), 1)));
        m_slots = std::unique_ptr<Slot[]>(new Slot[workers]);
        // The slots are registered before the handler is installed and the workers start, and are
        // withdrawn after the last join, while the array still exists.
        SetStopChildren(m_slots.get(), workers);
        InstallStopHandler(StopRules());
        // Sized before the threads start; later only bits are set, under the mutex, because
        // neighbouring bits of a vector<bool> share memory.
        m_started.assign(m_inputs.size(), false);
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < workers; ++w) threads.emplace_back([this, w] { Work(&m_slots[w]); });
        // After the joins no worker is left, so the summary reads the outcomes without the lock.
        for (std::thread& t : threads) t.join();
        SetStopChildren(nullptr, 0);

        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Summary(seconds, jobs);
        const int signal = StopSignal();
        // After a stop the signal decides the exit status, even if the dumps reported so far all
        // went well.
        if (signal != 0) {
            Interrupted(signal);
            return kExitSignalBase + signal;
        }
        return m_worst;
    }

private:
    // The lock is held to take an index and to report, not during the conversion, so dumps run
    // side by side while their output stays unmixed.
    void Work(Slot* slot) {
        for (;;) {
            size_t index;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                // The stop is tested between dumps only; a conversion already running is told
                // through its slot.
                if (m_next >= m_inputs.size() || StopSignal() != 0) return;
                index = m_next++;
                m_started[index] = true;
            }
            Outcome outcome = Convert(m_inputs[index], m_directories[index], slot);
            std::lock_guard<std::mutex> hold(m_mutex);
            Report(outcome);
        }
    }

    Outcome Convert(const std::string& input, const std::string& directory, Slot* slot) {
        Outcome o;
        o.input = input;
        o.directory = directory;
        o.print = Fingerprint(input);
        // An unreadable dump is refused before its directory is made or an earlier record touched.
        if (!o.print.known) {
            o.kind = Kind::Refused;
            o.status = kExitUsage;
            o.error = "-i " + Shown(input) + ": " + o.print.problem;
            o.document = DocumentWithError(input, directory, o.print, o.error, o.status);
            return o;
        }
        BatchRecord record;
        // Size, hash and options must all agree. The path is not compared, so a moved dump still
        // counts as converted if it is given the same directory.
        if (ReadRecord(directory, &record) && record.input.bytes == o.print.bytes &&
            record.input.sha256 == o.print.sha256 && record.options == m_optionsKey) {
            o.kind = Kind::Skipped;
            // The recorded status counts again: a dump that was incomplete last time is skipped,
            // yet the batch still ends with the incomplete status.
            o.status = record.exitStatus;
            o.document = record.document;
            o.error = ErrorOf(o.document);
            return o;
        }
        int err = 0;
        if (!MakeDirectories(directory, &err)) {
            o.kind = Kind::Refused;
            o.status = kExitUsage;
            o.error = "-d " + Shown(directory) + ": " + std::strerror(err);
            o.document = DocumentWithError(input, directory, o.print, o.error, o.status);
            return o;
        }
        // Gone until this conversion finishes: one stopped on the way is redone.
        unlink(RecordPath(directory).c_str());
        std::vector<std::string> args = {kProgram, "-i", input, "-d", directory, "-nodisp", "--json"};
        // The same list that m_optionsKey was made from, so the record describes what really ran.
        args.insert(args.end(), m_conversionOptions.begin(), m_conversionOptions.end());
        std::string problem;
        o.status = RunConversion(args, slot, &o.document, &o.messages, &problem);
        // Counted as failed; no record is written, so the next run tries again.
        if (o.status < 0) {
            o.status = kExitFailed;
            o.error = problem;
            o.document = DocumentWithError(input, directory, o.print, o.error, o.status);
            return o;
        }
        // Ended by a signal: this also returns before a record is written, so the dump is redone.
        if (o.status > kExitSignalBase) {
            o.kind = Kind::Interrupted;
            if (o.document.empty()) o.document = DocumentWithError(input, directory, o.print, "interrupted", o.status);
            return o;
        }
        // A refusal prints no document but for a directory in use by another
        // conversion, which may be done by the next run.
        const bool busy = o.status == kExitUsage && !o.document.empty();
        if (o.status == kExitUsage) o.kind = Kind::Refused;
        // busy has to be worked out before this point, because the empty document that marks a
        // plain refusal is replaced here.
        if (o.document.empty()) {
            o.error = FirstMessage(o.messages);
            if (o.error.empty())
                o.error = "its conversion printed no report (exit status " + std::to_string(o.status) + ")";
            o.document = DocumentWithError(input, directory, o.print, o.error, o.status);
        } else {
            o.error = ErrorOf(o.document);
        }
        JsonValue doc;
        std::string error;
        const bool parsed = ParseJson(o.document, &doc, &error);
        // The document's own size and hash are preferred, as they describe the bytes the
        // conversion read even if the file changed after the first hash. Otherwise the earlier
        // fingerprint is kept, without reading the dump a second time.
        o.print = Fingerprint(input, parsed ? &doc : nullptr, &o.print);
        // A final answer is recorded even if it is a failure or a refusal, so the same dump is not
        // tried again in vain. A busy directory or an unexpected status leaves no record.
        const bool finished = o.status == kExitOk || o.status == kExitIncomplete || o.status == kExitFailed ||
                              (o.status == kExitUsage && !busy);
        if (finished && parsed) {
            record.input = o.print;
            record.options = m_optionsKey;
            record.exitStatus = o.status;
            record.document = o.document;
            // A record that cannot be written costs only a repeated conversion later; the outcome
            // stays as it is.
            if (!WriteRecord(directory, record))
                std::fprintf(stderr, "%s: %s: cannot be written: %s (the dump is converted again next time)\n",
                             kProgram, Shown(RecordPath(directory)).c_str(), std::strerror(errno));
        }
        return o;
    }

    static std::string ErrorOf(const std::string& document) {
        JsonValue doc;
        std::string error;
        // Empty when the document cannot be parsed, and below also when its error is missing or
        // not a string.
        if (!ParseJson(document, &doc, &error)) return std::string();
        const JsonValue* e = doc.Find("error");
        return e != nullptr && e->type == JsonValue::Type::String ? e->text : std::string();
    }

    // What the document names as missing, as the summary of the conversion
    // names it: the first ten, and how many more.
    static std::vector<std::string> DamageLines(const std::string& document) {
        JsonValue doc;
        std::string error;
        std::vector<std::string> all;
        if (!ParseJson(document, &doc, &error)) return all;
        for (const char* list : {"files", "config"}) {
            const JsonValue* files = doc.Find(list);
            // The null test sits in the loop condition, so a document without this list simply
            // adds nothing.
            for (size_t i = 0; files != nullptr && i < files->items.size(); ++i) {
                const JsonValue* name = files->items[i].Find("name");
                const JsonValue* damage = files->items[i].Find("damage");
                if (name == nullptr || damage == nullptr || damage->items.empty()) continue;
                std::string line = name->text + ":";
                // A file "a" with damage "x" and "y" becomes "a: x; y".
                for (const JsonValue& d : damage->items) line += (line.back() == ':' ? " " : "; ") + d.text;
                all.push_back(line);
            }
        }
        const JsonValue* container = doc.Find("container");
        // Damage to the container belongs to no single file, so these lines carry no name.
        if (const JsonValue* damage = container != nullptr ? container->Find("damage") : nullptr)
            for (const JsonValue& d : damage->items) all.push_back(d.text);
        if (const JsonValue* failures = doc.Find("failures"))
            for (const JsonValue& f : failures->items) {
                const JsonValue* name = f.Find("name");
                const JsonValue* reason = f.Find("reason");
                if (name != nullptr && reason != nullptr)
                    all.push_back(name->text + ": could not be written: " + reason->text);
            }
        constexpr size_t kShown = 10;
        // Thirteen lines become the first ten and "... and 3 more".
        if (all.size() > kShown) {
            const size_t more = all.size() - kShown;
            all.resize(kShown);
            all.push_back("... and " + std::to_string(more) + " more");
        }
        return all;
    }

    // "kelvotool: -i x.dmp: reason" as "-i x.dmp: reason".
    static std::string FirstMessage(const std::string& messages) {
        // Without a line break find returns npos, and substr takes the whole text.
        std::string line = messages.substr(0, messages.find('\n'));
        const std::string prefix = std::string(kProgram) + ": ";
        if (line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
        return line;
    }

    // Orders the statuses by gravity, which their numbers do not: incomplete is exit 3 but ranks
    // below failed, exit 1, and refused, exit 2. A batch with one incomplete and one failed dump
    // therefore ends with 1. An unknown status ranks as failed.
    static int Rank(int status) {
        switch (status) {
            case kExitOk: return 0;
            case kExitIncomplete: return 1;
            case kExitFailed: return 2;
            case kExitUsage: return 3;
            default: return 2;
        }
    }

    std::string Line(const Outcome& o) const {
        const std::string input = Shown(o.input);
        const std::string dir = Shown(o.directory);
        const std::string status = " (exit " + std::to_string(o.status) + ")";
        switch (o.kind) {
            case Kind::Skipped: return input + ": skipped: " + dir + " holds its conversion already" + status;
            case Kind::Refused: return input + ": refused: " + o.error + status;
            case Kind::Interrupted: return input + ": interrupted; " + dir + " is incomplete" + status;
            // The remaining kind is told apart by its status below.
            case Kind::Converted: break;
        }
        if (o.status == kExitOk) return input + ": converted into " + dir + status;
        if (o.status == kExitIncomplete)
            return input + ": converted into " + dir + ", but not everything could be delivered" + status;
        return input + ": failed: " + (o.error.empty() ? std::string("the conversion failed") : o.error) + "; " + dir +
               " is incomplete" + status;
    }

    std::string JsonLine(const Outcome& o) const {
        CJsonWriter batch;
        batch.BeginObject();
        batch.Member("directory", o.directory);
        // Null when the dump could not be read, so that an unknown size is not mistaken for an
        // empty file.
        batch.MemberOrNull("input_bytes", o.print.known, o.print.bytes);
        batch.StringOrNull("input_sha256", o.print.known ? o.print.sha256 : std::string());
        batch.Member("skipped", o.kind == Kind::Skipped);
        batch.EndObject();
        std::string line = o.document;
        // The member goes in before the last brace: {"a":1} becomes {"a":1,"batch":{...}}. A
        // document without a brace is passed on unchanged.
        const size_t close = line.rfind('}');
        if (close == std::string::npos) return line;
        // In an empty object the last character before the closing brace, blanks aside, is the
        // opening one, and no comma may be written.
        const bool empty = line.find_last_not_of(" \n", close - 1) == line.find('{');
        line.insert(close, std::string(empty ? "" : ",") + "\"batch\":" + batch.Text());
        return line;
    }

    // Called with m_mutex held: one line, or document, as each finishes.
    void Report(const Outcome& o) {
        Outcome kept = o;
        // Only the stored copy loses its document, which saves memory in a large batch; o still
        // has it for the output below.
        if (o.kind != Kind::Interrupted) kept.document.clear();
        m_outcomes.push_back(std::move(kept));
        // An interrupted conversion does not affect the worst status, and of two statuses with
        // equal rank the first is kept.
        if (o.kind != Kind::Interrupted && Rank(o.status) > Rank(m_worst)) m_worst = o.status;
        // With JSON output stdout carries documents alone, so the details go to stderr.
        FILE* messagesTo = m_json ? stderr : stdout;
        if (m_json) {
            const std::string line = JsonLine(o) + "\n";
            std::fwrite(line.data(), 1, line.size(), stdout);
        } else if (m_display || (o.status != kExitOk && o.kind != Kind::Skipped)) {
            // With the display off only dumps that went wrong get a line; a skipped one stays
            // silent even if its recorded status was not a success.
            std::fprintf(stdout, "%s\n", Line(o).c_str());
        }
        // Below its line: what a damaged conversion lacks, what a failed or
        // stopped one said.
        std::vector<std::string> told;
        if (o.kind == Kind::Converted && o.status == kExitIncomplete) {
            told = DamageLines(o.document);
        } else if (o.kind == Kind::Interrupted || (o.kind == Kind::Converted && o.status != kExitOk)) {
            for (size_t at = 0; at < o.messages.size();) {
                // A last line without a line break ends at the size of the text; at then moves
                // past it and the loop stops.
                const size_t end = std::min(o.messages.find('\n', at), o.messages.size());
                const std::string line = o.messages.substr(at, end - at);
                // The error is on the dump's line already.
                if (!line.empty() && line != std::string(kProgram) + ": " + o.error) told.push_back(line);
                at = end + 1;
            }
        }
        // Text output has already named the dump on the line above, but stderr has not, so the
        // details need a heading there.
        if (!told.empty() && m_json) std::fprintf(stderr, "%s: %s:\n", kProgram, Shown(o.input).c_str());
        for (const std::string& line : told) std::fprintf(messagesTo, "    %s\n", line.c_str());
        // Flushed after each dump, so that a reader of a pipe or file sees results as they come.
        std::fflush(stdout);
    }

    void Summary(double seconds, unsigned jobs) const {
        size_t converted = 0, incomplete = 0, failed = 0, refused = 0, skipped = 0, interrupted = 0;
        // The kind is tested before the status: a skipped dump recorded with exit 3 counts as
        // skipped, not as incomplete.
        for (const Outcome& o : m_outcomes) {
            if (o.kind == Kind::Skipped)
                ++skipped;
            else if (o.kind == Kind::Interrupted)
                ++interrupted;
            else if (o.status == kExitUsage)
                ++refused;
            else if (o.status == kExitOk)
                ++converted;
            else if (o.status == kExitIncomplete)
                ++incomplete;
            else
                ++failed;
        }
        std::string counts;
        auto add = [&counts](size_t n, const std::string& what) {
            // Zero counts are left out: three good dumps and one refusal give "3 converted, 1
            // refused (exit 2)".
            if (n != 0) counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
        };
        add(converted, "converted");
        add(incomplete, "converted with something missing (exit 3)");
        add(failed, "failed (exit 1)");
        add(refused, "refused (exit 2)");
        add(skipped, "skipped (converted already)");
        add(interrupted, "interrupted");
        if (counts.empty()) counts = "nothing to do";
        const unsigned shares = m_tool->shareCount;
        const std::string share = shares == 0 ? std::string()
                                              : " (share " + std::to_string(m_tool->shareIndex) + "/" +
                                                    std::to_string(shares) + " of " + std::to_string(m_total) + ")";
        char time[32];
        std::snprintf(time, sizeof(time), "%.1f s", seconds);
        // The first number is this share's dumps, including those a stop left unstarted, which the
        // counts do not cover. The jobs are the number asked for or the default, which may exceed
        // the workers started.
        std::fprintf(m_json ? stderr : stdout, "Batch: %zu dump%s%s into %s, %u at a time: %s; %s\n", m_inputs.size(),
                     m_inputs.size() == 1 ? "" : "s", share.c_str(), Shown(m_out).c_str(), jobs, counts.c_str(), time);
        std::fflush(stdout);
    }

    void Interrupted(int signal) const {
        std::vector<std::string> stopped, waiting;
        // Every dump taken by a worker has been reported by now, so these and the unstarted ones
        // below are all that a stop left open.
        for (const Outcome& o : m_outcomes)
            if (o.kind == Kind::Interrupted) stopped.push_back(Shown(o.input) + " (" + Shown(o.directory) + ")");
        for (size_t i = 0; i < m_inputs.size(); ++i)
            if (!m_started[i]) waiting.push_back(Shown(m_inputs[i]));
        std::fprintf(stderr, "%s: interrupted by %s; the batch stopped with %zu conversion%s incomplete", kProgram,
                     SignalName(signal), stopped.size(), stopped.size() == 1 ? "" : "s");
        if (!stopped.empty()) std::fprintf(stderr, ": %s", Joined(stopped, ", ").c_str());
        std::fprintf(stderr, "; %zu not started", waiting.size());
        constexpr size_t kNamed = 10;
        // Stopped conversions are all named, since there is at most one for each worker, but
        // waiting dumps can be many: of 12, ten are named, followed by " and 2 more".
        for (size_t i = 0; i < waiting.size() && i < kNamed; ++i)
            std::fprintf(stderr, "%s%s", i == 0 ? ": " : ", ", waiting[i].c_str());
        if (waiting.size() > kNamed) std::fprintf(stderr, " and %zu more", waiting.size() - kNamed);
        std::fprintf(stderr, "\n%s: the same batch run again converts only what did not finish\n", kProgram);
    }

    const ToolOptions* m_tool;
    const bool m_json;
    const bool m_display;
    const std::string m_out;
    const std::vector<std::string> m_conversionOptions;
    // Built from m_conversionOptions, so it must stay declared after it: members are initialized
    // in the order of their declaration.
    const std::string m_optionsKey;
    // Runs parallel to m_directories, index by index. Both are filled before the workers start and
    // only read afterwards, which is why they need no lock.
    std::vector<std::string> m_inputs;
    std::vector<std::string> m_directories;
    // The dumps of the whole batch, over all shares.
    size_t m_total = 0;
    // One for each worker, reused for its conversions one after another.
    std::unique_ptr<Slot[]> m_slots;

    std::mutex m_mutex;  // guards what follows
    size_t m_next = 0;
    std::vector<bool> m_started;
    std::vector<Outcome> m_outcomes;  // as reported (the documents left out, but an interrupted one's)
    // The worst by Rank, not the largest number.
    int m_worst = kExitOk;
};

}  // namespace

bool ReadBatchSource(const std::string& source, std::vector<std::string>* inputs, std::string* problem) {
    inputs->clear();
    struct stat st;
    // For "-" nothing is looked up and st stays unset, so the directory test below must check the
    // source first as well.
    if (source != "-" && stat(source.c_str(), &st) != 0) {
        *problem = std::strerror(errno);
        return false;
    }
    if (source != "-" && S_ISDIR(st.st_mode)) {
        DIR* dir = opendir(source.c_str());
        if (dir == nullptr) {
            *problem = std::strerror(errno);
            return false;
        }
        const std::string prefix = source.back() == '/' ? source : source + "/";
        while (const struct dirent* e = readdir(dir)) {
            // Leaves out "." and "..", and hidden files with them.
            if (e->d_name[0] == '.') continue;
            struct stat entry;
            // Links are followed, so a link to a regular file counts. Subdirectories are not
            // entered, and an entry that cannot be examined is passed over.
            if (fstatat(dirfd(dir), e->d_name, &entry, 0) == 0 && S_ISREG(entry.st_mode))
                inputs->push_back(prefix + e->d_name);
        }
        closedir(dir);
        // readdir gives no fixed order, but shares and directory names depend on positions in the
        // list, so separate runs must see the same one.
        std::sort(inputs->begin(), inputs->end());
        return true;
    }
    std::ifstream file;
    if (source != "-") {
        file.open(source, std::ios::binary);
        if (!file) {
            *problem = std::strerror(errno);
            return false;
        }
    }
    std::istream& in = source == "-" ? std::cin : file;
    for (std::string line; std::getline(in, line);) {
        // Lists with Windows line endings are accepted.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A path that itself begins with # can be written as ./#name.
        if (line.empty() || line[0] == '#') continue;
        inputs->push_back(line);
    }
    // The ordinary end of the list sets only the end and fail bits; bad means that reading itself
    // failed.
    if (in.bad()) {
        *problem = "cannot be read";
        return false;
    }
    return true;
}

// Gives the dumps distinct directory names made from their file names. The result depends on the
// order of the list, so the shares of one batch must be given the same list.
std::vector<std::string> BatchDirectoryNames(const std::vector<std::string>& inputs) {
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (const std::string& input : inputs) {
        std::string stem = FileName(input);
        const size_t dot = stem.rfind('.');
        // Only the last extension is removed, and a dot in front is kept: "a.b.dmp" gives "a.b"
        // and ".x" stays ".x".
        if (dot != std::string::npos && dot > 0) stem.erase(dot);
        if (stem.empty() || stem == "." || stem == ".." || stem == "/") stem = "dump";
        std::string name = stem;
        // a/x.dmp and b/x.dmp become "x" and "x-2"; if "x-2" is already taken, the count goes on
        // to "x-3".
        for (unsigned n = 2; taken.count(name) != 0; ++n) name = stem + "-" + std::to_string(n);
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

// Uses the cheapest source at hand: the document's container, then a fingerprint already known,
// and only then a full read of the file.
BatchFingerprint Fingerprint(const std::string& path, const JsonValue* document, const BatchFingerprint* known) {
    const JsonValue* container = document != nullptr ? document->Find("container") : nullptr;
    const JsonValue* bytes = container != nullptr ? container->Find("bytes") : nullptr;
    const JsonValue* sha = container != nullptr ? container->Find("sha256") : nullptr;
    // A SHA-256 in hex has 64 characters; a document with anything else is not relied on.
    if (bytes != nullptr && bytes->type == JsonValue::Type::Integer && sha != nullptr &&
        sha->type == JsonValue::Type::String && sha->text.size() == 64) {
        BatchFingerprint print;
        print.known = true;
        print.bytes = static_cast<uint64_t>(bytes->number);
        print.sha256 = sha->text;
        return print;
    }
    if (known != nullptr) return *known;
    return ReadFingerprint(path);
}

unsigned DefaultBatchJobs() {
    cpu_set_t set;
    // hardware_concurrency may return 0 when the number is unknown.
    unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    // The cores this process may run on can be fewer than the machine has, for instance under
    // taskset.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    // Leaves room for the decoding threads of each conversion: 16 cores give 4 jobs, and 3 cores
    // give 0, raised to 1.
    return std::max(cores / CInflateAhead::kMaxThreads, 1u);
}

int RunBatch(const ToolOptions& tool, const CConversionOptions& options) { return CBatch(tool, &options).Exec(); }
