/*
 * Tests for Renderer, driven against a mock delegate, a recording GLES layer, the syslog recorder
 * and a replaced process clock. Each test starts with settings in the shared common properties, a
 * frozen clock, and a renderer holding only a weak pointer to a nice mock. makeReady then
 * initialises it, installs a ProbeNode root and resizes to 320 x 480 with an orthographic camera.
 * The cases cover missing or deleted delegates and the order of steps in init, resize and the
 * frame. They also cover texture uploads, elapsed times, slow-phase warnings, input, pause, the
 * dispatch thread, clip and transform geometry, and destruction order.
 */
#include "oxengine/renderer/Renderer.h"

#include "oxengine/core/CommonProperties.h"
#include "oxengine/core/TimerScheduler.h"
#include "oxengine/input/InputEvent.h"
#include "oxengine/renderer/Camera.h"
#include "oxengine/renderer/Node.h"
#include "oxengine/renderer/RendererDelegate.h"
#include "oxengine/renderer/SceneGraph.h"
#include "oxengine/renderer/Texture.h"
#include "oxengine/renderer/interface/TextureLoader.h"
#include "oxengine/util/LockTimeout.h"
#include "platform/gles-recorder/GLESRecorder.h"

#include "SyslogRecorder.h"

#include <Magick++.h>

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using oxengine::core::CommonProperties;
using oxengine::core::TimerScheduler;
using oxengine::input::InputEvent;
using oxengine::renderer::Camera;
using oxengine::renderer::Node;
using oxengine::renderer::Renderer;
using oxengine::renderer::RendererDelegate;
using oxplatform::GLESRecorder;
using oxtest::SyslogRecorder;
using ::testing::_;
using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NiceMock;

// --- the process clock
//
// The renderer times its frames with clock(), the processor time of the whole
// process. This program's clock() replaces the C library's: it follows the
// real processor time until a test freezes it, and then moves only when the
// test advances it, so elapsed times and slow phases can be set exactly.

namespace {

// While set, clock() returns g_clockTicks instead of the real processor time. Both are atomics so
// clock() may read them on any thread while a test changes them.
std::atomic<bool> g_clockFrozen(false);
std::atomic<long> g_clockTicks(0);

// Process CPU time in microseconds, the tick unit the tests assume for clock(): 16000 ticks is
// 0.016 s.
std::clock_t realProcessorTime()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // For example, 2 s and 500000 ns give 2000000 + 500 = 2000500 ticks.
    return static_cast<std::clock_t>(now.tv_sec * 1000000L + now.tv_nsec / 1000L);
}

struct ProcessClock {
    static void freezeAt(long ticks)
    {
        // Stores the ticks before raising the flag, so a clock() call that sees the clock frozen
        // also sees the new value.
        g_clockTicks = ticks;
        g_clockFrozen = true;
    }
    // Moves the returned value only while frozen. Advances accumulate: two of 20000 make 40000.
    static void advance(long ticks) { g_clockTicks += ticks; }
    // Back to real processor time; the frozen count stays stored but is no longer read.
    static void release() { g_clockFrozen = false; }
};

} // namespace

// Defined at global scope, outside the anonymous namespace, so that it is the program's clock()
// and the renderer's calls reach it.
std::clock_t clock() noexcept
{
    if (g_clockFrozen)
        return static_cast<std::clock_t>(g_clockTicks.load());
    return realProcessorTime();
}

namespace {

// Every delegate callback is mocked. The fixture wraps it in NiceMock, so calls without an
// expectation pass silently.
class MockRendererDelegate : public RendererDelegate {
public:
    MOCK_METHOD(void, willInit, (Renderer*), (override));
    MOCK_METHOD(void, didInit, (Renderer*), (override));
    MOCK_METHOD(void, willResizeTo, (Renderer*, unsigned, unsigned), (override));
    MOCK_METHOD(void, didResizeTo, (Renderer*, unsigned, unsigned), (override));
    MOCK_METHOD(void, onInput, (Renderer*, const InputEvent&), (override));
    MOCK_METHOD(void, didUpdate, (Renderer*, double), (override));
    MOCK_METHOD(void, willPause, (Renderer*), (override));
    MOCK_METHOD(void, didPause, (Renderer*), (override));
};

// A leaf that remembers how it was updated and drawn.
class ProbeNode : public Node {
public:
    // Sized 100 x 50 x 0, which gives geometry tests a centre (50, 25) under the default anchor.
    explicit ProbeNode(Renderer* renderer)
        : Node(renderer, Eigen::Vector3f(100.0f, 50.0f, 0.0f))
    {
        setName("probe");
    }

    void update(double elapsed) override { updates.push_back(elapsed); }
    // Counts draws and runs the optional hook, which tests use to note the order of steps or to
    // spend clock ticks inside the draw phase.
    void render() override
    {
        ++renders;
        if (whileDrawing)
            whileDrawing();
    }
    // Returns an empty pointer; no test here clones a probe.
    boost::shared_ptr<Node> clone() override { return boost::shared_ptr<Node>(); }
    bool isInBranch(boost::shared_ptr<Node>) override { return false; }
    bool isChild(boost::shared_ptr<Node>) override { return false; }
    bool isReady() override { return true; }

