// A strict reader of JSON text: kelvotool --compare reads the documents and
// manifests of its conversions with it, and the tests hold the reports to it.
// It takes only what RFC 8259 allows (no trailing commas, no leading zeros,
// no control characters in strings, valid UTF-8) and says where it stopped
// otherwise.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
    enum class Type { Null, Bool, Integer, Number, String, Array, Object };
    // Made where JsonValue is complete: a vector of pairs holding it cannot be
    // destroyed in the class's own body under C++20 (constexpr destructors).
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    Type type = Type::Null;
    bool boolean = false;
    double number = 0;  // Integer and Number
    std::string text;   // String
    std::vector<JsonValue> items;
    // Members in the order written; a name twice is an error of the reader.
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member of an object, nullptr when there is none.
    const JsonValue* Find(const std::string& name) const;
};

// Parses one document (surrounding white space allowed); false with *error
// saying where and why when text is not exactly one JSON value.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);
