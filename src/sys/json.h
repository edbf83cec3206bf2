// json: the little JSON the board and its clients exchange: a writer of strings that are safe
// anywhere (markup characters escaped too), and a reader of one flat object whose values are
// strings, numbers, true, false or null (nested values are skipped over, unread). Depends on
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Appends `text` as a JSON string, quoted. Control characters, quotes, backslashes and < > &
// are escaped (so that the text is inert in a page too); bytes that are not UTF-8 become U+FFFD.
void json_appendString(std::string* out, const std::string& text);

struct JsonField {
    std::string key;
    enum Kind { STRING, NUMBER, BOOLEAN, NONE, NESTED } kind;
    std::string text;  // STRING: the string; NUMBER: as written
    double number;     // NUMBER
    bool boolean;      // BOOLEAN
};
// Reads a JSON object; false (with the reason in `why`) for anything else or past `maxDepth`
// levels of nesting.
bool json_readObject(const std::string& text, std::vector<JsonField>* fields, std::string* why, int maxDepth = 16);
// The field named `key`, or null.
const JsonField* json_field(const std::vector<JsonField>& fields, const char* key);
