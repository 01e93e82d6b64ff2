// A small writer of JSON text for kelvotool's reports: objects, arrays,
// strings, integers, numbers, booleans and null, written in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CJsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The name of the next member of the object being written.
    void Key(const char* name);

    void String(const std::string& text);
    void Integer(uint64_t value);
    void Number(double value);
    void Bool(bool value);
    void Null();

    // Key and value in one.
    void Member(const char* name, const std::string& text) {
        Key(name);
        String(text);
    }
    void Member(const char* name, const char* text) {
        Key(name);
        String(text);
    }
    void Member(const char* name, uint64_t value) {
        Key(name);
        Integer(value);
    }
    void Member(const char* name, int value) {
        Key(name);
        Integer(static_cast<uint64_t>(value));
    }
    void Member(const char* name, bool value) {
        Key(name);
        Bool(value);
    }
    // An integer the report may not know: null then.
    void MemberOrNull(const char* name, bool known, uint64_t value) {
        Key(name);
        if (known)
            Integer(value);
        else
            Null();
    }

    // A string the report may not know: null when empty.
    void StringOrNull(const char* name, const std::string& text) {
        Key(name);
        if (text.empty())
            Null();
        else
            String(text);
    }
    // An array of strings.
    void Member(const char* name, const std::vector<std::string>& texts) {
        Key(name);
        BeginArray();
        for (const std::string& t : texts) String(t);
        EndArray();
    }

    // The document written so far.
    const std::string& Text() const { return m_text; }

private:
    void BeforeValue();

    std::string m_text;
    // Per open object or array: whether it holds a member or element yet.
    std::vector<bool> m_filled;
    bool m_afterKey = false;
};

// text as a JSON string with its quotes. Control characters are escaped; a
// byte that does not begin or continue valid UTF-8 (a file name in another
// encoding) becomes U+FFFD, so the document is always valid UTF-8.
std::string JsonQuoted(const std::string& text);
