// The configuration-pass benchmark (bench_config.cpp), hooked into the
// benchmark program's main.
#pragma once

#include <string>

// Runs a child mode of the configuration benchmark; -1 when `child` is not one.
int RunConfigChild(const std::string& child, int argc, char** argv);
// Registers the cases; their SM dumps are made below `dir`.
void RegisterConfigBenchmarks(const std::string& dir);

// kelvotool --compare of two demo dumps against the two conversions (bench_compare.cpp).
void RegisterCompareBenchmarks(const std::string& dir);

// kelvotool --batch of sixteen demo dumps with -j 1 and -j 4 (bench_batch.cpp).
void RegisterBatchBenchmarks(const std::string& dir);

// One SM stream sent last record first, against the floor (bench_reverse.cpp).
void RegisterReverseBenchmarks(const std::string& dir);
// make_reverse <path> stored|lz4: writes that container; -1 when `child` is not it.
int RunReverseChild(const std::string& child, int argc, char** argv);
