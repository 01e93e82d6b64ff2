#pragma once

// KELVO_PROJECT_VERSION comes from the build (the project's version).
constexpr char kKelvoVersion[] = "Version " KELVO_PROJECT_VERSION;
// GetKelvoVersion copies exactly this many bytes into the caller's buffer.
static_assert(sizeof(kKelvoVersion) == 14, "the version text is 14 bytes with its NUL, as callers' buffers hold");
constexpr const char* kKelvoToolName = "System Dump Conversion Tool for QB310/QB320/TERN5/QB330";
