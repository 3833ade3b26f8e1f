// The writer against a pipe whose reader falls behind, or stops reading, with
// the pipe as it came or made non-blocking by the reader: a full pipe is
// waited out and every line arrives whole, until the wait is given up.
#include "platform/pdl/LineWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using oxplatform::LineWriter;

namespace {

// What the reader takes from the pipe once it starts reading, up to the end
// of the stream; it gives up after a long time without a byte.
std::string drain(int fd)
{
    std::string text;
    char buffer[8192];
    for (;;) {
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, 20000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return text;
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(count));
    }
}

size_t unreadBytes(int fd)
{
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<size_t>(count) : 0;
}

// What the pipe holds now, with the writer still holding its end.
std::string takeUnread(int fd)
{
    std::string text;
    char buffer[8192];
    for (size_t unread = unreadBytes(fd); unread > 0; unread = unreadBytes(fd)) {
        const ssize_t count = read(fd, buffer, std::min(unread, sizeof buffer));
        if (count <= 0)
            break;
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

// How the reader holds the pipe: as it came, where a write waits for room,
// or made non-blocking, where a write to a full pipe fails at once.
struct PipeMode {
    const char* name;
    bool nonBlocking;
};

void PrintTo(const PipeMode& mode, std::ostream* out)
{
    *out << mode.name;
}

class LineWriterTest : public ::testing::TestWithParam<PipeMode> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(m_pipe), 0);
        ASSERT_EQ(pipe(m_giveUp), 0);
        if (GetParam().nonBlocking) {
            ASSERT_EQ(fcntl(m_pipe[1], F_SETFL, fcntl(m_pipe[1], F_GETFL) | O_NONBLOCK), 0);
        }
    }
    void TearDown() override
    {
        for (int fd : {m_pipe[0], m_pipe[1], m_giveUp[0], m_giveUp[1]}) {
            if (fd >= 0)
                close(fd);
        }
    }
    void closeWriteEnd()
    {
        close(m_pipe[1]);
        m_pipe[1] = -1;
    }
    // The pipe has taken nothing more for a while: the writer waits for room.
    bool waitUntilPipeIsFull()
    {
        size_t unread = unreadBytes(m_pipe[0]);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const size_t before = unread;
            unread = unreadBytes(m_pipe[0]);
            if (unread > 0 && unread == before)
                return true;
        }
        return false;
    }
    void giveUp()
    {
        const char wake = 1;
        ASSERT_EQ(write(m_giveUp[1], &wake, 1), 1);
    }

    int m_pipe[2] = {-1, -1};
    int m_giveUp[2] = {-1, -1};
};

TEST_P(LineWriterTest, AFullPipeIsWaitedOutAndEveryLineArrivesWhole)
{
    // Far more than the pipe holds, with lines longer than the pipe itself
    // among them, which can only go out in parts.
    std::vector<std::string> lines;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const size_t length = i % 1000 == 999 ? 200000 : 60;
        lines.push_back("reply\tgetPageSize\t" + std::to_string(i) + " " + std::string(length, 'a' + i % 26));
        expected += lines.back() + '\n';
    }
    LineWriter writer(m_pipe[1]);
    std::string received;
    // Starts reading only after the writer has met a full pipe.
    std::thread reader([this, &received] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        received = drain(m_pipe[0]);
    });

    size_t written = 0;
    while (written < lines.size() && writer.writeLine(lines[written]))
        ++written;
    closeWriteEnd();
    reader.join();

    EXPECT_EQ(written, lines.size()) << "a line failed";
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "the stream differs from the lines written";
}

// The program has been asked to end while nobody reads its output: the wait
// ends, what the pipe does not take is dropped, and what it took is whole
// lines. A line that finds room later still goes out.
TEST_P(LineWriterTest, AWaitForAFullPipeEndsOnceGivenUpAndOnlyWholeLinesWereWritten)
{
    const std::string line(59, 'x');
    LineWriter writer(m_pipe[1]);
    writer.setGiveUpFileDescriptor(m_giveUp[0]);
    std::future<size_t> linesWritten = std::async(std::launch::async, [&writer, &line] {
        size_t written = 0;
        while (writer.writeLine(line))
            ++written;
        return written;
    });
    ASSERT_TRUE(waitUntilPipeIsFull()) << "the writer never waited";

    giveUp();

    const bool ended = linesWritten.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended)
        drain(m_pipe[0]); // lets the writer go, for the test to end
    ASSERT_TRUE(ended) << "still waiting 5 s after the wait was given up";
    const std::string received = takeUnread(m_pipe[0]);
    const size_t written = linesWritten.get();
    EXPECT_EQ(received.size(), written * (line.size() + 1));
    EXPECT_TRUE(received == [&] {
        std::string lines;
        for (size_t i = 0; i < written; ++i)
            lines += line + '\n';
        return lines;
    }()) << "the stream is not the lines written, whole";

    ASSERT_TRUE(writer.writeLine("after")) << "a line that finds room is dropped";
    closeWriteEnd();
    EXPECT_EQ(drain(m_pipe[0]), "after\n");
}

// A line far longer than the pipe, that nobody reads: the writer must still
// see the give-up, so it may never wait inside a write for room that a
// blocking pipe does not have. Once the grace for a line begun is over, the
// line ends cut and nothing more goes out.
TEST_P(LineWriterTest, ALongLineThatFindsNoRoomHoldsTheWriterNoLongerThanTheGraceOnceGivenUp)
{
    const std::string line(200000, 'x');
    LineWriter writer(m_pipe[1]);
    writer.setGiveUpFileDescriptor(m_giveUp[0]);
    std::future<bool> written = std::async(std::launch::async, [&writer, &line] { return writer.writeLine(line); });
    ASSERT_TRUE(waitUntilPipeIsFull()) << "the writer never waited";

    giveUp();

    const bool ended = written.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended)
        drain(m_pipe[0]); // lets the writer go, for the test to end
    ASSERT_TRUE(ended) << "still writing 5 s after the wait was given up";
    EXPECT_FALSE(written.get());
    const std::string received = takeUnread(m_pipe[0]);
    EXPECT_EQ(received, line.substr(0, received.size())) << "not the start of the line";
    EXPECT_FALSE(writer.writeLine("after")) << "a line glued to a line cut short";
}

// The output takes the rest of a line begun soon after the give-up: the line
// arrives whole.
TEST_P(LineWriterTest, ALongLineBegunWhenTheWaitIsGivenUpIsFinishedIfTheOutputTakesItSoon)
{
    const std::string line(200000, 'y');
    LineWriter writer(m_pipe[1]);
    writer.setGiveUpFileDescriptor(m_giveUp[0]);
    std::future<bool> written = std::async(std::launch::async, [&writer, &line] { return writer.writeLine(line); });
    ASSERT_TRUE(waitUntilPipeIsFull()) << "the writer never waited";

    giveUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(LineWriter::kGiveUpGraceMs / 5));
    std::string received;
    std::thread reader([this, &received] { received = drain(m_pipe[0]); });
    const bool whole = written.get();
    closeWriteEnd();
    reader.join();

    EXPECT_TRUE(whole) << "the line was cut";
    EXPECT_EQ(received.size(), line.size() + 1);
    EXPECT_TRUE(received == line + '\n') << "the stream is not the line, whole";
}

INSTANTIATE_TEST_SUITE_P(Pipes, LineWriterTest,
                         ::testing::Values(PipeMode{"Blocking", false}, PipeMode{"NonBlocking", true}),
                         [](const ::testing::TestParamInfo<PipeMode>& info) { return info.param.name; });

} // namespace
