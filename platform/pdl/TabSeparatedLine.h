#ifndef PLATFORM_PDL_TABSEPARATEDLINE_H
#define PLATFORM_PDL_TABSEPARATEDLINE_H

#include <string>
#include <vector>

namespace oxplatform {

// One line of the bridge's transport: fields separated by tabs. A field holds
// any text; its tabs, line breaks and backslashes travel as the escapes \t, \n,
// \r and \\, so that every message stays one line a script can read.
class TabSeparatedLine {
public:
    static std::string encode(const std::vector<std::string>& fields);
    // False, with the reason, for a backslash that starts no known escape or
    // for a NUL byte, which no field may hold.
    static bool decode(const std::string& line, std::vector<std::string>& fields, std::string& error);

private:
    static void p_appendEscaped(std::string& line, const std::string& field);
};

} // namespace oxplatform

#endif
