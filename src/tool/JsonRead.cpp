/*
 * Parses JSON by recursive descent into a tree of JsonValue. ParseJson sets a Reader on the text;
 * Document reads one value, and Value picks the reading method by the first character. Arrays and
 * objects come back to Value through Elements, one level deeper each time. All methods share the
 * position m_at: each starts at the first character of its piece and, on success, leaves m_at just
 * behind the last. A false return passes straight up, and the first reason recorded is the one
 * reported.
 */
#include "tool/JsonRead.h"

#include <cstdlib>
#include <set>

#include "tool/ToolText.h"

namespace {
class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    // For "1 2" the value ends at 1, the space moves m_at to 2, and the rest fails as "at 2: text
    // after the value".
    bool Document(JsonValue* v) {
        Space();
        if (!Value(v, 0)) return false;
        Space();
        return m_at == m_text.size() || Fail("text after the value");
    }
    const std::string& Why() const { return m_error; }

private:
    // Keeps the first reason, which is the most exact, when a caller fails again on the way up.
    // The position is a byte offset counted from 0. The result is false in every case, so callers
    // can return it directly.
    bool Fail(const std::string& why) {
        if (m_error.empty()) m_error = "at " + std::to_string(m_at) + ": " + why;
        return false;
    }
    // Just the four characters JSON allows; isspace would also let through vertical tab and form
    // feed.
    void Space() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }
    // A text that ends early, such as "tru", compares unequal. What follows the word is left to
    // the caller: "truex" fails there as trailing text or a missing comma.
    bool Literal(const char* word) {
        const std::string w = word;
        if (m_text.compare(m_at, w.size(), w) != 0) return Fail("unknown literal");
        m_at += w.size();
        return true;
    }
    bool Value(JsonValue* v, int depth) {
        // Bounds the recursion, and with it the stack a hostile nesting could use. The outermost
        // value has depth 0, so 65 arrays may stand inside each other, but the innermost has to be
        // empty.
        if (depth > 64) return Fail("nested too deep");
        if (m_at >= m_text.size()) return Fail("a value is missing");
        const char c = m_text[m_at];
        if (c == '{') return ReadObject(v, depth);
        if (c == '[') return ReadArray(v, depth);
        if (c == '"') {
            v->type = JsonValue::Type::String;
            return ReadString(&v->text);
        }
        if (c == 't' || c == 'f') {
            v->type = JsonValue::Type::Bool;
            v->boolean = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            v->type = JsonValue::Type::Null;
            return Literal("null");
        }
        // Any other character ends up here too and fails as "not a value".
        return ReadNumber(v);
    }
    bool ReadNumber(JsonValue* v) {
        const size_t start = m_at;
        auto digits = [&] {
            const size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') ++m_at;
            return m_at > from;
        };
        if (m_at < m_text.size() && m_text[m_at] == '-') ++m_at;
        const size_t intStart = m_at;
        if (!digits()) return Fail("not a value");
        // intStart lies behind the sign, so "-01" is refused like "01", while "0" and "-0.5" pass.
        if (m_at - intStart > 1 && m_text[intStart] == '0') return Fail("a leading zero");
        bool integer = true;
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            integer = false;
            if (!digits()) return Fail("no digits after the point");
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            integer = false;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) ++m_at;
            if (!digits()) return Fail("no digits in the exponent");
        }
        // The spelling decides, not the value: "1000" is an Integer, "1e3" and "1.0" are Numbers.
        v->type = integer ? JsonValue::Type::Integer : JsonValue::Type::Number;
        // Integers go through a double as well, so beyond 2^53 neighbouring values can fall
        // together: 9007199254740993 is read as 9007199254740992.
        v->number = std::strtod(m_text.substr(start, m_at - start).c_str(), nullptr);
        return true;
    }
    bool Hex4(unsigned* code) {
        // Checked once for all four digits, so the loop can index without a test of its own.
        if (m_at + 4 > m_text.size()) return Fail("a short \\u escape");
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            *code <<= 4;
            // Setting bit 0x20 folds A-F onto a-f, so "00E9" and "00e9" both give 0xE9.
            if (c >= '0' && c <= '9')
                *code |= static_cast<unsigned>(c - '0');
            else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                *code |= static_cast<unsigned>((c | 0x20) - 'a' + 10);
            else
                return Fail("a bad \\u escape");
        }
        return true;
    }
    // Expects a code point up to 0x10FFFF that is no surrogate, which ReadString sees to. 0x20AC
    // takes the three-byte branch and becomes E2 82 AC.
    static void Utf8(unsigned code, std::string* out) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | code >> 6);
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xE0 | code >> 12);
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | code >> 18);
            *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Expects m_at on the opening quote, which both callers have checked. It appends to *out, so
    // the callers pass an empty string.
    bool ReadString(std::string* out) {
        ++m_at;  // the quote
        for (;;) {
            if (m_at >= m_text.size()) return Fail("an unended string");
            // Unsigned, because with a signed char the bytes from 0x80 up would be negative and be
            // taken for control characters.
            const unsigned char c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c < 0x20) return Fail("a control character in a string");
            if (c >= 0x80) {
                const size_t n = Utf8Length(m_text, m_at);
                if (n == 0) return Fail("not UTF-8");
                out->append(m_text, m_at, n);
                m_at += n;
                continue;
            }
            ++m_at;
            if (c != '\\') {
                *out += static_cast<char>(c);
                continue;
            }
            if (m_at >= m_text.size()) return Fail("an unended escape");
            const char e = m_text[m_at++];
            switch (e) {
                case '"': *out += '"'; break;
                case '\\': *out += '\\'; break;
                case '/': *out += '/'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(&code)) return false;
                    // A high surrogate has to be followed at once by an escaped low one. D83D and
                    // DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        unsigned low = 0;
                        if (m_text.compare(m_at, 2, "\\u") != 0) return Fail("a lone surrogate");
                        m_at += 2;
                        // When Hex4 itself failed, its own reason stands, since Fail keeps the
                        // first.
                        if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return Fail("a lone surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return Fail("a lone surrogate");
                    }
                    Utf8(code, out);
                    break;
                }
                default: return Fail("an unknown escape");
            }
        }
    }
    // Records no error, so Elements can try the comma and then the bracket before it fails.
    bool Take(char c) {
        if (m_at >= m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }
    // The elements of an array or the members of an object: from the bracket
    // at m_at to `close`, each read by `element`, separated by commas.
    template <typename Element>
    bool Elements(char close, Element element) {
        ++m_at;
        Space();
        // An empty list is accepted only here. After a comma an element has to follow, so "[1,]"
        // fails at 3 as "not a value".
        if (Take(close)) return true;
        for (;;) {
            Space();
            if (!element()) return false;
            Space();
            if (Take(',')) continue;
            if (Take(close)) return true;
            return Fail(std::string("',' or '") + close + "' expected");
        }
    }
    bool ReadArray(JsonValue* v, int depth) {
        v->type = JsonValue::Type::Array;
        return Elements(']', [&] {
            v->items.emplace_back();
            // The pointer into items holds during the call, because nested values grow their own
            // vectors and this one grows only for the next element.
            return Value(&v->items.back(), depth + 1);
        });
    }
    bool ReadObject(JsonValue* v, int depth) {
        v->type = JsonValue::Type::Object;
        // One set for each object, so a nested object may use a name of the outer one again.
        std::set<std::string> names;
        return Elements('}', [&] {
            if (m_at >= m_text.size() || m_text[m_at] != '"') return Fail("a member name expected");
            std::string name;
            if (!ReadString(&name)) return false;
            if (!names.insert(name).second) return Fail("the member " + name + " twice");
            Space();
            if (!Take(':')) return Fail("':' expected");
            Space();
            v->members.emplace_back(name, JsonValue());
            return Value(&v->members.back().second, depth + 1);
        });
    }

    const std::string& m_text;
    size_t m_at = 0;
    std::string m_error;
};
}  // namespace

JsonValue::JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
// Being noexcept lets a growing vector move its values instead of copying whole subtrees.
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
JsonValue::~JsonValue() = default;

// Searches in order. A value that is not an object has no members and gives nullptr. The pointer
// leads into this value and ends with it or with a change to members.
const JsonValue* JsonValue::Find(const std::string& name) const {
    for (const auto& m : members)
        if (m.first == name) return &m.second;
    return nullptr;
}

// text must not lie inside *value, which is cleared while the reader refers to text. After a
// failure *value holds what was read so far; after a success *error is untouched.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error) {
    Reader reader(text);
    *value = JsonValue();
    if (reader.Document(value)) return true;
    *error = reader.Why();
    return false;
}
