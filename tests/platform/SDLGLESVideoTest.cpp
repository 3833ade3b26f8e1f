// The OpenGL ES 1.1 context the shell gets from SDL, headless (SDL's dummy
// driver, offscreen EGL surface) and with a window on a private X server.
#include "MesaDriverPin.h"
#include "SDLWindowPixels.h"
#include "TexturedQuad.h"
#include "XvfbServer.h"

#include "platform/egl/SDLGLESVideo.h"

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

using oxplatform::SDLGLESVideo;
using oxtest::TexturedQuad;

namespace {

// Channels are held as int so that the differences taken in isNear can go negative instead of
// wrapping.
typedef std::array<int, 3> Rgb;

// These match the "96x80" that SetUp puts into the screen size variable, so a surface opened
// without an explicit size should come out this size.
const int kWidth = 96;
const int kHeight = 80;
const int kXvfbTimeoutMs = 10000;

// Drops the alpha byte, so read-back pixels and the TexturedQuad colour constants compare as plain
// RGB.
Rgb rgbOf(const unsigned char* rgba)
{
    return {rgba[0], rgba[1], rgba[2]};
}

// Reads from the current GL framebuffer, whose origin is the bottom left: on this 80-pixel-high
// surface, y = 64 lies in the upper part.
Rgb readBackBuffer(int x, int y)
{
    unsigned char pixel[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return rgbOf(pixel);
}

::testing::AssertionResult isNear(const Rgb& actual, const Rgb& expected)
{
    // Each channel may be off by at most 12: 245 against 255 passes (10), 240 against 255 fails
    // (15).
    for (size_t i = 0; i < 3; ++i) {
        if (std::abs(actual[i] - expected[i]) > 12) {
            return ::testing::AssertionFailure() << "got (" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                                 << "), expected (" << expected[0] << ", " << expected[1] << ", "
                                                 << expected[2] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Zero width and height leave the size to SDLGLESVideo. The drivers are pinned only after
// SDL_SetVideoMode, because only a driver already loaded by then can be found and kept.
SDL_Surface* openGLESSurface(int width = 0, int height = 0)
{
    SDL_GL_SetAttribute(static_cast<SDL_GLattr>(SDLGLESVideo::kContextMajorVersion), 1);
    SDL_GL_SetAttribute(static_cast<SDL_GLattr>(SDLGLESVideo::kContextMinorVersion), 1);
    SDL_Surface* surface = SDL_SetVideoMode(width, height, 0, SDL_OPENGL);
    oxtest::MesaDriverPin::pinLoadedDrivers();
    return surface;
}

std::string glString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    // glGetString can answer null, for instance without a current context; the empty string then
    // fails the prefix check below instead of crashing the test.
    return text ? reinterpret_cast<const char*>(text) : "";
}

enum class Mode { Headless, Windowed };

std::string modeName(const ::testing::TestParamInfo<Mode>& info)
{
    // These become the suffixes of the instantiated test names.
    return info.param == Mode::Headless ? "Headless" : "Windowed";
}

class SDLGLESVideoTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        if (GetParam() == Mode::Windowed) {
            m_xvfb.reset(new oxtest::XvfbServer);
            // Without an X server the windowed test is skipped, not failed. TearDown still runs,
            // and stops the server but leaves SDL alone since m_sdlStarted is still false.
            if (!m_xvfb->start("320x240x24", kXvfbTimeoutMs)) {
                GTEST_SKIP() << "no X server for the windowed test: " << m_xvfb->error();
            }
            setenv("DISPLAY", m_xvfb->display().c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
        } else {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
        }
        // Set in both modes, so every surface here that gets no explicit size is 96 x 80.
        setenv(SDLGLESVideo::kScreenSizeVariable, "96x80", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        m_sdlStarted = true;
    }

    void TearDown() override
    {
        if (m_sdlStarted) {
            SDL_Quit();
        }
        if (m_xvfb) {
            m_xvfb->stop();
        }
        // Cleared so the next test, possibly of the headless suite, starts without a size from the
        // environment.
        unsetenv(SDLGLESVideo::kScreenSizeVariable);
    }

    bool m_sdlStarted = false;
    std::unique_ptr<oxtest::XvfbServer> m_xvfb;
};

TEST_P(SDLGLESVideoTest, DisplaysOwnModeGivesAnOpenGLES11ContextOfTheScreenSize)
{
    SDL_Surface* surface = openGLESSurface();

    ASSERT_NE(surface, nullptr) << SDL_GetError();
    EXPECT_EQ(surface->w, kWidth);
    EXPECT_EQ(surface->h, kHeight);
    EXPECT_TRUE(surface->flags & SDL_OPENGL);
    // rfind at position 0 is a prefix test on the version string.
    EXPECT_EQ(glString(GL_VERSION).rfind("OpenGL ES-CM 1.1", 0), 0u) << glString(GL_VERSION);
    // Only the dummy driver should give the offscreen EGL surface.
    EXPECT_EQ(SDLGLESVideo::instance().context().isOffscreen(), GetParam() == Mode::Headless);
    EGLint width = 0;
    EGLint height = 0;
    eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_WIDTH, &width);
    eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_HEIGHT, &height);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
}

// The square covers (16, 16) to (80, 80) of the 96 x 80 surface; each texel
// fills a 32-pixel quarter, the texture's first row at the top.
TEST_P(SDLGLESVideoTest, TexturedQuadIsDrawnAndSwapped)
{
    ASSERT_NE(openGLESSurface(), nullptr) << SDL_GetError();

    TexturedQuad::draw(kWidth, kHeight, 16, 16, 64);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    struct Probe { int x; int y; Rgb colour; };
    // Worked example: (32, 64) is in the left half of the square (16 to 48 across) and its upper
    // half (48 to 80 up), so it shows the top left texel, red.
    const Probe probes[] = {
        {4, 4, {255, 255, 255}},                    // clear colour outside the square
        {88, 40, {255, 255, 255}},
        {32, 64, rgbOf(TexturedQuad::kRed)},        // top left
        {64, 64, rgbOf(TexturedQuad::kGreen)},      // top right
        {32, 32, rgbOf(TexturedQuad::kBlue)},       // bottom left
        {64, 32, rgbOf(TexturedQuad::kYellow)},     // bottom right
    };
    for (const Probe& probe : probes) {
        EXPECT_TRUE(isNear(readBackBuffer(probe.x, probe.y), probe.colour)) << "at " << probe.x << ", " << probe.y;
    }

    SDL_GL_SwapBuffers();
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    // Only the windowed mode has a window to read after the swap; the headless checks end with the
    // swap itself raising no EGL error.
    if (GetParam() == Mode::Windowed) {
        for (const Probe& probe : probes) {
            EXPECT_TRUE(isNear(oxtest::SDLWindowPixels::read(probe.x, probe.y), probe.colour)) << "window at " << probe.x << ", " << probe.y;
        }
    }
}

TEST_P(SDLGLESVideoTest, SDLQuitReleasesTheContextAndSDLCanOpenANewOne)
{
    ASSERT_NE(openGLESSurface(), nullptr) << SDL_GetError();
    ASSERT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT);

    // After SDL_Quit no EGL context may stay current; the restart below then draws again to prove
    // the new context works.
    SDL_Quit();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_NE(openGLESSurface(), nullptr) << SDL_GetError();
    TexturedQuad::draw(kWidth, kHeight, 16, 16, 64);
    EXPECT_TRUE(isNear(readBackBuffer(32, 64), rgbOf(TexturedQuad::kRed)));
}

INSTANTIATE_TEST_SUITE_P(Display, SDLGLESVideoTest, ::testing::Values(Mode::Headless, Mode::Windowed), modeName);

class SDLGLESVideoHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }

    void TearDown() override
    {
        SDL_Quit();
        unsetenv(SDLGLESVideo::kScreenSizeVariable);
    }
};

