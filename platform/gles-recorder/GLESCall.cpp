/*
 * Formats a call for test messages as its name and its scalar arguments in parentheses, then only
 * the sizes of any copied floats and bytes, so that large uploads stay short.
 */
#include "platform/gles-recorder/GLESCall.h"

#include <sstream>

namespace oxplatform {

std::string GLESCall::text() const
{
    std::ostringstream out;
    out << name << '(';
    for (size_t i = 0; i < args.size(); ++i) {
        out << (i ? ", " : "") << args[i];
    }
    out << ')';
    if (!floats.empty()) {
        out << " floats[" << floats.size() << "]";
    }
    if (!bytes.empty()) {
        out << " bytes[" << bytes.size() << "]";
    }
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const GLESCall& call)
{
    return out << call.text();
}

} // namespace oxplatform
