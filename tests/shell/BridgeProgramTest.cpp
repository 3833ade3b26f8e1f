// What the whole reader makes of the JavaScript side's input when it is
// careless or hostile, seen from outside: lines that must be refused, and a
// last line the writer did not end.

#include "ReaderDocuments.h"
#include "ReaderSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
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

// The JavaScript side made the pipe of the reader's output non-blocking and
// reads it late: a full pipe says that it is behind, not that it has gone.
TEST(ReaderOutput, ANonBlockingOutputReadLateGetsEveryAnswerWholeAndTheReaderGoesOn)
{
    const int calls = 2000; // answers of some 80 KB, more than a pipe holds
    ReaderSession reader(ReaderSession::headless(), ReaderProcess::User::Test, ReaderProcess::Output::NonBlocking);
    const std::string document = reader.directory().file("sample.oxlr");
    ReaderDocuments::writeSample(document, 1, 768, 1024);
    ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    std::string lines;
    for (int i = 0; i < calls; ++i)
        lines += "getPageSize\t0\n";

    ASSERT_TRUE(reader.process().write(lines));
    // Long enough for the reader to fill the pipe and find it full.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    int replies = 0;
    int results = 0;
    std::vector<std::string> others;
    while (results < calls) {
        const std::optional<std::string> line = reader.process().nextLine(kAnswerTimeoutMs);
        if (!line)
            break;
        if (*line == "reply\tgetPageSize\t768 1024")
            ++replies;
        else if (*line == "result\tgetPageSize\ttrue")
            ++results;
        else
            others.push_back(*line);
    }
    EXPECT_EQ(replies, calls);
    EXPECT_EQ(results, calls);
    EXPECT_TRUE(others.empty()) << others.size() << " other lines, the first: " << others.front();
    EXPECT_TRUE(reader.process().running()) << "it ended";
    EXPECT_TRUE(reader.call({"getPageSize", "0"}).result) << reader.log().text();
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM";
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit);
}

} // namespace
} // namespace oxtest
