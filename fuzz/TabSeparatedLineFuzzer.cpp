// Fuzzes the bridge's line format, the one text the JavaScript side hands the
// program: decoding any line must be safe, and decoding must undo encoding.
#include "platform/pdl/TabSeparatedLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void expect(bool condition)
{
    if (!condition)
        abort();
}

// Reads the input as fields separated by NUL bytes, so that every text,
// tabs, backslashes and line breaks included, can arrive in a field.
std::vector<std::string> fieldsOf(const std::string& input)
{
    std::vector<std::string> fields(1);
    for (char c : input) {
        if (c == '\0')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> decoded;
    std::string error;

    // Any line: refused with a reason, or decoded into fields that encode back
    // to the same line (a raw line break cannot arrive inside one line).
    if (oxplatform::TabSeparatedLine::decode(input, decoded, error)) {
        if (input.find_first_of("\r\n") == std::string::npos)
            expect(oxplatform::TabSeparatedLine::encode(decoded) == input);
    } else {
        expect(!error.empty());
    }

    // Any fields: encoded into one line that decodes to the same fields.
    const std::vector<std::string> fields = fieldsOf(input);
    const std::string line = oxplatform::TabSeparatedLine::encode(fields);
    expect(line.find_first_of("\r\n") == std::string::npos);
    std::vector<std::string> roundTrip;
    expect(oxplatform::TabSeparatedLine::decode(line, roundTrip, error));
    expect(roundTrip == fields);
    return 0;
}
