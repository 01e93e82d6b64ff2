/*
 * Compile-time constants for the version text and the tool name.
 */
#pragma once

/* 13 characters plus the terminating null fill the 14 bytes. */
constexpr char kKelvoVersion[14] = "Version 3.7.0";
constexpr const char* kKelvoToolName = "System Dump Conversion Tool for QB310/QB320/TERN5/QB330";
