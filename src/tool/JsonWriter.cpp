/*
 * Appends JSON to m_text without white space and places the commas itself. m_filled holds one flag
 * per open object or array, telling whether something already stands in it, and m_afterKey marks
 * that a member's value is due. Callers have to pair each Begin with its End and call Key before
 * each member's value; nothing here checks that.
 */
#include "tool/JsonWriter.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "tool/ToolText.h"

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
                    // A byte that starts no valid sequence becomes U+FFFD, and reading resumes at
                    // the very next byte, so the output stays valid UTF-8.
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

// A value after a key takes no comma, since Key has written it. In an array the first value only
// sets the flag and later ones get a comma: [2,3]. At the top level there is no flag and no comma.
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
    // Pushed after BeforeValue, so that the comma is decided by the enclosing level.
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

// Needs an open object, since back() on an empty m_filled is undefined.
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
