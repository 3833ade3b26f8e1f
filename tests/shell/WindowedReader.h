#ifndef TESTS_SHELL_WINDOWEDREADER_H
#define TESTS_SHELL_WINDOWEDREADER_H

#include "ReaderSession.h"
#include "XDisplayInput.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace oxtest {

// The whole reader in a window of a private X server, started the way every
// windowed test starts it: the server, the display a user sees and acts on,
// then the reader in a window of the size asked for.
struct WindowedReader {
    // A screen of exactly width x height, in colours of 24 bits.
    static std::string screen(int width, int height);
    // Starts the server with the screen given (WIDTHxHEIGHTxDEPTH) and opens
    // its display; answers why that failed, or an empty text.
    static std::string startDisplay(XvfbServer& xvfb, std::unique_ptr<XDisplayInput>& input,
                                    const std::string& screen);
    // The reader on that display, in a window of width x height.
    static std::unique_ptr<ReaderSession> start(const XvfbServer& xvfb, int width, int height);
    // Waits until the reader takes calls and its window of width x height shows.
    static ::testing::AssertionResult waitUntilShown(ReaderSession& reader, XDisplayInput& input, int width,
                                                     int height);
};

} // namespace oxtest

#endif
