// What the library says about a run: the return code and its messages, the
// execution log, the console channel, the warnings and lost log lines it
// counts, and the failure a front end names. The ground of the ground: it
// calls nothing of the output tree or record above it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Return codes (texts in com_GetErrorMessage).
enum KelvoReturnCode : int {
    RC_NORMAL_END = 0,
    RC_ZLIB_LOAD = 1,
    RC_ZLIB_LOAD2 = 2,
    RC_ZLIB_ZLIBVERSION = 3,
    RC_ZLIB_INFLATEINIT2 = 4,
    RC_ZLIB_INFLATE = 5,
    RC_ZLIB_INFLATEEND = 6,
    RC_TAR_LOAD = 7,
    RC_TAR_LOAD2 = 8,
    RC_TAR_FUNC = 9,
    RC_MAKE_DIRECTORY = 10,
    RC_FILE_SIZE = 11,
    RC_ILLEGAL_OPTION = 12,
    RC_ESSENTIAL_OPTION = 13,
    RC_NOT_SYSTEM_DUMP = 14,
    RC_ILLEGAL_DATA_HEADER = 15,
    RC_OPEN_FILE = 16,
    RC_READ_FILE = 17,
    RC_CREATE_FILE = 18,
    RC_WRITE_FILE = 19,
    RC_NO_MEMORY = 20,
    RC_NO_DATA = 21,
    RC_SEEK_FILE = 22,
};

// ---- return code and messages --------------------------------------------
// Process-wide, and kept by the running conversion too: inside one, the code
// read is its own; a quiet conversion never touches the process-wide one.
void com_SetReturnCode(int code);
int com_GetRetrunCode();
const char* com_GetErrorMessage(unsigned long code);

// ---- execution log ----------------------------------------------------------
// Process-wide settings; a quiet conversion neither changes them nor writes a line.
void com_SetOutputTraceMode(bool on);
bool com_GetOutputTraceMode();
void com_SetOutputTraceFileName(const char* name);
const char* com_GetOutputTraceFileName();
void com_OutputTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void com_OutputTraceNoTime(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log's time stamp, "YYYY/MM/DD hh:mm:ss.mmm "; buffer of at least 25 characters.
char* com_GetDateString(char* buffer);
// Test hook: the process-wide "next write truncates" flag.
void com_ResetTraceFirstWrite();

// ---- console message channel --------------------------------------------------
// The library itself never prints: messages go to a sink that a front end may
// install (kelvotool points it at stderr). Without a sink they are dropped.
// Inside a conversion its own console lines (ConversionSettings) take them
// instead; a quiet conversion shows nothing.
// A failure's own messages (the message of its code, a library's error line)
// come as Failure, so a front end that names failures itself can leave them out.
enum class ConsoleLine { Progress, Failure };
using ConsoleSink = void (*)(ConsoleLine kind, const char* message);
void com_SetConsoleSink(ConsoleSink sink);
// Kept as the options give it (by the running conversion, inside one); the sink decides what is shown.
void com_SetDisplayMessageMode(bool on);
void com_DisplayMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A failure's console line that is not the message of a code (a library's error).
void com_DisplayFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- warnings and lost log lines of the running conversion -----------------------
// The running conversion (ConversionState.h) counts the warning lines of the
// execution log since it began (whether or not the log is written) and keeps
// the first kKeptWarnings of them, without their "!!! Warning !!! " prefix;
// and it counts the log lines that could not be written. Its outcome has them.
constexpr size_t kKeptWarnings = 10;

// ---- failures ---------------------------------------------------------------------
// How the console hears of a failure.
enum class FailConsole {
    Message,       // the code's message
    MessageErrno,  // "%s(errno=%d,msg=%s)\n": the code's message, err and its text
    None,          // the common utilities store their code without a message
};

// One failure, said where it happens: its code, how the console hears of it,
// and what it was working on (a path, and the system error or a reason of its
// own), so that nobody reads its kind back out of a text.
class Failure {
public:
    explicit Failure(int code) : m_code(code) {}
    // No console message (the common utilities store their code quietly).
    Failure& Quiet() {
        m_console = FailConsole::None;
        return *this;
    }
    // The console message carries the system error and its text.
    Failure& ShowErrno(int err) {
        m_console = FailConsole::MessageErrno;
        m_err = err;
        return *this;
    }
    // What failed: the file or directory, and the system error that stopped it.
    Failure& At(const char* path, int err) {
        m_path = path != nullptr ? path : "";
        m_hasPath = true;
        m_err = err;
        return *this;
    }
    // What failed, with a reason of its own (what was wrong with the file).
    Failure& At(const char* path, const char* reason) {
        m_path = path != nullptr ? path : "";
        m_hasPath = true;
        m_reason = reason;
        return *this;
    }

    int Code() const { return m_code; }
    FailConsole Console() const { return m_console; }
    int Err() const { return m_err; }
    bool HasPath() const { return m_hasPath; }
    const char* Path() const { return m_path; }
    const char* Reason() const { return m_reason; }

private:
    int m_code;
    FailConsole m_console = FailConsole::Message;
    int m_err = 0;
    bool m_hasPath = false;
    const char* m_path = "";
    const char* m_reason = nullptr;
};

// Reports a failure on every channel: the console message, the return code,
// the error line of the log (none when logFormat is null) and, when it names
// a path, the subject a front end shows.
void com_Fail(const Failure& failure, const char* logFormat, ...) __attribute__((format(printf, 2, 3)));

// What the last failure that named a path was working on, for a front end's
// error line. Kept by the running conversion (its outcome has it); outside
// any it is nobody's.
struct FailureSubject {
    int code = 0;
    std::string path;
    int err = 0;         // the system error, 0 when the reason is the step's own
    std::string reason;  // the system's text of err, or the step's own reason
};
// The running conversion's last failure is forgotten (what it was is no failure after all).
void com_ClearLastFailure();

// A conversion begins: its warnings, lost lines and last failure start over.
void com_BeginDiagnostics();
