/*
 * Builds the short texts that go into the tool's messages, and checks UTF-8 one sequence at a
 * time; nothing here keeps state between calls.
 */
#include "tool/ToolText.h"

#include <cinttypes>
#include <cstdio>

#include "common/common.h"

std::string Counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Chomped(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string LibraryMessage(int code) { return Chomped(com_GetErrorMessage(static_cast<unsigned long>(code))); }

std::string HexText(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%" PRIX64, value);
    return text;
}

std::string HexSpan(uint64_t at, uint64_t length) {
    // Length 0 must take the short form too: at + length - 1 would name the byte before at.
    return length <= 1 ? HexText(at) : HexText(at) + "-" + HexText(at + length - 1);
}

std::string LongOffsetText(uint64_t offset) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08X_%08X", static_cast<unsigned>(offset >> 32),
                  static_cast<unsigned>(offset & 0xFFFFFFFFu));
    return text;
}

size_t Utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    // i must be below text.size(); at the end this reads the terminating null and the result is 1.
    const unsigned char c = byte(i);
    size_t length = 0;
    // Smallest code that needs this many bytes: C0 80 decodes to 0, below 0x80, so the last check
    // refuses it.
    uint32_t lowest = 0;
    uint32_t code = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Keeps the loop's reads inside text.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}
