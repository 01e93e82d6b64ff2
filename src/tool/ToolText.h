// The small pieces of kelvotool's wording every mode shares, said once.
#pragma once

#include <cstdint>
#include <string>

// The name kelvotool's lines begin with, and the one it runs itself by.
constexpr const char* kProgram = "kelvotool";

// "1 record", "2 records".
std::string Counted(uint64_t n, const char* one, const char* many);
// The text without the line ends it closes with (a library message, a warning, a document).
std::string Chomped(std::string text);
// The library's message of a return code, without its line end.
std::string LibraryMessage(int code);
// "0x1F".
std::string HexText(uint64_t value);
// The bytes at..at+length-1: "0x4-0x28003", or "0x4" for one byte (or none).
std::string HexSpan(uint64_t at, uint64_t length);
// An offset in a container as the execution log writes it: "0x00000001_0000A000".
std::string LongOffsetText(uint64_t offset);
// Length of the valid UTF-8 sequence at text[i], 0 when there is none (an
// overlong form, a surrogate, a number past Unicode, a cut sequence).
size_t Utf8Length(const std::string& text, size_t i);
