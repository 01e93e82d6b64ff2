/*
 * Turns a man page section into a map from dotted member path to type, then walks a parsed JSON
 * document against that map. CheckDocument parses and starts at the root with an empty path; from
 * there CheckValue and CheckObject call each other, one level deeper each time. Faults are
 * appended to the caller's error list and the walk goes on, so one run shows them all.
 */
#include "ManPageSchema.h"

#include <fstream>

namespace kelvotest {

JsonSchema ManPageSchema(const std::string& manPage, const std::string& section) {
    std::ifstream in(manPage);
    std::vector<std::string> lines;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        // Every heading decides anew, so the section ends at the next .SH line with another title.
        if (line.rfind(".SH ", 0) == 0) inSection = line == ".SH " + section;
        if (inSection) lines.push_back(line);
    }
    JsonSchema schema;
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i] != ".TP" || lines[i + 1].rfind(".B ", 0) != 0 || lines[i + 2].rfind("(", 0) != 0) continue;
        std::string name = lines[i + 1].substr(3);
        for (size_t at; (at = name.find("\\-")) != std::string::npos;) name.erase(at, 1);
        // "(integer or null) ..." has its ")" at 16, so 15 characters are taken: "integer or
        // null". The suffix is then cut off, leaving "integer" and nullable set.
        std::string type = lines[i + 2].substr(1, lines[i + 2].find(')') - 1);
        JsonField field;
        const std::string orNull = " or null";
        if (type.size() > orNull.size() && type.compare(type.size() - orNull.size(), orNull.size(), orNull) == 0) {
            field.nullable = true;
            type.resize(type.size() - orNull.size());
        }
        field.type = type;
        schema[name] = field;
    }
    return schema;
}

namespace {
std::string Child(const std::string& prefix, const std::string& name) {
    return prefix.empty() ? name : prefix + "." + name;
}
}  // namespace

void CheckValue(const JsonValue& v, const std::string& path, const JsonField& field, const JsonSchema& schema,
                std::vector<std::string>* errors) {
    using T = JsonValue::Type;
    if (v.type == T::Null) {
        if (!field.nullable) errors->push_back(path + ": null");
        return;
    }
    // Stays false for a type that matches no case below, so a misspelt type in the man page is
    // reported too.
    bool ok = false;
    if (field.type == "string") ok = v.type == T::String;
    if (field.type == "integer") ok = v.type == T::Integer && v.number >= 0;
    if (field.type == "number") ok = v.type == T::Integer || v.type == T::Number;
    if (field.type == "boolean") ok = v.type == T::Bool;
    if (field.type == "object") {
        ok = v.type == T::Object;
        if (ok) CheckObject(v, path, schema, errors);
    }
    if (field.type == "array of strings") {
        ok = v.type == T::Array;
        for (const JsonValue& item : v.items) ok = ok && item.type == T::String;
    }
    if (field.type == "array of objects") {
        ok = v.type == T::Array;
        for (const JsonValue& item : v.items) {
            ok = ok && item.type == T::Object;
            if (item.type == T::Object) CheckObject(item, path + "[]", schema, errors);
        }
    }
    if (!ok) errors->push_back(path + ": not " + field.type);
}

void CheckObject(const JsonValue& object, const std::string& prefix, const JsonSchema& schema,
                 std::vector<std::string>* errors) {
    for (const auto& m : object.members) {
        const std::string path = Child(prefix, m.first);
        const auto field = schema.find(path);
        if (field == schema.end())
            errors->push_back(path + ": not documented");
        else
            CheckValue(m.second, path, field->second, schema, errors);
    }
    // A field belongs here if its path up to the last dot equals prefix: "files[].name" is looked
    // up as "name" in each element of files. Fields below an absent, null or empty parent are
    // therefore not reported missing.
    for (const auto& f : schema) {
        const std::string& path = f.first;
        const size_t dot = path.rfind('.');
        const std::string parent = dot == std::string::npos ? "" : path.substr(0, dot);
        if (parent == prefix && object.Find(path.substr(dot == std::string::npos ? 0 : dot + 1)) == nullptr)
            errors->push_back(path + ": missing");
    }
}

bool CheckDocument(const std::string& text, const JsonSchema& schema, JsonValue* doc,
                   std::vector<std::string>* errors) {
    // The first newline must be the last character. Empty text needs its own test: size() - 1
    // would wrap to npos, which find also returns.
    if (text.empty() || text.find('\n') != text.size() - 1) errors->push_back("not one line");
    std::string error;
    if (!ParseJson(text, doc, &error)) {
        errors->push_back("not JSON: " + error);
        return false;
    }
    CheckValue(*doc, "", JsonField{"object", false}, schema, errors);
    return true;
}

}  // namespace kelvotest
