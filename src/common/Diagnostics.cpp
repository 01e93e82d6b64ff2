#include "common/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/ConversionState.h"
#include "common/Platform.h"

namespace {

// Process-wide reporting state; API calls never overlap. What one conversion
// counts and meets is its own (CConversionState): outside any, a warning, a
// lost line or a failure's subject is nobody's to report.
int g_returnCode = 0;
bool g_traceMode = false;
std::string g_traceFileName;
bool g_traceFirstWrite = true;
// The display mode as the options store it (they are made on any thread; a
// front end decides what it shows through its console lines). The sink takes
// the console lines of calls outside any conversion (the options' checks).
std::atomic<bool> g_displayMode{true};
ConsoleSink g_consoleSink = nullptr;
constexpr char kWarningPrefix[] = "!!! Warning !!! ";

// The diagnostics of the conversion this thread works for, or null.
CConversionState::DiagnosticsPart* Running() {
    CConversionState* state = CConversionState::Current();
    return state != nullptr ? &state->diagnostics : nullptr;
}

// A quiet conversion leaves the process-wide channels alone.
bool Quiet() {
    const CConversionState* state = CConversionState::Current();
    return state != nullptr && !state->IsProcessWide();
}

constexpr const char* kMessages[] = {
    "Normal End.\n",
    kPlatformZlibLoadMessage,
    kPlatformZlibLoadMessage,
    "zlib1.dll:: Failed in the function pointer acquisition of zlibVersion().\n",
    "zlib1.dll:: Failed in the function pointer acquisition of inflateInit2_().\n",
    "zlib1.dll:: Failed in the function pointer acquisition of inflate().\n",
    "zlib1.dll:: Failed in the function pointer acquisition of inflateEnd().\n",
    "Failed to load tar32.dll.\n",
    "Failed to load tar32.dll.\n",
    "tar32.dll:: Failed in the function pointer acquisition of Tar().\n",
    "Failed to make the directory.\n",
    "Failed in the acquisition of the file size.\n",
    "Illegal option set.\n",
    "Essential option not enough.\n",
    "The specified file is not system dump file.\n",
    "The data header is invalid.\n",
    "Failed to open the file.\n",
    "Failed to read the file.\n",
    "Failed to create the file.\n",
    "Failed to write the file.\n",
    "Insufficient memory.\n",
    "The specified file does not have effective data.\n",
    "Failed to seek the file.\n",
};
static_assert(sizeof(kMessages) / sizeof(kMessages[0]) == RC_SEEK_FILE + 1, "a message for every return code");

void NoteTraceLineLost() {
    if (CConversionState::DiagnosticsPart* d = Running()) ++d->lostTraceLines;
}

void NoteWarning(const char* text) {
    CConversionState::DiagnosticsPart* d = Running();
    if (d == nullptr) return;
    ++d->warnings;
    std::lock_guard<std::mutex> guard(d->lock);
    if (d->keptWarnings.size() < kKeptWarnings) d->keptWarnings.emplace_back(text);
}

// A quiet conversion never even reads the process-wide settings: the
// process's conversion may be setting them meanwhile.
bool TraceOn() { return !Quiet() && g_traceMode; }

void WriteTraceLine(const char* stamp, const char* message) {
    const bool truncate = g_traceFirstWrite;
    g_traceFirstWrite = false;
    // Never waits on a FIFO or device at the log's name. A line that cannot be
    // written is lost on purpose: logging never fails a conversion. It is
    // counted, so that a front end can say the log is short.
    const int fd = plat_OpenNamedOutput(g_traceFileName.c_str(), truncate);
    if (fd < 0) {
        NoteTraceLineLost();
        return;
    }
    FILE* fp = fdopen(fd, "ab");
    if (fp == nullptr) {
        plat_Close(fd);
        NoteTraceLineLost();
        return;
    }
    const int written =
        stamp != nullptr ? std::fprintf(fp, "%s - %s\n", stamp, message) : std::fprintf(fp, "%s\n", message);
    if (std::fclose(fp) != 0 || written < 0) NoteTraceLineLost();
}

// One formatted message of the reporting channels; longer ones are cut.
struct Message {
    char text[2048];
};

void Format(Message* m, const char* format, va_list ap) { std::vsnprintf(m->text, sizeof(m->text), format, ap); }

// One log line of formatted text, with the time stamp or without.
void TraceText(bool stamped, const char* text) {
    if (!TraceOn()) return;
    char stamp[64];
    if (stamped) com_GetDateString(stamp);
    WriteTraceLine(stamped ? stamp : nullptr, text);
}

void ToConsole(ConsoleLine kind, const char* format, va_list ap) {
    if (const CConversionState* state = CConversionState::Current()) {
        const ConsoleLines& lines = state->Settings().console;
        if (!lines) return;
        Message m;
        Format(&m, format, ap);
        lines(kind, m.text);
        return;
    }
    if (g_consoleSink == nullptr) return;
    Message m;
    Format(&m, format, ap);
    g_consoleSink(kind, m.text);
}

}  // namespace

