/*
 * Starts an X server, opens a display connection for capture and input, launches the reader on
 * that display at a chosen window size, and waits until it is ready and its window is mapped.
 * Calls go startDisplay, then start, then waitUntilShown, because start needs the server's display
 * name and waitUntilShown needs the opened input.
 */
#include "WindowedReader.h"

#include <vector>

namespace oxtest {

std::string WindowedReader::screen(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height) + "x24";
}

std::string WindowedReader::startDisplay(XvfbServer& xvfb, std::unique_ptr<XDisplayInput>& input,
                                         const std::string& screen)
{
    // The input is only created once the server is up; an empty answer means both steps worked.
    if (!xvfb.start(screen, 10000))
        return "no X server for the window: " + xvfb.error();
    input = std::make_unique<XDisplayInput>(xvfb.display());
    if (!input->error().empty())
        return "no window capture or input: " + input->error();
    return std::string();
}

std::unique_ptr<ReaderSession> WindowedReader::start(const XvfbServer& xvfb, int width, int height)
{
    // For example, 400 and 300 pass PAGORA_SCREEN_SIZE=400x300.
    return std::make_unique<ReaderSession>(std::vector<std::string>{
        "SDL_VIDEODRIVER=x11", "DISPLAY=" + xvfb.display(),
        "PAGORA_SCREEN_SIZE=" + std::to_string(width) + "x" + std::to_string(height)});
}

::testing::AssertionResult WindowedReader::waitUntilShown(ReaderSession& reader, XDisplayInput& input, int width,
                                                          int height)
{
    // The window search only runs once the reader has printed its ready line.
    if (!reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs))
        return ::testing::AssertionFailure() << "the reader never took calls\n" << reader.context();
    if (!input.waitForWindow(width, height, kAnswerTimeoutMs))
        return ::testing::AssertionFailure() << "no window of " << width << " x " << height << "\n"
                                             << reader.context();
    return ::testing::AssertionSuccess();
}

} // namespace oxtest
