// A small self-contained test runner for the Windows build, which runs under
// wine without GoogleTest: TEST cases register themselves, CHECK records a
// failure and goes on, REQUIRE ends the case. The run closes with the line
// "N passed, N failed".
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace wintest {

struct Case {
    const char* name;
    void (*body)();
};

inline std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

struct Register {
    Register(const char* name, void (*body)()) { Cases().push_back(Case{name, body}); }
};

// Failures of the running case.
inline int& Failures() {
    static int failures = 0;
    return failures;
}

struct Abort {};
// Ends a case that can only mean something in a 32-bit process.
struct Only32Bit {};

inline bool Check(bool ok, const char* expression, const char* file, int line, const std::string& detail) {
    if (!ok) {
        ++Failures();
        std::printf("  %s:%d: CHECK(%s) failed%s%s\n", file, line, expression, detail.empty() ? "" : ": ",
                    detail.c_str());
    }
    return ok;
}

// The arguments after the program name, for cases that need the demo dump.
inline std::vector<std::string>& Arguments() {
    static std::vector<std::string> args;
    return args;
}

inline int RunAll(const char* filter) {
    int passed = 0;
    int failed = 0;
    int only32 = 0;
    for (const Case& c : Cases()) {
        if (filter != nullptr && std::string(c.name).find(filter) == std::string::npos) continue;
        Failures() = 0;
        std::printf("[ RUN  ] %s\n", c.name);
        try {
            c.body();
        } catch (const Abort&) {
        } catch (const Only32Bit&) {
            ++only32;
            std::printf("[ 32-bit only ] %s\n", c.name);
            continue;
        }
        if (Failures() == 0) {
            ++passed;
            std::printf("[  OK  ] %s\n", c.name);
        } else {
            ++failed;
            std::printf("[ FAIL ] %s\n", c.name);
        }
    }
    if (only32 > 0) {
        std::printf("%d passed, %d failed, %d only meaningful in a 32-bit build\n", passed, failed, only32);
    } else {
        std::printf("%d passed, %d failed\n", passed, failed);
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace wintest

#define WINTEST_CAT2(a, b) a##b
#define WINTEST_CAT(a, b) WINTEST_CAT2(a, b)
// Ends the case in a 64-bit build, saying why it does not apply there.
#define ONLY_32BIT(why)                                                \
    do {                                                               \
        if (sizeof(void*) != 4) {                                      \
            std::printf("  runs in the 32-bit build only: %s\n", why); \
            throw wintest::Only32Bit{};                                \
        }                                                              \
    } while (0)

#define TEST(name)                                                       \
    static void name();                                                  \
    static wintest::Register WINTEST_CAT(register_, name)(#name, &name); \
    static void name()
#define CHECK_MSG(cond, detail) wintest::Check((cond), #cond, __FILE__, __LINE__, (detail))
#define CHECK(cond) CHECK_MSG(cond, std::string())
#define CHECK_EQ(a, b) \
    CHECK_MSG(std::string(a) == std::string(b), "'" + std::string(a) + "' != '" + std::string(b) + "'")
#define REQUIRE(cond) \
    if (!CHECK(cond)) throw wintest::Abort()