void com_SetReturnCode(int code) {
    if (CConversionState::DiagnosticsPart* d = Running()) d->returnCode = code;
    if (!Quiet()) g_returnCode = code;
}

int com_GetRetrunCode() {
    if (const CConversionState::DiagnosticsPart* d = Running()) return d->returnCode.load();
    return g_returnCode;
}

const char* com_GetErrorMessage(unsigned long code) {
    if (code >= sizeof(kMessages) / sizeof(kMessages[0])) return "unkown message.\n";
    return kMessages[code];
}

void com_SetOutputTraceMode(bool on) {
    if (!Quiet()) g_traceMode = on;
}
bool com_GetOutputTraceMode() { return TraceOn(); }

void com_SetOutputTraceFileName(const char* name) {
    if (!Quiet()) g_traceFileName = name != nullptr ? name : "";
}

const char* com_GetOutputTraceFileName() { return Quiet() ? "" : g_traceFileName.c_str(); }

void com_ResetTraceFirstWrite() { g_traceFirstWrite = true; }

void com_OutputTrace(const char* format, ...) {
    // Warnings are kept for the front end's summary even without a log.
    const bool warning = std::strncmp(format, kWarningPrefix, sizeof(kWarningPrefix) - 1) == 0;
    if (!TraceOn() && !warning) return;
    Message m;
    va_list ap;
    va_start(ap, format);
    Format(&m, format, ap);
    va_end(ap);
    if (warning) NoteWarning(m.text + sizeof(kWarningPrefix) - 1);
    TraceText(true, m.text);
}

void com_OutputTraceNoTime(const char* format, ...) {
    if (!TraceOn()) return;
    Message m;
    va_list ap;
    va_start(ap, format);
    Format(&m, format, ap);
    va_end(ap);
    TraceText(false, m.text);
}

void com_SetConsoleSink(ConsoleSink sink) { g_consoleSink = sink; }
void com_SetDisplayMessageMode(bool on) {
    if (!Quiet()) g_displayMode = on;
}

void com_DisplayMessage(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ToConsole(ConsoleLine::Progress, format, ap);
    va_end(ap);
}

void com_DisplayFailure(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ToConsole(ConsoleLine::Failure, format, ap);
    va_end(ap);
}

char* com_GetDateString(char* buffer) {
    const PlatformLocalTime lt = plat_LocalTime();
    char text[64];
    std::snprintf(text, sizeof(text), "%4d/%02d/%02d %02d:%02d:%02d.%03d ", lt.year, lt.month, lt.day, lt.hour,
                  lt.minute, lt.second, lt.millisecond);
    std::memcpy(buffer, text, 24);
    buffer[24] = '\0';
    return buffer;
}

void com_Fail(const Failure& failure, const char* logFormat, ...) {
    const int code = failure.Code();
    const char* message = com_GetErrorMessage(static_cast<unsigned long>(code));
    if (failure.Console() == FailConsole::Message) com_DisplayFailure("%s", message);
    if (failure.Console() == FailConsole::MessageErrno)
        com_DisplayFailure("%s(errno=%d,msg=%s)\n", message, failure.Err(), std::strerror(failure.Err()));
    com_SetReturnCode(code);
    CConversionState::DiagnosticsPart* d = Running();
    if (failure.HasPath() && d != nullptr) {
        std::lock_guard<std::mutex> guard(d->lock);
        d->failure.code = code;
        d->failure.path = failure.Path();
        d->failure.err = failure.Reason() != nullptr ? 0 : failure.Err();
        d->failure.reason = failure.Reason() != nullptr ? failure.Reason() : std::strerror(failure.Err());
    }
    if (logFormat == nullptr) return;
    Message m;
    va_list ap;
    va_start(ap, logFormat);
    Format(&m, logFormat, ap);
    va_end(ap);
    com_OutputTrace("%s", m.text);
}

void com_ClearLastFailure() {
    CConversionState::DiagnosticsPart* d = Running();
    if (d == nullptr) return;
    std::lock_guard<std::mutex> guard(d->lock);
    d->failure = FailureSubject();
}

void com_BeginDiagnostics() {
    CConversionState::DiagnosticsPart* d = Running();
    if (d == nullptr) return;
    d->warnings = 0;
    d->lostTraceLines = 0;
    std::lock_guard<std::mutex> guard(d->lock);
    d->failure = FailureSubject();
    d->keptWarnings.clear();
}