TEST_F(SDLGLESVideoHeadlessTest, SurfaceSizeComesFromTheCallTheVariableOrTheDevicesScreen)
{
    struct Case { const char* variable; int width; int height; int expectedWidth; int expectedHeight; };
    // A missing, unparsable, zero or three-part variable gives 1024 x 768, the fallback that the
    // dummy driver leads to.
    const Case cases[] = {
        {"96x80", 0, 0, 96, 80},
        {nullptr, 0, 0, 1024, 768},     // the dummy driver knows no display size
        {"wide", 0, 0, 1024, 768},
        {"0x80", 0, 0, 1024, 768},
        {"96x80x3", 0, 0, 1024, 768},
        {"96x80", 64, 48, 64, 48},      // an explicit size wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        if (c.variable) {
            setenv(SDLGLESVideo::kScreenSizeVariable, c.variable, 1);
        } else {
            unsetenv(SDLGLESVideo::kScreenSizeVariable);
        }
        // A fresh start each time: once a mode is set, SDL reports it as the display's.
        SDL_Quit();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // Each case reopens SDL, so the size comes from this case's variable and arguments alone.
        SDL_Surface* surface = openGLESSurface(c.width, c.height);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        EXPECT_EQ(surface->w, c.expectedWidth);
        EXPECT_EQ(surface->h, c.expectedHeight);
        EGLint width = 0;
        eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_WIDTH, &width);
        // The EGL surface is checked as well as the SDL surface, so a mismatch between the two
        // sizes shows up.
        EXPECT_EQ(width, c.expectedWidth);
    }
}

TEST_F(SDLGLESVideoHeadlessTest, OnlyOpenGLES1ContextsAreOffered)
{
    // Asking for major version 2 must make SDL_SetVideoMode fail with an error naming OpenGL ES
    // 1.x and leave no context current.
    SDL_GL_SetAttribute(static_cast<SDL_GLattr>(SDLGLESVideo::kContextMajorVersion), 2);

    EXPECT_EQ(SDL_SetVideoMode(64, 48, 0, SDL_OPENGL), nullptr);
    EXPECT_NE(std::string(SDL_GetError()).find("OpenGL ES 1.x"), std::string::npos) << SDL_GetError();
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST_F(SDLGLESVideoHeadlessTest, SurfaceWithoutOpenGLFlagGetsNoContext)
{
    SDL_Surface* surface = SDL_SetVideoMode(64, 48, 0, 0);

    ASSERT_NE(surface, nullptr) << SDL_GetError();
    EXPECT_FALSE(surface->flags & SDL_OPENGL);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    // Swapping with no GL context still has to return; the test asks no more of it.
    SDL_GL_SwapBuffers();
}

} // namespace
