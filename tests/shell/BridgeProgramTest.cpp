// What the whole reader makes of the JavaScript side's input when it is
// careless or hostile, seen from outside.

#include "ReaderDocuments.h"
#include "ReaderSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace oxtest {
namespace {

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
