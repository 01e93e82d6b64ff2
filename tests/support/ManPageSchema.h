// The JSON documents kelvotool writes, held to the fields its man page
// documents: a section of ".TP", ".B <path>", then a line that begins with
// "(<type>)" or "(<type> or null)".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "JsonRead.h"

namespace kelvotest {

// One field as the man page documents it.
struct JsonField {
    std::string type;  // string, integer, number, boolean, object, array of objects, array of strings
    bool nullable = false;
};
using JsonSchema = std::map<std::string, JsonField>;

// The fields of the section ".SH <section>" of the man page.
JsonSchema ManPageSchema(const std::string& manPage, const std::string& section);

// Every member documented with its type and nullability, every documented
// member present; what is wrong goes to *errors (paths as "files[].name").
void CheckObject(const JsonValue& object, const std::string& prefix, const JsonSchema& schema,
                 std::vector<std::string>* errors);
void CheckValue(const JsonValue& v, const std::string& path, const JsonField& field, const JsonSchema& schema,
                std::vector<std::string>* errors);

// Parses text as one document on one line and holds it to the schema; false
// (with why in *errors) when it is not JSON, true otherwise with every fault
// of the schema in *errors.
bool CheckDocument(const std::string& text, const JsonSchema& schema, JsonValue* doc, std::vector<std::string>* errors);

}  // namespace kelvotest
