// What the whole reader makes of the JavaScript side's input when it is
// careless or hostile, seen from outside: lines that must be refused, and a
// last line the writer did not end.

#include "ReaderDocuments.h"
#include "ReaderSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace oxtest {
namespace {

using namespace std::string_literals;

class ReaderInput : public ::testing::Test {
protected:
    ReaderInput()
        : reader(ReaderSession::headless())
    {
    }

    std::string openWithThumbnails()
    {
        const std::string document = reader.directory().file("thumbnails.oxlr");
        ReaderDocuments::writeWithThumbnails(document, 2);
        return document;
    }

    bool outputHasLineStartingWith(const std::string& prefix)
    {
        const std::vector<std::string>& output = reader.process().transcript();
        return std::any_of(output.begin(), output.end(),
                           [&prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    ReaderSession reader;
};

// Cut at the NUL, the path would name another file, which would be written.
TEST_F(ReaderInput, AFieldHoldingANulByteRefusesTheLineAndNoHandlerRuns)
{
    ASSERT_TRUE(reader.call({"open", openWithThumbnails()}).result) << reader.context();
    const std::string shortened = reader.directory().file("out.jpg");
    const std::string line = "saveThumbnail\t0\t0\t" + shortened + "\0.png"s;

    ASSERT_TRUE(reader.process().send({line}));

    const std::optional<std::string> error = reader.process().waitForLineStartingWith("error\t", kAnswerTimeoutMs);
    ASSERT_TRUE(error) << reader.context();
    EXPECT_EQ(*error, "error\tmalformed call: NUL byte at column " + std::to_string(line.find('\0') + 1));
    // Answered after the refused line: anything it did would be done by now.
    ASSERT_TRUE(reader.call({"getPageSize", "0"}).result) << reader.context();
    EXPECT_FALSE(outputHasLineStartingWith("result\tsaveThumbnail\t")) << reader.context();
    EXPECT_EQ(reader.log().countContaining("Trying to save thumbnail"), 0u) << reader.context();
    EXPECT_FALSE(fileExists(shortened));
}

TEST_F(ReaderInput, ALastCallWithoutALineBreakIsAnswered)
{
    ASSERT_TRUE(reader.call({"open", openWithThumbnails()}).result) << reader.context();

    ASSERT_TRUE(reader.process().write("getPageSize\t0"));
    reader.process().closeInput();

    const std::optional<std::string> result =
        reader.process().waitForLineStartingWith("result\tgetPageSize\t", kAnswerTimeoutMs);
    ASSERT_TRUE(result) << reader.context();
    EXPECT_EQ(*result, "result\tgetPageSize\ttrue");
    EXPECT_TRUE(outputHasLineStartingWith("reply\tgetPageSize\t")) << reader.context();
}

} // namespace
} // namespace oxtest
