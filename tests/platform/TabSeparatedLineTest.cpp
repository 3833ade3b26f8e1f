/*
 * Checks that decode gives back exactly what encode was given, for spaces, control characters,
 * backslashes and empty fields. It also checks that decode refuses bad escapes and NUL bytes and
 * names the fault in its error text.
 */
#include "platform/pdl/TabSeparatedLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxplatform::TabSeparatedLine;

namespace {

typedef std::vector<std::string> Fields;

TEST(TabSeparatedLineTest, AnyTextSurvivesTheRoundTripOnOneLine)
{
    const Fields cases[] = {
        {"open", "/home/me/My Documents/a b.oxlr"},
        {"reply", "tab\there", "line\nbreak", "cr\rhere", "back\\slash", "\\t literally"},
        {"call", "", "empty fields", ""},
        {"ready"},
    };
    for (const Fields& fields : cases) {
        const std::string line = TabSeparatedLine::encode(fields);
        // Newlines inside fields must be escaped, so each call stays one line on the pipe.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        Fields decoded;
        std::string error;
        ASSERT_TRUE(TabSeparatedLine::decode(line, decoded, error)) << error;
        EXPECT_EQ(decoded, fields);
    }
}

TEST(TabSeparatedLineTest, UnknownOrUnfinishedEscapesAreRefused)
{
    // An unknown escape in a later field or in the first one, and a backslash ending the line, are
    // each refused.
    for (const char* line : {"open\tC:\\path", "open\tends with\\", "x\\q"}) {
        Fields fields;
        std::string error;
        EXPECT_FALSE(TabSeparatedLine::decode(line, fields, error)) << line;
        EXPECT_NE(error.find("escape"), std::string::npos) << error;
    }
}

// Handlers take NUL-terminated texts: a field holding a NUL would reach them
// cut short.
TEST(TabSeparatedLineTest, ANulByteAnywhereIsRefused)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL inside the string, where a plain char literal would end.
    for (const std::string& line : {"saveThumbnail\t0\t0\t/tmp/a.jpg\0.png"s, "\0open"s, "open\t\0"s}) {
        Fields fields;
        std::string error;
        EXPECT_FALSE(TabSeparatedLine::decode(line, fields, error)) << line;
        EXPECT_NE(error.find("NUL byte"), std::string::npos) << error;
    }
}

} // namespace
