#include "JsonWriter.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {
// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
size_t Utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length = 0;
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
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and numbers past Unicode are not UTF-8.
    if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}
}  // namespace

std::string JsonQuoted(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                } else {
                    const size_t length = Utf8Length(text, i);
                    if (length == 0) {
                        out += "\xEF\xBF\xBD";
                        ++i;
                        continue;
                    }
                    out.append(text, i, length);
                    i += length;
                    continue;
                }
        }
        ++i;
    }
    return out + "\"";
}

void CJsonWriter::BeforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_filled.empty()) {
        if (m_filled.back()) m_text += ',';
        m_filled.back() = true;
    }
}

void CJsonWriter::BeginObject() {
    BeforeValue();
    m_text += '{';
    m_filled.push_back(false);
}

void CJsonWriter::EndObject() {
    m_text += '}';
    m_filled.pop_back();
}

void CJsonWriter::BeginArray() {
    BeforeValue();
    m_text += '[';
    m_filled.push_back(false);
}

void CJsonWriter::EndArray() {
    m_text += ']';
    m_filled.pop_back();
}

void CJsonWriter::Key(const char* name) {
    if (m_filled.back()) m_text += ',';
    m_filled.back() = true;
    m_text += JsonQuoted(name);
    m_text += ':';
    m_afterKey = true;
}

void CJsonWriter::String(const std::string& text) {
    BeforeValue();
    m_text += JsonQuoted(text);
}

void CJsonWriter::Integer(uint64_t value) {
    BeforeValue();
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRIu64, value);
    m_text += text;
}

void CJsonWriter::Number(double value) {
    BeforeValue();
    // JSON has no infinity or NaN.
    if (!std::isfinite(value)) value = 0;
    char text[64];
    std::snprintf(text, sizeof(text), "%.3f", value);
    m_text += text;
}

void CJsonWriter::Bool(bool value) {
    BeforeValue();
    m_text += value ? "true" : "false";
}

void CJsonWriter::Null() {
    BeforeValue();
    m_text += "null";
}
