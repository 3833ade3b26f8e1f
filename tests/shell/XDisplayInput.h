#ifndef TESTS_SHELL_XDISPLAYINPUT_H
#define TESTS_SHELL_XDISPLAYINPUT_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace oxtest {

// What a user at an X display sees and does with the reader's window: its
// pixels, and pointer and key input injected with the XTest extension. Kept
// apart from the tests because Xlib's macros clash with GoogleTest's names.
class XDisplayInput {
public:
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels; // 0xRRGGBB, rows from the top
        uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    };

    explicit XDisplayInput(const std::string& display);
    ~XDisplayInput();
    XDisplayInput(const XDisplayInput&) = delete;
    XDisplayInput& operator=(const XDisplayInput&) = delete;

    // Empty when the display and its XTest extension can be used.
    const std::string& error() const;

    // Polls until a viewable window of exactly this size shows; false after
    // timeoutMs. The window found is the one the calls below use.
    bool waitForWindow(int width, int height, int timeoutMs);
    // The window's pixels as the server shows them now; empty when unreadable.
    Image capture();
    // Captures the window every interval until it showed settled long
    // unchanged and done holds for it, or until timeout; answers the last
    // capture. A window that never satisfies done costs the whole wait: an
    // upload frame can outlast any shorter sign of having settled.
    Image captureOnceSettled(std::chrono::milliseconds settled, std::chrono::milliseconds timeout,
                             std::chrono::milliseconds interval, const std::function<bool(const Image&)>& done);

    // Pointer and keys, in window coordinates from the top-left corner. Each
    // call is flushed to the server before it returns.
    void moveTo(int x, int y);
    void button(bool pressed);
    // Pressed at the start, moved in steps stepMs apart, released at the end.
    void drag(int fromX, int fromY, int toX, int toY, int steps, int stepMs);
    void tap(int x, int y);
    // A press and a release of another button than the first at the point:
    // 3 is the right button, 4 and 5 a notch of the wheel up and down.
    void click(int x, int y, unsigned buttonNumber);
    void pressEscape();
    // Unmaps and maps again the window's top-level window, as a device takes
    // an application out of the foreground and brings it back.
    void hide();
    void show();

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
    unsigned long m_topLevel = 0;
    int m_rootX = 0;
    int m_rootY = 0;
    std::string m_error;
};

} // namespace oxtest

#endif
