// JSON strings written safely, and flat objects read with a bound on their nesting.
#include "sys/json.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The length of the UTF-8 sequence at `s` (at most `left` bytes there), 0 when it is not one.
size_t _utf8Length(const unsigned char* s, size_t left) {
    const unsigned char c = s[0];
    // The leading bits of the first byte give the length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte (0x80 to 0xBF) fits no pattern and gives 0, so a sequence can't start in
    // its middle.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || n > left) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80) return 0;
    // 0xC0 and 0xC1 could only spell code points below 0x80, which have a one-byte form.
    if (n == 2 && c < 0xC2) return 0;                   // overlong
    if (n == 3 && c == 0xE0 && s[1] < 0xA0) return 0;   // overlong
    if (n == 3 && c == 0xED && s[1] >= 0xA0) return 0;  // a surrogate
    // After 0xF0 a second byte below 0x90 would be overlong. The last code point, U+10FFFF, is F4
    // 8F BF BF, so F4 90 and all above it are out of range.
    if (n == 4 && (c > 0xF4 || (c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90))) return 0;
    return n;
}

// A recursive descent over `text`. `at` is the next unread byte and never passes the end; each
// reading method leaves it just behind what it took. A false return means that `why` has been set,
// so callers pass it straight on, and reading does not resume after it.
struct Parser {
    const std::string& text;
    size_t at;
    std::string* why;
    int maxDepth;

    // Returns false so that a caller can report and leave in one statement. `why` is written
    // unchecked and must not be null; the position given is where reading stood, counted from 0.
    bool fail(const char* what) {
        char line[120];
        std::snprintf(line, sizeof line, "byte %zu: %s", at, what);
        *why = line;
        return false;
    }
    // strchr also finds the terminating zero of its list, so a NUL byte in the text needs its own
    // test or it would pass for white space.
    void space() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr && text[at] != '\0') ++at;
    }
    bool literal(const char* word) {
        const size_t n = std::strlen(word);
        // compare stops at the end of the text, so a word cut short, such as "tru", is simply
        // unequal. What follows the word is left to the caller, which accepts only a separator or
        // an end there.
        if (text.compare(at, n, word) != 0) return fail("not a JSON value");
        at += n;
        return true;
    }
    // Takes a code point that is no surrogate, as string() makes sure. U+00E9 becomes C3 A9: 0xC0
    // | 3 for the upper bits, then 0x80 | 0x29 for the lower six.
    static void putUtf8(std::string* out, uint32_t cp) {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | cp >> 6));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | cp >> 12));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | cp >> 18));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool hex4(uint32_t* value) {
        // Checked once for all four digits, so the loop can index without a test of its own.
        if (at + 4 > text.size()) return fail("a \\u escape is cut short");
        *value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return fail("a \\u escape of other than four hex digits");
            *value = *value * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }
    // Appends the decoded text to `out` without clearing it, so callers hand in an empty string.
    // On failure `out` keeps what was decoded up to there.
    bool string(std::string* out) {
        if (at >= text.size() || text[at] != '"') return fail("a string was expected");
        ++at;
        while (at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                ++at;
                return true;
            }
            if (c < 0x20) return fail("a control character in a string");
            if (c != '\\') {
                const size_t n =
                    _utf8Length(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
                if (n == 0) return fail("a string that is not UTF-8");
                out->append(text, at, n);
                at += n;
                continue;
            }
            // A backslash as the very last byte leaves the loop and is reported as a string that
            // is not closed.
            if (++at >= text.size()) break;
            const char e = text[at++];
            switch (e) {
            case '"': out->push_back('"'); break;
            case '\\': out->push_back('\\'); break;
            case '/': out->push_back('/'); break;
            case 'b': out->push_back('\b'); break;
            case 'f': out->push_back('\f'); break;
            case 'n': out->push_back('\n'); break;
            case 'r': out->push_back('\r'); break;
            case 't': out->push_back('\t'); break;
            case 'u': {
                uint32_t cp = 0;
                if (!hex4(&cp)) return false;
                if (cp >= 0xD800 && cp < 0xDC00) {
                    uint32_t low = 0;
                    // A high surrogate counts only together with a low one escaped right behind
                    // it.
                    if (text.compare(at, 2, "\\u") != 0) return fail("a lone surrogate");
                    at += 2;
                    if (!hex4(&low) || low < 0xDC00 || low >= 0xE000) return fail("a lone surrogate");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    return fail("a lone surrogate");
                }
                putUtf8(out, cp);
                break;
            }
            default: return fail("an unknown escape in a string");
            }
        }
        return fail("a string is not closed");
    }
    bool number(JsonField* field) {
        const size_t start = at;
        if (at < text.size() && text[at] == '-') ++at;
        while (at < text.size() && std::strchr("0123456789.eE+-", text[at]) != nullptr && text[at] != '\0') ++at;
        // The loop only gathers characters that can occur in a number; strtod then judges the copy
        // and must use up all of it, so "1-2" or "1e" fails. value() sends everything it doesn't
        // recognise here, and such text gives an empty copy, which is refused too.
        field->text = text.substr(start, at - start);
        char* end = nullptr;
        field->number = std::strtod(field->text.c_str(), &end);
        if (field->text.empty() || *end != '\0') return fail("not a number");
        return true;
    }
    // Any value, skipped (`field` null) or kept.
    bool value(JsonField* field, int depth) {
        space();
        if (at >= text.size()) return fail("the text ends where a value was expected");
        const char c = text[at];
        // Gives the code below one target to write to, so that values inside a nested one are
        // checked in full and then dropped.
        JsonField unused{};
        JsonField* f = field ? field : &unused;
        if (c == '"') {
            f->kind = JsonField::STRING;
            return string(&f->text);
        }
        if (c == '{' || c == '[') {
            // Bounds the recursion, and with it the stack that hostile input can use. The object's
            // own values come in at depth 1: with `maxDepth` 2, {"a":[1]} is read, while
            // {"a":[[1]]} is refused at the inner bracket.
            if (depth >= maxDepth) return fail("nested too deep");
            f->kind = JsonField::NESTED;
            const char close = c == '{' ? '}' : ']';
            ++at;
            space();
            if (at < text.size() && text[at] == close) {
                ++at;
                return true;
            }
            for (;;) {
                if (c == '{') {
                    space();
                    std::string key;
                    if (!string(&key)) return false;
                    space();
                    if (at >= text.size() || text[at] != ':') return fail("a ':' was expected");
                    ++at;
                }
                // Behind a comma another item must follow: in [1,] the closing bracket is read as
                // a value and fails as a number.
                if (!value(nullptr, depth + 1)) return false;
                space();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < text.size() && text[at] == close) {
                    ++at;
                    return true;
                }
                return fail("a ',' or the end of a list was expected");
            }
        }
        if (c == 't') {
            f->kind = JsonField::BOOLEAN;
            f->boolean = true;
            return literal("true");
        }
        if (c == 'f') {
            f->kind = JsonField::BOOLEAN;
            f->boolean = false;
            return literal("false");
        }
        if (c == 'n') {
            f->kind = JsonField::NONE;
            return literal("null");
        }
        f->kind = JsonField::NUMBER;
        return number(f);
    }
};

}  // namespace

