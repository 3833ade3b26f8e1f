/*
 * Drives an X display through Xlib and the XTest extension. The constructor opens the connection
 * and checks for XTest. waitForWindow finds the reader's window by its size and records that
 * window, its offset on the root and its top-level ancestor. The other methods then capture that
 * window's pixels, fake pointer and key input at window coordinates, or hide and show it. They
 * rely on what waitForWindow stored, so it must succeed first.
 */
#include "XDisplayInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace oxtest {

namespace {

Display* asDisplay(void* display)
{
    return static_cast<Display*>(display);
}

// A window that goes away between two requests must not end the test
// program: Xlib's default handler would exit.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The deepest viewable window of the size asked for, below parent.
Window findWindow(Display* display, Window parent, int width, int height)
{
    Window root = 0;
    Window parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window whose tree cannot be read yields no match.
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // Children are searched before the child itself, so a nested window of the same size wins
        // over a frame around it.
        found = findWindow(display, children[i], width, height);
        // Only InputOutput windows count, since InputOnly windows have no pixels to capture.
        if (found == 0 && attributes.width == width && attributes.height == height
            && attributes.c_class == InputOutput)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// The ancestor of window that is a child of the root.
Window topLevelOf(Display* display, Window window)
{
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return window;
        if (children)
            XFree(children);
        // The climb stops at a child of the root, or at a window with no parent.
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

XDisplayInput::XDisplayInput(const std::string& display)
{
    // Xlib's error handler is process-wide, so it covers this connection from its first request.
    XSetErrorHandler(ignoreErrors);
    m_display = XOpenDisplay(display.c_str());
    if (!m_display) {
        m_error = "cannot open display " + display;
        return;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    // Without XTest no pointer or key event can be faked, so this counts as an error even though
    // the display opened.
    if (!XTestQueryExtension(asDisplay(m_display), &event, &error, &major, &minor))
        m_error = "the display has no XTest extension";
}

XDisplayInput::~XDisplayInput()
{
    if (m_display)
        XCloseDisplay(asDisplay(m_display));
}

const std::string& XDisplayInput::error() const
{
    return m_error;
}

bool XDisplayInput::waitForWindow(int width, int height, int timeoutMs)
{
    if (!m_display)
        return false;
    Display* display = asDisplay(m_display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Each pass searches again from the root until a viewable window of the asked size exists.
        m_window = findWindow(display, DefaultRootWindow(display), width, height);
        Window child = 0;
        // The window's origin in root coordinates is kept, so moveTo can turn window coordinates
        // into the root ones XTest expects.
        if (m_window != 0
            && XTranslateCoordinates(display, m_window, DefaultRootWindow(display), 0, 0, &m_rootX, &m_rootY, &child)) {
            // hide and show act on this top-level ancestor, not on the inner window.
            m_topLevel = topLevelOf(display, m_window);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pause(20);
    }
}

XDisplayInput::Image XDisplayInput::capture()
{
    Image image;
    if (!m_display || m_window == 0)
        return image;
    Display* display = asDisplay(m_display);
    XWindowAttributes attributes;
    // Requests already sent, such as faked input, are handled before the size and pixels are read.
    XSync(display, False);
    // The size is read afresh for each capture, so the image follows the window's current size.
    if (!XGetWindowAttributes(display, m_window, &attributes))
        return image;
    XImage* shot = XGetImage(display, m_window, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!shot)
        return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels.push_back(static_cast<uint32_t>(XGetPixel(shot, x, y) & 0xffffff));
    XDestroyImage(shot);
    return image;
}

XDisplayInput::Image XDisplayInput::captureOnceSettled(std::chrono::milliseconds settled,
                                                      std::chrono::milliseconds timeout,
                                                      std::chrono::milliseconds interval,
                                                      const std::function<bool(const Image&)>& done)
{
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + timeout;
    Image image = capture();
    std::chrono::steady_clock::time_point unchangedSince = std::chrono::steady_clock::now();
    // Any change restarts the clock. A frame is returned early only once it has stayed the same
    // for settled and done accepts it. At the deadline the last frame seen is returned, settled or
    // not.
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(interval);
        Image next = capture();
        if (next.pixels != image.pixels) {
            image = std::move(next);
            unchangedSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - unchangedSince >= settled && done(image)) {
            break;
        }
    }
    return image;
}

void XDisplayInput::moveTo(int x, int y)
{
    Display* display = asDisplay(m_display);
    XTestFakeMotionEvent(display, DefaultScreen(display), m_rootX + x, m_rootY + y, CurrentTime);
    XSync(display, False);
}

void XDisplayInput::button(bool pressed)
{
    Display* display = asDisplay(m_display);
    XTestFakeButtonEvent(display, 1, pressed ? True : False, CurrentTime);
    XSync(display, False);
}

void XDisplayInput::drag(int fromX, int fromY, int toX, int toY, int steps, int stepMs)
{
    moveTo(fromX, fromY);
    // With 12 steps at 15 ms there are 14 pauses: one before the press, twelve in the loop and one
    // before the release, about 210 ms in all.
    pause(stepMs);
    button(true);
    for (int i = 1; i <= steps; ++i) {
        pause(stepMs);
        // The division truncates: from 390 to 10 in 12 steps, step 1 gives 390 + (-380 * 1 / 12) =
        // 390 - 31 = 359, and step 12 lands exactly on 10.
        moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    }
    pause(stepMs);
    button(false);
}

void XDisplayInput::tap(int x, int y)
{
    moveTo(x, y);
    // The 50 ms pauses keep the move, the press and the release apart in time, unlike click, which
    // sends its press and release back to back.
    pause(50);
    button(true);
    pause(50);
    button(false);
}

void XDisplayInput::click(int x, int y, unsigned buttonNumber)
{
    moveTo(x, y);
    Display* display = asDisplay(m_display);
    XTestFakeButtonEvent(display, buttonNumber, True, CurrentTime);
    XTestFakeButtonEvent(display, buttonNumber, False, CurrentTime);
    XSync(display, False);
}

void XDisplayInput::pressEscape()
{
    Display* display = asDisplay(m_display);
    // The key code is looked up from the display's current keyboard mapping.
    const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, escape, True, CurrentTime);
    XTestFakeKeyEvent(display, escape, False, CurrentTime);
    XSync(display, False);
}

void XDisplayInput::hide()
{
    Display* display = asDisplay(m_display);
    // Unmapping the top-level window hides the whole frame around the reader's window. show maps
    // that same window back.
    XUnmapWindow(display, m_topLevel);
    XSync(display, False);
}

void XDisplayInput::show()
{
    Display* display = asDisplay(m_display);
    XMapWindow(display, m_topLevel);
    XSync(display, False);
}

} // namespace oxtest
