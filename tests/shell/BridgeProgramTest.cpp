// What the whole reader makes of the JavaScript side's input when it is
// careless or hostile, seen from outside: lines that must be refused, a last
// line the writer did not end, and an output read late or no longer read.

#include "ReaderDocuments.h"
#include "ReaderSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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

// How the JavaScript side holds the pipe of the reader's output: as it came,
// where a write to a full pipe waits, or made non-blocking, where it fails.
struct OutputMode {
    const char* name;
    ReaderProcess::Output output;
};

const OutputMode kOutputModes[] = {
    {"Blocking", ReaderProcess::Output::Blocking},
    {"NonBlocking", ReaderProcess::Output::NonBlocking},
};

void PrintTo(const OutputMode& mode, std::ostream* out)
{
    *out << mode.name;
}

void openSample(ReaderSession& reader, int pages)
{
    const std::string document = reader.directory().file("sample.oxlr");
    ReaderDocuments::writeSample(document, pages, 768, 1024);
    ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
}

std::string repeatedCall(const std::string& line, int times)
{
    std::string lines;
    for (int i = 0; i < times; ++i)
        lines += line;
    return lines;
}

class ReaderOutputReadLate : public ::testing::TestWithParam<OutputMode> {};

// The JavaScript side reads the reader's output late: a full pipe says that
// it is behind, not that it has gone.
TEST_P(ReaderOutputReadLate, GetsEveryAnswerWholeAndTheReaderGoesOn)
{
    const int calls = 2000; // answers of some 80 KB, more than a pipe holds
    ReaderSession reader(ReaderSession::headless(), ReaderProcess::User::Test, GetParam().output);
    ASSERT_NO_FATAL_FAILURE(openSample(reader, 1));

    ASSERT_TRUE(reader.process().write(repeatedCall("getPageSize\t0\n", calls)));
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

INSTANTIATE_TEST_SUITE_P(Outputs, ReaderOutputReadLate, ::testing::ValuesIn(kOutputModes),
                         [](const ::testing::TestParamInfo<OutputMode>& info) { return info.param.name; });

// The host ends the reader with a signal while its JavaScript side no longer
// reads its output.
struct SignalToFullOutput {
    const char* name;
    ReaderProcess::Output output;
    int signal;
};

void PrintTo(const SignalToFullOutput& signal, std::ostream* out)
{
    *out << signal.name;
}

class ReaderWithFullOutput : public ::testing::TestWithParam<SignalToFullOutput> {
protected:
    // Any line the reader may write to this session's calls; a line cut
    // short, or two glued together, is none of them.
    static bool isWholeLine(const std::string& line)
    {
        static const std::vector<std::string> known = {
            "ready",
            "result\topen\ttrue",
            "reply\tgetPageSize\t768 1024",
            "result\tgetPageSize\ttrue",
            "result\tsetPageIndex\ttrue",
            "call\tonScrollToPage\t0",
            "call\tonScrollToPage\t1",
            "Error: failed calling 'onScrollToPage'",
        };
        return std::find(known.begin(), known.end(), line) != known.end();
    }
};

// It ends in order, whatever its output holds: what cannot be written by then
// is dropped, and what was written is whole.
TEST_P(ReaderWithFullOutput, EndsInOrderSoonAfterTheSignalAndWhatItWroteIsWhole)
{
    const int kEndLimitMs = 5000; // ends within a second or two; the margin is for slow builds
    ReaderSession reader(ReaderSession::headless(), ReaderProcess::User::Test, GetParam().output);
    ASSERT_NO_FATAL_FAILURE(openSample(reader, 2));
    // Answers of some 150 KB, with page changes among them, whose JavaScript
    // calls are made on the reader's own initiative and find the output full too.
    const std::string turns = "setPageIndex\t1\n" + repeatedCall("getPageSize\t0\n", 10) + "setPageIndex\t0\n"
        + repeatedCall("getPageSize\t0\n", 10);
    ASSERT_TRUE(reader.process().write(repeatedCall(turns, 150)));
    ASSERT_TRUE(reader.process().waitUntilOutputIsFull(kAnswerTimeoutMs))
        << reader.process().unreadOutputBytes() << " bytes unread\n" << reader.context();

    reader.process().signal(GetParam().signal);

    const std::optional<ReaderProcess::Exit> exit =
        reader.process().waitForExit(kEndLimitMs, ReaderProcess::OutputWhileWaiting::Unread);
    ASSERT_TRUE(exit) << "still running " << kEndLimitMs << " ms after the signal\n" << reader.log().text();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit) << "\n" << reader.log().text();
    const std::vector<std::string>& output = reader.process().transcript();
    const auto broken = std::find_if_not(output.begin(), output.end(), isWholeLine);
    EXPECT_TRUE(broken == output.end()) << "line " << (broken - output.begin() + 1) << " of " << output.size()
                                        << " is not whole: " << *broken;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ReaderWithFullOutput,
    ::testing::Values(SignalToFullOutput{"TermToBlocking", ReaderProcess::Output::Blocking, SIGTERM},
                      SignalToFullOutput{"TermToNonBlocking", ReaderProcess::Output::NonBlocking, SIGTERM},
                      SignalToFullOutput{"InterruptToBlocking", ReaderProcess::Output::Blocking, SIGINT},
                      SignalToFullOutput{"InterruptToNonBlocking", ReaderProcess::Output::NonBlocking, SIGINT}),
    [](const ::testing::TestParamInfo<SignalToFullOutput>& info) { return info.param.name; });

} // namespace
} // namespace oxtest
