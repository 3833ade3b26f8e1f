/*
 * Turns a list of fields into one tab-joined line and back. encode escapes each field's tab, line
 * feed, carriage return and backslash before joining the fields with raw tabs. decode splits on
 * raw tabs and undoes those same four escapes, so it gives back any fields without NUL bytes that
 * encode wrote. It stops at the first NUL byte or unknown escape and names its column, counted
 * from one.
 */
#include "platform/pdl/TabSeparatedLine.h"

namespace oxplatform {

namespace {

bool unescape(char code, char& out)
{
    switch (code) {
    case 't': out = '\t'; return true;
    case 'n': out = '\n'; return true;
    case 'r': out = '\r'; return true;
    case '\\': out = '\\'; return true;
    default: return false;
    }
}

} // namespace

std::string TabSeparatedLine::encode(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) {
            line += '\t';
        }
        p_appendEscaped(line, fields[i]);
    }
    return line;
}

bool TabSeparatedLine::decode(const std::string& line, std::vector<std::string>& fields, std::string& error)
{
    // Starts with one empty field, so an empty line decodes to one empty field and "a\t" to the
    // two fields "a" and "".
    fields.assign(1, std::string());
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\0') {
            // Handlers take their fields as NUL-terminated texts: one holding
            // a NUL would reach them cut short, a path shortened unseen.
            error = "NUL byte at column " + std::to_string(i + 1);
            return false;
        }
        if (c == '\t') {
            fields.emplace_back();
        } else if (c != '\\') {
            fields.back() += c;
        } else {
            char decoded = 0;
            // A backslash as the last byte counts as an unknown escape. The column reported is the
            // backslash's own, not that of the letter after it.
            if (i + 1 >= line.size() || !unescape(line[i + 1], decoded)) {
                error = "unknown escape at column " + std::to_string(i + 1);
                return false;
            }
            fields.back() += decoded;
            ++i;
        }
    }
    return true;
}

void TabSeparatedLine::p_appendEscaped(std::string& line, const std::string& field)
{
    for (char c : field) {
        switch (c) {
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        case '\\': line += "\\\\"; break;
        default: line += c;
        }
    }
}

} // namespace oxplatform
