// The JSON documents kelvotool writes, held to the fields its man page
// documents: a section of ".TP", ".B <path>", then a line that begins with
// "(<type>)" or "(<type> or null)".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "JsonRead.h"

#ifdef KELVOTOOL_MANPAGE
#include <gtest/gtest.h>

#include "ToolRun.h"
#endif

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

#ifdef KELVOTOOL_MANPAGE
// A run's stdout as one document held to a section of the man page, every
// fault a test failure; its schema is 1 and its exit status the run's.
inline JsonValue CheckedDocument(const ToolRun& run, const std::string& what,
                                 const std::string& section = "JSON REPORTS") {
    static std::map<std::string, JsonSchema> schemas;
    if (schemas.count(section) == 0) schemas[section] = ManPageSchema(KELVOTOOL_MANPAGE, section);
    JsonValue doc;
    std::vector<std::string> errors;
    const bool parsed = CheckDocument(run.out, schemas[section], &doc, &errors);
    for (const std::string& e : errors) ADD_FAILURE() << what << ": " << e << "\n" << run.out;
    if (!parsed) return doc;
    EXPECT_EQ(doc.Find("schema")->number, 1) << what;
    EXPECT_EQ(doc.Find("exit_status")->number, run.status) << what;
    return doc;
}
#endif

}  // namespace kelvotest