    // Elapsed times in call order; 0.0 entries come from zero passes.
    std::vector<double> updates;
    int renders = 0;
    std::function<void()> whileDrawing;
};

// What the delegate found at each step of initialisation.
struct InitObservations {
    // Whether a scene graph existed, and whether the loader's start record had been logged, at the
    // moment each callback ran.
    bool atWillInit = false;
    bool loaderStartedAtWillInit = false;
    bool atDidInit = false;
    bool loaderStartedAtDidInit = false;
};

// Renderer records begin with the level and then this source path; logged() relies on that prefix.
const char* const kSource = "oxengine/renderer/Renderer.cpp:";

// True when a record of this level, from this function of the renderer's
// source, carries exactly this text.
bool logged(const std::string& level, const std::string& function, const std::string& text)
{
    // A match needs the message to begin with level followed by kSource, and to end with ":" +
    // function + " " + text; what lies between is not checked. For ("Error:", "onInit", t), a
    // message "Error:oxengine/renderer/Renderer.cpp:...:onInit t" matches.
    for (const std::string& message : SyslogRecorder::messages()) {
        const std::string tail = ":" + function + " " + text;
        if (message.rfind(level + kSource, 0) == 0 && message.size() >= tail.size() &&
            message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

// Position of the first record holding the text, or -1.
int recordIndex(const std::string& text)
{
    // Indices follow logging order, so comparing two results tells which record came first.
    const std::vector<std::string> messages = SyslogRecorder::messages();
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i].find(text) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

void putSetting(const std::string& key, const std::string& value)
{
    CommonProperties* properties = CommonProperties::getInstance();
    // Takes the shared properties' mutex, waiting until the deadline from lockDeadline, before
    // writing to the tree the renderer reads.
    boost::unique_lock<boost::timed_mutex> lock(properties->mutex(), oxengine::util::lockDeadline());
    properties->put(key, value);
}

// Aims the camera at the surface as the application does: one unit per pixel,
// origin at the bottom-left corner.
void aimOrthographic(Renderer* renderer, unsigned width, unsigned height)
{
    Camera* camera = renderer->camera();
    camera->setProjectionType(Camera::PROJECTION_ORTHOGRAPHIC);
    camera->setLeft(0.0f);
    camera->setRight(static_cast<float>(width));
    camera->setTop(static_cast<float>(height));
    camera->setBottom(0.0f);
}

// GL function names in call order since the last GLESRecorder::clear().
std::vector<std::string> glCallNames()
{
    return GLESRecorder::names();
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the renderer exists: initialisation reads the working directory, and the
        // processor count sets how many decompression workers start.
        putSetting(CommonProperties::kWorkingDirectoryKey, "./");
        putSetting(CommonProperties::kNumConfProcessorsKey, "1");
        // Frozen before construction, so the first frame measures from a known tick count.
        ProcessClock::freezeAt(1000000);
        delegate = boost::make_shared<NiceMock<MockRendererDelegate>>();
        // The renderer gets only a weak pointer. The fixture's shared pointer is the delegate's
        // only owner, so resetting it makes the delegate vanish for the renderer.
        renderer = boost::make_shared<Renderer>(boost::weak_ptr<RendererDelegate>(delegate));
        // Discards what construction logged and drew, so tests see only their own steps.
        SyslogRecorder::clear();
        GLESRecorder::clear();
    }

    void TearDown() override
    {
        // The renderer is destroyed while the clock is still frozen; only then does the clock
        // return to real time for the next test.
        renderer.reset();
        ProcessClock::release();
    }

    // Initialised, sized to 320 x 480 with the application's camera, and a
    // probe as the scene's root whose creation flag has been dispatched.
    void makeReady()
    {
        // Each resize now aims the camera as the application does, from inside willResizeTo.
        ON_CALL(*delegate, willResizeTo(_, _, _)).WillByDefault(Invoke(aimOrthographic));
        renderer->onInit();
        // Made after onInit, since the scene graph that takes the root exists only from then on.
        root = boost::make_shared<ProbeNode>(renderer.get());
        renderer->sceneGraph()->setRootNode(root);
        renderer->onResize(320, 480);
        // Whatever updates setup gave the root are dropped, so tests start from none.
        root->updates.clear();
        SyslogRecorder::clear();
        GLESRecorder::clear();
    }

    // Loads a small red texture, then draws frames until the decompression
    // thread has delivered it and a frame uploaded it (a generous bound: the
    // thread delivers in its own time). The GL record keeps the last frame's
    // calls only. Null if the loader refused the image.
    boost::shared_ptr<oxengine::renderer::Texture> loadTextureThroughFrames()
    {
        const boost::shared_ptr<oxengine::renderer::Texture> texture =
            renderer->textureLoader()->load(Magick::Image(Magick::Geometry(4, 4), Magick::Color("red")));
        // Up to 20 s of wall time; the frozen process clock could not bound this loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Stops once the texture is loaded, at the deadline, or at once if the loader returned
        // nothing; callers check isLoaded themselves.
        while (texture && !texture->isLoaded() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Cleared before each frame, so the record ends up holding the calls of the frame that
            // uploaded.
            GLESRecorder::clear();
            renderer->onRender();
        }
        return texture;
    }

    boost::shared_ptr<NiceMock<MockRendererDelegate>> delegate;
    boost::shared_ptr<Renderer> renderer;
    boost::shared_ptr<ProbeNode> root;
};

// --- operations without a live delegate

struct MissingDelegateCase {
    // The operation's name, used both in the expected log text and as the test's name, and the
    // call that performs it.
    const char* operation;
    std::function<void(Renderer&)> call;
};

// Lets gtest print the parameter as its operation name.
void PrintTo(const MissingDelegateCase& c, std::ostream* out)
{
    *out << c.operation;
}

class RendererWithoutDelegateTest : public RendererTest, public ::testing::WithParamInterface<MissingDelegateCase> {};

TEST_P(RendererWithoutDelegateTest, LogsAndLeavesTheRendererUnchanged)
{
    // Drops the only owner, so the renderer's weak pointer has expired before the call.
    delegate.reset();

    GetParam().call(*renderer);

    const std::string operation = GetParam().operation;
    // For onResize, for instance, the record ends ":onResize Renderer delegate is null, unable to
    // perform onResize()".
    EXPECT_TRUE(logged("Error:", operation, "Renderer delegate is null, unable to perform " + operation + "()"));
    EXPECT_TRUE(GLESRecorder::calls().empty());
    SyslogRecorder::clear();
    // Neither a scene graph nor a camera exists: even onInit and onResize, which would create
    // them, stopped at the missing delegate.
    EXPECT_EQ(renderer->sceneGraph(), nullptr);
    EXPECT_EQ(renderer->camera(), nullptr);
}

// The last argument names each instance after its operation, such as .../onRender.
INSTANTIATE_TEST_SUITE_P(
    Operations, RendererWithoutDelegateTest,
    ::testing::Values(MissingDelegateCase{"onInit", [](Renderer& r) { r.onInit(); }},
                      MissingDelegateCase{"onResize", [](Renderer& r) { r.onResize(320, 480); }},
                      MissingDelegateCase{"onRender", [](Renderer& r) { r.onRender(); }},
                      MissingDelegateCase{"onPause", [](Renderer& r) { r.onPause(); }},
                      MissingDelegateCase{"onInput", [](Renderer& r) { r.onInput(InputEvent()); }}),
    [](const ::testing::TestParamInfo<MissingDelegateCase>& info) { return std::string(info.param.operation); });

TEST_F(RendererTest, FrameWithoutDelegateStillFiresDueTimersButDrawsNothing)
{
    makeReady();
    delegate.reset();
    bool fired = false;
    // A zero-delay timer on the shared scheduler is due at the next trigger; a nonzero id means
    // the scheduler accepted it.
    ASSERT_NE(TimerScheduler::getInstance()->registerTimer([&fired] { fired = true; }, boost::posix_time::seconds(0)),
              0u);

    renderer->onRender();

    // Timers still run, although the frame stops at the missing delegate before any update, draw
    // or GL call.
    EXPECT_TRUE(fired);
    EXPECT_TRUE(root->updates.empty());
    EXPECT_EQ(root->renders, 0);
    EXPECT_TRUE(GLESRecorder::calls().empty());
}

// --- a delegate that throws the weak-pointer error

struct DeletedDelegateCase {
    // throwFrom makes the operation's first delegate callback throw and, where there is a later
    // callback, expects it zero times. call then runs the operation.
    const char* operation;
    std::function<void(MockRendererDelegate&)> throwFrom;
    std::function<void(Renderer&)> call;
};

void PrintTo(const DeletedDelegateCase& c, std::ostream* out)
{
    *out << c.operation;
}

class RendererDeletedDelegateTest : public RendererTest, public ::testing::WithParamInterface<DeletedDelegateCase> {};

TEST_P(RendererDeletedDelegateTest, IsCaughtLoggedAndEndsTheOperation)
{
    makeReady();
    // Expectations are set after makeReady, so its own init and resize calls do not consume them.
    GetParam().throwFrom(*delegate);

    // The renderer must catch the exception itself.
    EXPECT_NO_THROW(GetParam().call(*renderer));

    const std::string operation = GetParam().operation;
    EXPECT_TRUE(logged("Error:", operation,
                       "Renderer delegate has been deleted while renderer was alive, unable to perform " + operation +
                           "()"));
}

void throwBadWeakPtr()
{
    // The exception boost raises when a shared pointer is made from an expired weak pointer; the
    // renderer reports it as a deleted delegate.
    throw boost::bad_weak_ptr();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RendererDeletedDelegateTest,
    ::testing::Values(
        DeletedDelegateCase{"onInit",
                            [](MockRendererDelegate& d) {
                                EXPECT_CALL(d, willInit(_)).WillOnce(Invoke([](Renderer*) { throwBadWeakPtr(); }));
                                // Zero calls to didInit show that init stops at the failing
                                // callback.
                                EXPECT_CALL(d, didInit(_)).Times(0);
                            },
                            [](Renderer& r) { r.onInit(); }},
        DeletedDelegateCase{"onResize",
                            [](MockRendererDelegate& d) {
                                EXPECT_CALL(d, willResizeTo(_, _, _))
                                    .WillOnce(Invoke([](Renderer*, unsigned, unsigned) { throwBadWeakPtr(); }));
                                EXPECT_CALL(d, didResizeTo(_, _, _)).Times(0);
                            },
                            [](Renderer& r) { r.onResize(640, 480); }},
        DeletedDelegateCase{"onRender",
                            [](MockRendererDelegate& d) {
                                // didUpdate is the callback a frame makes between its two update
                                // passes.
                                EXPECT_CALL(d, didUpdate(_, _))
                                    .WillOnce(Invoke([](Renderer*, double) { throwBadWeakPtr(); }));
                            },
                            [](Renderer& r) { r.onRender(); }},
        DeletedDelegateCase{"onPause",
                            [](MockRendererDelegate& d) {
                                EXPECT_CALL(d, willPause(_)).WillOnce(Invoke([](Renderer*) { throwBadWeakPtr(); }));
                                EXPECT_CALL(d, didPause(_)).Times(0);
                            },
                            [](Renderer& r) { r.onPause(); }},
        DeletedDelegateCase{"onInput",
                            [](MockRendererDelegate& d) {
                                EXPECT_CALL(d, onInput(_, _))
                                    .WillOnce(Invoke([](Renderer*, const InputEvent&) { throwBadWeakPtr(); }));
                            },
                            [](Renderer& r) { r.onInput(InputEvent()); }}),
    [](const ::testing::TestParamInfo<DeletedDelegateCase>& info) { return std::string(info.param.operation); });

TEST_F(RendererTest, FrameEndsAtTheDeletedDelegateWithoutDrawing)
{
    makeReady();
    EXPECT_CALL(*delegate, didUpdate(_, _)).WillOnce(Invoke([](Renderer*, double) { throwBadWeakPtr(); }));

    renderer->onRender();

    // The exception comes before the draw phase, so the probe is never drawn.
    EXPECT_EQ(root->renders, 0);
}

// --- initialisation

TEST_F(RendererTest, InitStartsTheLoaderBetweenWillInitAndDidInitWhichFindsTheSceneGraph)
{
    InitObservations seen;
    {
        // willInit must come before didInit.
        InSequence order;
        EXPECT_CALL(*delegate, willInit(renderer.get())).WillOnce(Invoke([&seen](Renderer* r) {
            seen.atWillInit = r->sceneGraph() != nullptr;
            // "decompression threads." ends the loader's start record. Its absence here and
            // presence at didInit place the loader's start between the two callbacks.
            seen.loaderStartedAtWillInit = recordIndex("decompression threads.") >= 0;
        }));
        EXPECT_CALL(*delegate, didInit(renderer.get())).WillOnce(Invoke([&seen](Renderer* r) {
            seen.atDidInit = r->sceneGraph() != nullptr;
            seen.loaderStartedAtDidInit = recordIndex("decompression threads.") >= 0;
        }));
    }

    renderer->onInit();

    EXPECT_FALSE(seen.atWillInit);
    EXPECT_FALSE(seen.loaderStartedAtWillInit);
    EXPECT_TRUE(seen.atDidInit);
    EXPECT_TRUE(seen.loaderStartedAtDidInit);
    // With the clock frozen, init takes exactly zero processor time.
    EXPECT_TRUE(logged("Info:", "onInit", "Renderer::onInit() elapsed time 0.000000s"));
    EXPECT_FALSE(logged("Error:", "onInit", "Unable to get working directory from common properties."));
}

TEST_F(RendererTest, InitWithoutWorkingDirectoryLogsAndGoesOn)
{
    {
        CommonProperties* properties = CommonProperties::getInstance();
        boost::unique_lock<boost::timed_mutex> lock(properties->mutex(), oxengine::util::lockDeadline());
        // Removes the setting SetUp stored, so init finds none.
        properties->get_child("application").erase("working_directory");
    }
    // didInit is still expected: the missing directory is logged and init goes on to create the
    // scene graph.
    EXPECT_CALL(*delegate, didInit(_));

    renderer->onInit();

    EXPECT_TRUE(logged("Error:", "onInit", "Unable to get working directory from common properties."));
    EXPECT_NE(renderer->sceneGraph(), nullptr);
}

// --- resizing

TEST_F(RendererTest, FirstResizeShowsTheDelegateANewCameraLaterOnesThePreviousViewport)
{
    std::vector<Eigen::Vector2f> seenByDelegate;
    // Records the viewport the camera had when the delegate was asked to resize.
    ON_CALL(*delegate, willResizeTo(_, _, _)).WillByDefault(Invoke([&seenByDelegate](Renderer* r, unsigned, unsigned) {
        seenByDelegate.push_back(r->camera()->viewport());
    }));
    renderer->onInit();

    renderer->onResize(320, 480);
    renderer->onResize(768, 1024);

    ASSERT_EQ(seenByDelegate.size(), 2u);
    // At the first resize the camera is created already sized to the surface. At the second the
    // delegate still sees the old 320 x 480, which becomes 768 x 1024 only after willResizeTo.
    EXPECT_EQ(seenByDelegate[0], Eigen::Vector2f(320.0f, 480.0f));
    EXPECT_EQ(seenByDelegate[1], Eigen::Vector2f(320.0f, 480.0f));
    EXPECT_EQ(renderer->camera()->viewport(), Eigen::Vector2f(768.0f, 1024.0f));
    EXPECT_TRUE(logged("Debug:", "onResize", "Creating camera."));
    EXPECT_TRUE(logged("Debug:", "onResize", "Update camera view port to 768x1024"));
    std::vector<std::string> viewports;
    for (const oxplatform::GLESCall& call : GLESRecorder::callsNamed("glViewport"))
        viewports.push_back(call.text());
    // One viewport call per resize, each covering the whole surface from the origin.
    EXPECT_THAT(viewports, ElementsAre("glViewport(0, 0, 320, 480)", "glViewport(0, 0, 768, 1024)"));
}

TEST_F(RendererTest, ResizeLoadsTheProjectionThenLeavesTheModelViewSelected)
{
    ON_CALL(*delegate, willResizeTo(_, _, _)).WillByDefault(Invoke(aimOrthographic));
    renderer->onInit();
    {
        InSequence order;
        EXPECT_CALL(*delegate, willResizeTo(renderer.get(), 320u, 480u));
        // By didResizeTo the GL work is done: the viewport, then the projection loaded in
        // projection mode, then model-view selected again.
        EXPECT_CALL(*delegate, didResizeTo(renderer.get(), 320u, 480u)).WillOnce(Invoke([](Renderer*, unsigned, unsigned) {
            EXPECT_THAT(glCallNames(),
                        ElementsAre("glViewport", "glMatrixMode", "glLoadMatrixf", "glMatrixMode"));
        }));
    }
    // Drops the GL calls of onInit, so the list holds the resize's alone.
    GLESRecorder::clear();

    renderer->onResize(320, 480);

    const std::vector<oxplatform::GLESCall> modes = GLESRecorder::callsNamed("glMatrixMode");
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].args.at(0), GL_PROJECTION);
    EXPECT_EQ(modes[1].args.at(0), GL_MODELVIEW);
    const Eigen::Matrix4f projection = renderer->camera()->projectionMatrix();
    // The 16 floats given to glLoadMatrixf are the camera's projection in Eigen's column-major
    // order.
    EXPECT_EQ(GLESRecorder::callsNamed("glLoadMatrixf").at(0).floats,
              std::vector<float>(projection.data(), projection.data() + 16));
    // Orthographic x scale 2 / (right - left) = 2 / 320.
    EXPECT_FLOAT_EQ(projection(0, 0), 2.0f / 320.0f);
}

// --- the frame

TEST_F(RendererTest, FrameLoadsTheViewMatrixOnceAndDrawsTheRootInsideAPushPop)
{
    makeReady();

    renderer->onRender();

    // Exactly four calls: the view matrix once, then the root's transform multiplied in between a
    // push and a pop, so it does not carry into the next frame's matrix.
    EXPECT_THAT(glCallNames(), ElementsAre("glLoadMatrixf", "glPushMatrix", "glMultMatrixf", "glPopMatrix"));
    const Eigen::Matrix4f view = renderer->camera()->viewMatrix();
    EXPECT_EQ(GLESRecorder::callsNamed("glLoadMatrixf").at(0).floats,
              std::vector<float>(view.data(), view.data() + 16));
    // The view moves the scene 100 units along negative z.
    EXPECT_FLOAT_EQ(view(2, 3), -100.0f);
    EXPECT_EQ(root->renders, 1);
}

TEST_F(RendererTest, FiresTimersFirstAndTellsTheDelegateBetweenTheTwoUpdatePasses)
{
    makeReady();
    // 16000 ticks make the first pass a real 0.016 s update rather than a zero pass.
    ProcessClock::advance(16000);
    std::vector<std::string> steps;
    TimerScheduler::getInstance()->registerTimer([&steps] { steps.push_back("timer"); }, boost::posix_time::seconds(0));
    EXPECT_CALL(*delegate, didUpdate(renderer.get(), _)).WillOnce(Invoke([this, &steps](Renderer*, double) {
        steps.push_back("didUpdate after " + std::to_string(root->updates.size()) + " update");
        // Re-flags the root, so the zero pass after didUpdate updates it again before drawing.
        root->setNeedsUpdate(true);
    }));
    root->whileDrawing = [this, &steps] { steps.push_back("draw after " + std::to_string(root->updates.size()) + " updates"); };

    renderer->onRender();

    EXPECT_THAT(steps, ElementsAre("timer", "didUpdate after 1 update", "draw after 2 updates"));
}

TEST_F(RendererTest, FrameUploadsDecodedImagesBeforeLoadingTheViewMatrix)
{
    makeReady();
    const boost::shared_ptr<oxengine::renderer::Texture> texture = loadTextureThroughFrames();
    ASSERT_TRUE(texture);
    ASSERT_TRUE(texture->isLoaded());
    const std::vector<std::string> names = glCallNames();
    const auto upload = std::find(names.begin(), names.end(), "glTexImage2D");
    const auto view = std::find(names.begin(), names.end(), "glLoadMatrixf");
    ASSERT_NE(upload, names.end());
    // Within the uploading frame, glTexImage2D comes before the view matrix is loaded.
    EXPECT_LT(upload, view);
}

// A texture whose image the decompression thread has delivered, in its own
// time, with no frame run meanwhile; empty when it never came.
boost::shared_ptr<oxengine::renderer::Texture> loadUntilDelivered(oxengine::renderer::Renderer& renderer)
{
    const boost::shared_ptr<oxengine::renderer::Texture> texture =
        renderer.textureLoader()->load(Magick::Image(Magick::Geometry(4, 4), Magick::Color("red")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits on the renderer, not the texture, and runs no frame, so the image ends up delivered
    // but not uploaded.
    while (texture && !renderer.hasPendingUploads() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Empty on timeout, so callers can assert delivery.
    return renderer.hasPendingUploads() ? texture : boost::shared_ptr<oxengine::renderer::Texture>();
}

TEST_F(RendererTest, TellsWhetherDecodedImagesStillWaitForAFrameToUploadThem)
{
    makeReady();
    EXPECT_FALSE(renderer->hasPendingUploads()) << "nothing was loaded yet";
    const boost::shared_ptr<oxengine::renderer::Texture> texture = loadUntilDelivered(*renderer);
    ASSERT_TRUE(texture) << "the image was never delivered";
    // Delivered but not uploaded: only a frame or an upload tick hands it to GL.
    EXPECT_FALSE(texture->isLoaded());

    renderer->onRender();

    EXPECT_TRUE(texture->isLoaded());
    EXPECT_FALSE(renderer->hasPendingUploads());
}

TEST_F(RendererTest, LoadingTexturesBetweenFramesFiresTimersAndUploadsWithoutDrawing)
{
    makeReady();
    const boost::shared_ptr<oxengine::renderer::Texture> texture = loadUntilDelivered(*renderer);
    ASSERT_TRUE(texture) << "the image was never delivered";
    bool fired = false;
    TimerScheduler::getInstance()->registerTimer([&fired] { fired = true; }, boost::posix_time::seconds(0));
    GLESRecorder::clear();

    // An upload tick between frames fires due timers and uploads. It runs no update pass, no draw
    // and no view-matrix load.
    renderer->onLoadTextures();

    EXPECT_TRUE(fired);
    EXPECT_TRUE(texture->isLoaded());
    EXPECT_FALSE(renderer->hasPendingUploads());
    EXPECT_EQ(root->renders, 0);
    EXPECT_TRUE(root->updates.empty());
    const std::vector<std::string> names = glCallNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "glTexImage2D"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "glLoadMatrixf"), names.end());
}

// The caller takes a frame's uploads out of its length to know what drawing
// it cost: the time is the uploads' own, on the wall clock, and that of the
// last frame or upload tick only.
TEST_F(RendererTest, TellsHowLongTheLastFrameOrTickSpentUploading)
{
    makeReady();
    const boost::shared_ptr<oxengine::renderer::Texture> texture = loadUntilDelivered(*renderer);
    ASSERT_TRUE(texture) << "the image was never delivered";
    const std::chrono::milliseconds slowUpload(60);
    // Sleeps 60 ms of wall time in each upload. The frozen process clock would not show that time,
    // but lastUploadTime does.
    GLESRecorder::setObserver([slowUpload](const oxplatform::GLESCall& call) {
        if (call.name == "glTexImage2D")
            std::this_thread::sleep_for(slowUpload);
    });

    renderer->onLoadTextures();
    GLESRecorder::setObserver(nullptr);

    ASSERT_TRUE(texture->isLoaded());
    EXPECT_GE(renderer->lastUploadTime(), slowUpload);

    // A frame with nothing to upload replaces the figure with its own, which is below 60 ms.
    renderer->onRender();

    EXPECT_LT(renderer->lastUploadTime(), slowUpload);
}

struct ElapsedCase {
    const char* name;
    // ticks pass between the two frames; flaggedDuringFrame re-flags the root from didUpdate;
    // updates is what the root must receive.
    long ticks;
    bool flaggedDuringFrame;
    std::vector<double> updates;
};

void PrintTo(const ElapsedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RendererElapsedTest : public RendererTest, public ::testing::WithParamInterface<ElapsedCase> {};

TEST_P(RendererElapsedTest, SceneReceivesProcessTimeSinceThePreviousFrame)
{
    makeReady();
    // The first frame sets the time the next one measures from.
    renderer->onRender();
    root->updates.clear();
    const ElapsedCase& c = GetParam();
    ProcessClock::advance(c.ticks);
    double delegateElapsed = -1.0;
    EXPECT_CALL(*delegate, didUpdate(_, _)).WillOnce(Invoke([&](Renderer*, double elapsed) {
        delegateElapsed = elapsed;
        if (c.flaggedDuringFrame)
            root->setNeedsUpdate(true);
    }));

    renderer->onRender();

    EXPECT_EQ(root->updates, c.updates);
    // The delegate sees the same elapsed time, ticks / 1000000 seconds, even when that is 0.
    EXPECT_THAT(delegateElapsed, DoubleEq(c.ticks / 1000000.0));
}

// 16000 ticks give 0.016, followed by a zero-pass 0.0 when didUpdate raises the flag. With 0 ticks
// the root gets nothing unless flagged, and then a single 0.0.
INSTANTIATE_TEST_SUITE_P(Frames, RendererElapsedTest,
                         ::testing::Values(ElapsedCase{"busyFrame", 16000, false, {0.016}},
                                           ElapsedCase{"flaggedNodeCatchesUp", 16000, true, {0.016, 0.0}},
                                           // An idle process: the first pass acts as the zero pass.
                                           ElapsedCase{"noProcessorTime", 0, false, {}},
                                           ElapsedCase{"noProcessorTimeFlagged", 0, true, {0.0}}),
                         [](const ::testing::TestParamInfo<ElapsedCase>& info) { return std::string(info.param.name); });

TEST_F(RendererTest, FirstFrameCountsFromTheRenderersConstruction)
{
    // 7000 ticks pass before makeReady. The onInit and onResize in between do not restart the
    // count, so the first frame reports 0.007 s.
    ProcessClock::advance(7000);
    makeReady();

    renderer->onRender();

    EXPECT_EQ(root->updates, std::vector<double>{0.007});
}

// --- slow phases

enum class Phase { timers, upload, update, draw };

// Lets the recording GL advance the process clock while a texture is uploaded.
class SlowUpload {
public:
    // Each glTexImage2D call moves the frozen clock on by ticks, so the upload phase lasts exactly
    // that long. The destructor removes the observer so later GL calls do not.
    explicit SlowUpload(long ticks)
    {
        GLESRecorder::setObserver([ticks](const oxplatform::GLESCall& call) {
            if (call.name == "glTexImage2D")
                ProcessClock::advance(ticks);
        });
    }
    ~SlowUpload() { GLESRecorder::setObserver(nullptr); }
};

struct SlowPhaseCase {
    const char* name;
    Phase phase;
    long ticks;
    const char* warning; // null: none expected
};

void PrintTo(const SlowPhaseCase& c, std::ostream* out)
{
    *out << c.name;
}

class RendererSlowPhaseTest : public RendererTest, public ::testing::WithParamInterface<SlowPhaseCase> {};

TEST_P(RendererSlowPhaseTest, PhaseOfMoreThanFourHundredthsOfASecondIsReported)
{
    makeReady();
    const SlowPhaseCase& c = GetParam();
    const long ticks = c.ticks;
    // A zero-delay timer that spends the ticks while the frame fires timers.
    if (c.phase == Phase::timers)
        TimerScheduler::getInstance()->registerTimer([ticks] { ProcessClock::advance(ticks); },
                                                     boost::posix_time::seconds(0));
    // didUpdate runs inside the update phase, so its ticks count there.
    if (c.phase == Phase::update)
        EXPECT_CALL(*delegate, didUpdate(_, _)).WillOnce(Invoke([ticks](Renderer*, double) {
            ProcessClock::advance(ticks);
        }));
    // The hook runs inside render, so its ticks fall in the draw phase.
    if (c.phase == Phase::draw)
        root->whileDrawing = [ticks] { ProcessClock::advance(ticks); };

    if (c.phase == Phase::upload) {
        // Frames go on until the decompression thread delivered and the upload
        // came; the frozen clock keeps the frames before it at no time at all.
        const SlowUpload slowUpload(ticks);
        const boost::shared_ptr<oxengine::renderer::Texture> texture = loadTextureThroughFrames();
        ASSERT_TRUE(texture);
        ASSERT_TRUE(texture->isLoaded());
    } else {
        renderer->onRender();
    }

    size_t warnings = 0;
    for (const oxtest::SyslogRecord& record : SyslogRecorder::records())
        warnings += record.message.rfind("Warning:", 0) == 0;
    if (c.warning) {
        EXPECT_TRUE(logged("Warning:", "onRender", c.warning)) << ::testing::PrintToString(SyslogRecorder::messages());
        // Exactly one warning: the slow phase, reported with its time in seconds.
        EXPECT_EQ(warnings, 1u);
    } else {
        EXPECT_EQ(warnings, 0u) << ::testing::PrintToString(SyslogRecorder::messages());
    }
}

// 40000 ticks is 0.04 s: a phase that long is reported, and one tick less is not.
INSTANTIATE_TEST_SUITE_P(
    Phases, RendererSlowPhaseTest,
    ::testing::Values(
        SlowPhaseCase{"timersJustBelow", Phase::timers, 39999, nullptr},
        SlowPhaseCase{"timersAtThreshold", Phase::timers, 40000,
                      "TimerScheduler::onTriggerTimers() elapsed time 0.040000."},
        SlowPhaseCase{"uploadJustBelow", Phase::upload, 39999, nullptr},
        SlowPhaseCase{"uploadAtThreshold", Phase::upload, 40000, "Renderer::onTextureLoad() elapsed time 0.040000."},
        SlowPhaseCase{"updateJustBelow", Phase::update, 39999, nullptr},
        SlowPhaseCase{"updateAtThreshold", Phase::update, 40000,
                      "Renderer::onRender() scene update elapsed time 0.040000."},
        SlowPhaseCase{"drawJustBelow", Phase::draw, 39999, nullptr},
        SlowPhaseCase{"drawAtThreshold", Phase::draw, 40000, "Renderer::onRender() scene rendering time 0.040000."}),
    [](const ::testing::TestParamInfo<SlowPhaseCase>& info) { return std::string(info.param.name); });

// --- input, pause and dispatching

TEST_F(RendererTest, InputReachesTheDelegateAndThenTheZeroPass)
{
    makeReady();
    InputEvent event;
    event.action = InputEvent::ACTION_DOWN;
    // The delegate flags the root while handling the event. onInput then runs a zero pass, so the
    // root gets one 0.0 update without any frame.
    EXPECT_CALL(*delegate, onInput(renderer.get(), _)).WillOnce(Invoke([this](Renderer*, const InputEvent& seen) {
        EXPECT_EQ(seen.action, InputEvent::ACTION_DOWN);
        root->setNeedsUpdate(true);
    }));

    renderer->onInput(event);

    EXPECT_EQ(root->updates, std::vector<double>{0.0});
}

TEST_F(RendererTest, PauseTellsTheDelegateWillThenDid)
{
    // Enforces willPause before didPause.
    InSequence order;
    EXPECT_CALL(*delegate, willPause(renderer.get()));
    EXPECT_CALL(*delegate, didPause(renderer.get()));

    renderer->onPause();

    EXPECT_TRUE(logged("Info:", "onPause", "Renderer onPause()."));
}

TEST_F(RendererTest, DispatchNowWorksOnlyOnTheThreadThatInitialisedTheRenderer)
{
    makeReady();
    root->setNeedsUpdate(true);

    // A thread other than the one that ran onInit in makeReady.
    std::thread other([this] { renderer->dispatchNow(); });
    other.join();

    // Refused: the flagged root stays unupdated and a debug record says why.
    EXPECT_TRUE(root->updates.empty());
    EXPECT_TRUE(logged("Debug:", "dispatchNow", "Can't dispatch transaction from another thread"));

    renderer->dispatchNow();

    // On the initialising thread the zero pass runs, and the root gets its 0.0 update.
    EXPECT_EQ(root->updates, std::vector<double>{0.0});
}

// --- geometry

TEST_F(RendererTest, GeometryBeforeTheCameraExistsIsNeutralAndLogged)
{
    // Initialised but never resized, so no camera exists yet.
    renderer->onInit();
    root = boost::make_shared<ProbeNode>(renderer.get());
    SyslogRecorder::clear();

    // Without a camera the transform falls back to identity and the clip to all zeros, each with
    // an error record.
    EXPECT_EQ(renderer->localTransformForNode(root), Eigen::Matrix4f::Identity());
    const oxengine::math::Rect clip = renderer->clipRectForNode(root);

    EXPECT_EQ(std::vector<float>({clip.left, clip.top, clip.right, clip.bottom}), std::vector<float>(4, 0.0f));
    EXPECT_TRUE(logged("Error:", "localTransformForNode",
                       "trying to access camera but renderer has not been created it yet."));
    EXPECT_TRUE(logged("Error:", "clipRectForNode", "trying to access camera but renderer has not been created it yet."));
}

TEST_F(RendererTest, LocalTransformIsTheViewTimesTheNodesPath)
{
    makeReady();
    root->setPosition(Eigen::Vector3f(10.0f, 20.0f, 0.0f));

    const Eigen::Matrix4f transform = renderer->localTransformForNode(root);

    // With identity transform, the default anchor shifts cancel, so only the position shows: x 10,
    // y 20, and the view's -100 in z.
    EXPECT_TRUE(transform.isApprox(renderer->camera()->viewMatrix() * root->transformMatrix()));
    EXPECT_FLOAT_EQ(transform(0, 3), 10.0f);
    EXPECT_FLOAT_EQ(transform(1, 3), 20.0f);
    EXPECT_FLOAT_EQ(transform(2, 3), -100.0f);
}

struct ClipCase {
    const char* name;
    Eigen::Vector3f position;
    float scale;
    bool perspective;
    std::vector<float> rect; // left, top, right, bottom
};

void PrintTo(const ClipCase& c, std::ostream* out)
{
    *out << c.name;
}

class RendererClipTest : public RendererTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(RendererClipTest, ClipIsTheSurfaceSeenFromTheNode)
{
    makeReady();
    const ClipCase& c = GetParam();
    root->setPosition(c.position);
    // Scales x, y and z only; w stays 1.
    Eigen::Matrix4f scale = Eigen::Matrix4f::Identity();
    scale.diagonal().head<3>().setConstant(c.scale);
    root->setTransform(scale);
    // Switched after makeReady, replacing the orthographic projection set at resize.
    if (c.perspective)
        renderer->camera()->setProjectionType(Camera::PROJECTION_PERSPECTIVE);

    const oxengine::math::Rect clip = renderer->clipRectForNode(root);

    // FloatEq per element, since the clip comes from matrix arithmetic.
    EXPECT_THAT(std::vector<float>({clip.left, clip.top, clip.right, clip.bottom}),
                ::testing::Pointwise(::testing::FloatEq(), c.rect));
}

// The clip is the 320 x 480 surface in the node's coordinates. Identity gives left 0, top 480,
// right 320, bottom 0; moving the node by (10, 20) shifts that by (-10, -20). Zoomed: the inverse
// of a scale by 2 about (50, 25) maps x to (x - 50) / 2 + 50 and y to (y - 25) / 2 + 25. Edges 0
// and 320 become 25 and 185, and 480 and 0 become 252.5 and 12.5. Perspective yields all zeros.
INSTANTIATE_TEST_SUITE_P(
    Cameras, RendererClipTest,
    ::testing::Values(ClipCase{"identity", Eigen::Vector3f::Zero(), 1.0f, false, {0, 480, 320, 0}},
                      ClipCase{"moved", Eigen::Vector3f(10, 20, 0), 1.0f, false, {-10, 460, 310, -20}},
                      // Scaled by 2 about the centre (50, 25) of the 100 x 50 probe.
                      ClipCase{"zoomed", Eigen::Vector3f::Zero(), 2.0f, false, {25, 252.5f, 185, 12.5f}},
                      ClipCase{"perspective", Eigen::Vector3f::Zero(), 1.0f, true, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST_F(RendererTest, ClipOfANodeScaledToNothingIsEmptyNotInfinite)
{
    makeReady();
    // A zero matrix has no inverse; the clip is then all zeros rather than infinities, and an
    // error is logged.
    root->setTransform(Eigen::Matrix4f::Zero());

    const oxengine::math::Rect clip = renderer->clipRectForNode(root);

    EXPECT_EQ(std::vector<float>({clip.left, clip.top, clip.right, clip.bottom}), std::vector<float>(4, 0.0f));
    EXPECT_TRUE(logged("Error:", "clipRectForNode", "Node transform has no inverse, its clip rectangle is empty."));
}

// --- destruction

TEST_F(RendererTest, DestructionReleasesTheSceneBeforeTheCamera)
{
    makeReady();
    // Watches the node without owning it; after root.reset the scene is its only owner.
    boost::weak_ptr<ProbeNode> watched = root;
    root.reset();

    renderer.reset();

    // Destroying the renderer released the scene, and with it the node.
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(logged("Info:", "~Renderer_Impl", "Destroying scene."));
    EXPECT_TRUE(logged("Info:", "~Renderer_Impl", "Destroying camera."));
    const int success = recordIndex("Renderer destruction success.");
    const int scene = recordIndex(":~Renderer_Impl Destroying scene.");
    const int camera = recordIndex(":~Renderer_Impl Destroying camera.");
    ASSERT_GE(success, 0);
    // Record order: destruction success, then the scene, then the camera.
    EXPECT_LT(success, scene);
    EXPECT_LT(scene, camera);
}

// The loader keeps the texture it bound last alive. After the scene has gone
// it may be that texture's last owner: the renderer lets it go while the
// loader can still take its name back, so an orderly end logs no error.
TEST_F(RendererTest, DestructionAfterDrawingReleasesTheBoundTextureWithoutAnError)
{
    makeReady();
    boost::shared_ptr<oxengine::renderer::Texture> texture = loadTextureThroughFrames();
    ASSERT_TRUE(texture);
    ASSERT_TRUE(texture->isLoaded());
    ASSERT_TRUE(texture->isBind());
    const boost::weak_ptr<oxengine::renderer::Texture> watched = texture;
    // Drops the test's reference; only the loader keeps the texture alive now.
    texture.reset();
    ASSERT_FALSE(watched.expired()) << "the loader no longer keeps the bound texture";
    SyslogRecorder::clear();

    renderer.reset();

    EXPECT_TRUE(watched.expired());
    // Counted after the clear above, so only records from the destruction matter.
    EXPECT_EQ(SyslogRecorder::count("Unable to acquire texture loader delegate"), 0u)
        << ::testing::PrintToString(SyslogRecorder::messages());
}

// A decompression worker holds the loader for a moment while it hands a
// result over. Were the renderer to let go of the loader just then, the last
// reference, and the loader's destruction, would fall to that worker's thread,
// which could only be let go unjoined and might outlive the image library.
// Every worker must have ended by the time the renderer's destructor returns.
TEST_F(RendererTest, DestructionJoinsEveryDecompressionWorkerEvenInTheMiddleOfAHandOver)
{
    // Four processors, so four workers, each expected to log its stop.
    putSetting(CommonProperties::kNumConfProcessorsKey, "4");
    // A hundred rounds give many chances for destruction to fall in the middle of a handover.
    for (int round = 0; round < 100; ++round) {
        renderer = boost::make_shared<Renderer>(boost::weak_ptr<RendererDelegate>(delegate));
        renderer->onInit();
        // Made after the renderer has started the image library.
        const Magick::Image tiny(Magick::Geometry(3, 3), Magick::Color("red"));
        // Forty loads make it likely that destruction finds workers busy handing results over.
        for (int i = 0; i < 40; ++i)
            renderer->textureLoader()->load(tiny);
        SyslogRecorder::clear();

        renderer.reset();

        // Exactly four stop records in every round, all logged before reset returned.
        ASSERT_EQ(SyslogRecorder::count("Stop image decompression worker thread."), 4u) << "round " << round;
    }
}

TEST_F(RendererTest, TransactionHandleIsAlwaysEmpty)
{
    // Both calls return an empty handle.
    EXPECT_FALSE(renderer->transaction());
    EXPECT_FALSE(renderer->transaction());
}

} // namespace