void json_appendString(std::string* out, const std::string& text) {
    out->push_back('"');
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            const size_t n = _utf8Length(bytes + i, text.size() - i);
            if (n == 0) {
                // One replacement for each bad byte, then a fresh start at the next, so valid text
                // after it survives. A three-byte sequence cut to two gives two replacements.
                out->append("\\ufffd");
                ++i;
            } else {
                out->append(text, i, n);
                i += n;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out->append(escaped);
        } else {
            out->push_back(static_cast<char>(c));
        }
        ++i;
    }
    out->push_back('"');
}

// On failure `fields` may hold the members read before the error, so use it only after true.
// Repeated keys are all kept, in the order of the text.
bool json_readObject(const std::string& text, std::vector<JsonField>* fields, std::string* why, int maxDepth) {
    Parser p{text, 0, why, maxDepth};
    fields->clear();
    p.space();
    if (p.at >= text.size() || text[p.at] != '{') return p.fail("not a JSON object");
    ++p.at;
    p.space();
    if (p.at < text.size() && text[p.at] == '}') {
        ++p.at;
    } else {
        for (;;) {
            p.space();
            JsonField field{};
            if (!p.string(&field.key)) return false;
            p.space();
            if (p.at >= text.size() || text[p.at] != ':') return p.fail("a ':' was expected");
            ++p.at;
            if (!p.value(&field, 1)) return false;
            fields->push_back(std::move(field));
            p.space();
            if (p.at < text.size() && text[p.at] == ',') {
                ++p.at;
                continue;
            }
            if (p.at < text.size() && text[p.at] == '}') {
                ++p.at;
                break;
            }
            return p.fail("a ',' or '}' was expected");
        }
    }
    p.space();
    // Only white space may follow the closing brace, so a second object behind the first is
    // refused.
    if (p.at != text.size()) return p.fail("text after the object");
    return true;
}

// The first of several equal keys wins. The pointer leads into `fields` and holds only until that
// vector is changed or destroyed.
const JsonField* json_field(const std::vector<JsonField>& fields, const char* key) {
    for (const JsonField& f : fields)
        if (f.key == key) return &f;
    return nullptr;
}
