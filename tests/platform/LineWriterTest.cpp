// The writer against a pipe whose reader makes it non-blocking and then falls
// behind: a full pipe is waited out, and every line arrives whole.
#include "platform/pdl/LineWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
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

class LineWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(m_pipe), 0);
        ASSERT_EQ(fcntl(m_pipe[1], F_SETFL, fcntl(m_pipe[1], F_GETFL) | O_NONBLOCK), 0);
    }
    void TearDown() override
    {
        for (int fd : m_pipe)
            if (fd >= 0)
                close(fd);
    }
    void closeWriteEnd()
    {
        close(m_pipe[1]);
        m_pipe[1] = -1;
    }

    int m_pipe[2] = {-1, -1};
};

TEST_F(LineWriterTest, AFullNonBlockingPipeIsWaitedOutAndEveryLineArrivesWhole)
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

} // namespace
