// The shell's delegate between a real renderer (drawing through the recording
// GL double), a real document view and the JavaScript bridge, whose output
// lines the tests read back from a pipe.
#include "WebOSOXLRDocumentViewDelegate.h"

#include "client/OXLRDocumentView.h"
#include "client/OXLRMemoryMapped.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "oxengine/input/InputEvent.h"
#include "oxengine/renderer/Camera.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/renderer/SceneGraph.h"
#include "platform/gles-recorder/GLESRecorder.h"
#include "platform/pdl/PDL.h"
#include "platform/pdl/PDLBridge.h"
#include "tests/oxengine/renderer/SceneTestSupport.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include "SyslogRecorder.h"
#include "TemporaryDirectory.h"

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

using oxengine::renderer::Camera;
using oxengine::renderer::Renderer;
using oxplatform::GLESCall;
using oxplatform::GLESRecorder;
using oxplatform::PDLBridge;
using oxtest::SyslogRecorder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Sources are named relative to the top of the tree.
const std::string kSource = "WebOSOXLRDocumentViewDelegate.cpp";

// One record of the delegate's source: "<level><file>:<line>:<function> <text>".
struct LogLine {
    // The record's level, everything up to and including the first colon, such as "Info:" or
    // "Error:".
    std::string level;
    std::string function;
    std::string text;

    // The file name and line number are parsed past and not kept, so moving code inside the
    // delegate's source changes no expectation.
    bool operator==(const LogLine& other) const
    {
        return level == other.level && function == other.function && text == other.text;
    }
};

// Lets gmock print a differing record as level, function and quoted text, so trailing blanks or
// line breaks in the text show in a failure.
std::ostream& operator<<(std::ostream& out, const LogLine& line)
{
    return out << line.level << " " << line.function << " \"" << line.text << "\"";
}

// Splits each record of the delegate's source by position. For
// "Error:WebOSOXLRDocumentViewDelegate.cpp:12:willResizeTo Document view not loaded ! ", the level
// is "Error:", the function is "willResizeTo" and the text is "Document view not loaded ! ".
std::vector<LogLine> delegateLog()
{
    std::vector<LogLine> lines;
    for (const oxtest::SyslogRecord& record : oxtest::recordsFrom(kSource)) {
        const std::string& message = record.message;
        LogLine line;
        // Keeping the colon makes the level match the "Info:", "Debug:" and "Error:" strings the
        // tests compare against.
        line.level = message.substr(0, message.find(':') + 1);
        // Searching for the file name with its colon steps past the level's own colon; the index
        // lands on the first digit of the line number.
        const size_t lineNumber = message.find(kSource + ":") + kSource.size() + 1;
        // The function starts after the colon that ends the line number.
        const size_t function = message.find(':', lineNumber) + 1;
        // The first blank after the function ends it, so the function part holds no blanks.
        const size_t blank = message.find(' ', function);
        line.function = message.substr(function, blank - function);
        // Everything after that blank is the text, including trailing blanks and a final line
        // break, as in "GL Version = …\n".
        line.text = message.substr(blank + 1);
        lines.push_back(line);
    }
    return lines;
}

// A GL call as name and scalar arguments, comparable as a whole.
struct GLCall {
    std::string name;
    std::vector<double> args;

    // Arguments compare exactly; GL enum values and the small integers used here are whole numbers
    // a double holds without rounding.
    bool operator==(const GLCall& other) const { return name == other.name && args == other.args; }
};

// Prints a call as name(a, b), so a mismatched GL sequence reads like source.
std::ostream& operator<<(std::ostream& out, const GLCall& call)
{
    out << call.name << "(";
    for (size_t i = 0; i < call.args.size(); ++i)
        out << (i ? ", " : "") << call.args[i];
    return out << ")";
}

// Keeps only each recorded call's name and arguments, so ElementsAre can compare whole calls in
// order.
std::vector<GLCall> glCalls()
{
    std::vector<GLCall> calls;
    for (const GLESCall& call : GLESRecorder::calls())
        calls.push_back(GLCall{call.name, call.args});
    return calls;
}

class WebOSOXLRDocumentViewDelegateTest : public ::testing::Test {
protected:
    // Two pipes stand in for the bridge's input and output, so what it sends can be read back
    // without a real host.
    void SetUp() override
    {
        ASSERT_EQ(pipe(m_toBridge), 0);
        ASSERT_EQ(pipe(m_fromBridge), 0);
        // The bridge writes a line at a time and the tests read what is there
        // once the calls returned, so a read never waits.
        ASSERT_EQ(fcntl(m_fromBridge[0], F_SETFL, O_NONBLOCK), 0);
        // The bridge reads from the first pipe and writes its lines into the second, which
        // bridgeLines drains.
        PDLBridge::instance().useFileDescriptors(m_toBridge[0], m_fromBridge[1]);
        // A running bridge accepts calls; the refusal tests stop it with PDL_Quit to see the
        // failure path.
        ASSERT_EQ(PDL_Init(0), PDL_NOERROR);
        delegate = boost::make_shared<WebOSOXLRDocumentViewDelegate>();
        // Clearing both recorders after the delegate exists leaves each test only the records and
        // GL calls its own steps caused.
        SyslogRecorder::clear();
        GLESRecorder::clear();
    }

    void TearDown() override
    {
        // The shell's order at exit: the page workers stop, the renderer goes,
        // then the delegate with the view.
        if (delegate)
            delegate->stop();
        // Releasing the renderer before the delegate follows the shell's exit order described
        // above.
        renderer.reset();
        delegate.reset();
        EXPECT_EQ(PDL_Quit(), PDL_NOERROR);
        // Points the bridge back at the standard streams so nothing later writes into pipes that
        // are about to close.
        PDLBridge::instance().useFileDescriptors(STDIN_FILENO, STDOUT_FILENO);
        // Ends never opened are still -1; closing them only fails with EBADF.
        for (int fd : {m_toBridge[0], m_toBridge[1], m_fromBridge[0], m_fromBridge[1]})
            close(fd);
    }

    // A renderer that reports to the delegate, as the shell makes it.
    void makeRenderer()
    {
        // The renderer holds the delegate weakly; the fixture's shared pointer keeps it alive.
        renderer = boost::make_shared<Renderer>(boost::weak_ptr<oxengine::renderer::RendererDelegate>(delegate));
    }

    // The renderer started and sized the way the shell does on "open".
    void start(unsigned width, unsigned height)
    {
        // The view is made in onInit, so onResize comes after it, as on the shell's "open".
        makeRenderer();
        renderer->onInit();
        renderer->onResize(width, height);
    }

    boost::shared_ptr<OXLRDocumentView> rootView() const
    {
        // Null when there is no scene root or the root is not a document view.
        return boost::dynamic_pointer_cast<OXLRDocumentView>(renderer->sceneGraph()->rootNode());
    }

    // Pages of 300 x 400 units.
    boost::shared_ptr<OXLRMemoryMapped> document(int pages)
    {
        oxlr::fixture::SampleDocument::Options options;
        options.pages = pages;
        // Two zoom levels of 256-unit tiles and no photos keep the document small while still
        // giving each page a size.
        options.zoomLevels = 2;
        options.tileSize = 256;
        options.pageWidth = 300;
        options.pageHeight = 400;
        options.photosPerPage = 0;
        const std::string path = m_directory.file("document.oxlr");
        // The temporary stream is flushed and closed at the end of this statement, before the file
        // is mapped below; each call overwrites the same file.
        std::ofstream(path, std::ios::binary) << oxlr::fixture::SampleDocument::make(options).build();
        return boost::make_shared<OXLRMemoryMapped>(
            boost::make_shared<oxengine::core::MemoryMappedFile>(path, "r"), true);
    }

    // The lines the bridge wrote since the last look.
    std::vector<std::string> bridgeLines()
    {
        std::string text;
        char buffer[4096];
        // Drains the pipe until a read finds nothing. With the write end still open a read never
        // returns zero; an empty non-blocking pipe returns -1 with EAGAIN, which ends the loop.
        for (;;) {
            const ssize_t count = read(m_fromBridge[0], buffer, sizeof buffer);
            if (count > 0) {
                text.append(buffer, static_cast<size_t>(count));
                continue;
            }
            // A read interrupted by a signal is retried, so no waiting text is lost.
            if (count < 0 && errno == EINTR)
                continue;
            break;
        }
        std::vector<std::string> lines;
        size_t start = 0;
        // Splits on line breaks; "a\nb\n" gives "a" and "b".
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // Text after the last break is kept with a marker, so a line sent without its break fails
        // an expectation visibly: "a\nb" gives "a" and "b<no line break>".
        if (start < text.size())
            lines.push_back(text.substr(start) + "<no line break>");
        return lines;
    }

    boost::shared_ptr<WebOSOXLRDocumentViewDelegate> delegate;
    boost::shared_ptr<Renderer> renderer;

private:
    oxtest::TemporaryDirectory m_directory;
    // Starting at -1 lets TearDown close all four ends even when SetUp failed before making the
    // pipes.
    int m_toBridge[2] = {-1, -1};
    int m_fromBridge[2] = {-1, -1};
};

// ---- renderer start ----

TEST_F(WebOSOXLRDocumentViewDelegateTest, StartLogsTheDriverStringsInOrder)
{
    makeRenderer();
    renderer->onInit();

    // Each glGetString call carries one argument, the queried name; flattening them checks the
    // order of the queries.
    const std::vector<GLESCall> queries = GLESRecorder::callsNamed("glGetString");
    std::vector<double> names;
    for (const GLESCall& query : queries)
        names.insert(names.end(), query.args.begin(), query.args.end());
    EXPECT_THAT(names, ElementsAre(GL_VERSION, GL_VENDOR, GL_RENDERER, GL_EXTENSIONS));
    // The recording double's answers; its extension list is empty.
    EXPECT_THAT(delegateLog(),
                ElementsAre(LogLine{"Info:", "printGLString", "GL Version = OpenGL ES-CM 1.1 recorder\n"},
                            LogLine{"Info:", "printGLString", "GL Vendor = PagoraReader tests\n"},
                            LogLine{"Info:", "printGLString", "GL Renderer = GLES call recorder\n"},
                            LogLine{"Info:", "printGLString", "GL Extensions = \n"}));
}

// The name is passed straight to glGetString; the double knows no 0x1234, so the logged value is
// empty.
TEST_F(WebOSOXLRDocumentViewDelegateTest, ADriverStringTheDriverDoesNotKnowIsLoggedEmpty)
{
    // The double answers null for a name it does not know, as a driver does
    // for an invalid one.
    WebOSOXLRDocumentViewDelegate::printGLString("Unknown", 0x1234);

    EXPECT_THAT(delegateLog(), ElementsAre(LogLine{"Info:", "printGLString", "GL Unknown = \n"}));
}

TEST_F(WebOSOXLRDocumentViewDelegateTest, StartMakesOneViewTheSceneRootReportingToTheDelegate)
{
    makeRenderer();
    renderer->onInit();

    const boost::shared_ptr<OXLRDocumentView> view = rootView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->delegate().get(), static_cast<OXLRDocumentViewDelegate*>(delegate.get()));
    // A zero size before any resize shows the view is made unsized in onInit.
    EXPECT_EQ(view->size(), Eigen::Vector3f::Zero());
    EXPECT_EQ(view->renderer(), renderer.get());

    // Calling didInit again must keep the same root view and log no error.
    delegate->didInit(renderer.get());

    EXPECT_EQ(rootView(), view) << "a second start made another view";
    EXPECT_THAT(delegateLog(), ::testing::Not(::testing::Contains(::testing::Field(&LogLine::level, "Error:"))));
}

// ---- resize ----

struct ResizeCase {
    unsigned width;
    unsigned height;
    Eigen::Vector3f position;
};

std::ostream& operator<<(std::ostream& out, const ResizeCase& c)
{
    return out << c.width << "x" << c.height;
}

class ResizeTest : public WebOSOXLRDocumentViewDelegateTest,
                   public ::testing::WithParamInterface<ResizeCase> {
};

TEST_P(ResizeTest, AimsAPixelCameraAndFillsTheSurfaceWithTheView)
{
    // Each case gives a surface size and the position the view should take for it.
    const ResizeCase& c = GetParam();
    // A first size, so that the case's size is a change like any later one.
    start(320, 480);
    // Drops the start's records so the check below sees only this resize.
    SyslogRecorder::clear();

    renderer->onResize(c.width, c.height);

    // The camera maps one unit to one pixel, with x from 0 to the width and y from 0 at the bottom
    // up to the height.
    const Camera* camera = renderer->camera();
    EXPECT_EQ(camera->projectionType(), Camera::PROJECTION_ORTHOGRAPHIC);
    EXPECT_EQ(camera->left(), 0.f);
    EXPECT_EQ(camera->right(), static_cast<float>(c.width));
    EXPECT_EQ(camera->top(), static_cast<float>(c.height));
    EXPECT_EQ(camera->bottom(), 0.f);
    const boost::shared_ptr<OXLRDocumentView> view = rootView();
    ASSERT_TRUE(view);
    // The view spans the whole surface, with zero depth.
    EXPECT_EQ(view->size(), Eigen::Vector3f(static_cast<float>(c.width), static_cast<float>(c.height), 0.f));
    // A 769-pixel width gives x -0.5; the 1 x 1 case is half a pixel short on both axes.
    EXPECT_EQ(view->position(), c.position);
    EXPECT_THAT(delegateLog(), ::testing::Not(::testing::Contains(::testing::Field(&LogLine::level, "Error:"))));
}

// An odd side leaves the view half a pixel short of the centre on that axis.
INSTANTIATE_TEST_SUITE_P(Sizes, ResizeTest,
                         ::testing::Values(ResizeCase{768, 1024, Eigen::Vector3f(0.f, 0.f, 0.f)},
                                           ResizeCase{1024, 768, Eigen::Vector3f(0.f, 0.f, 0.f)},
                                           ResizeCase{769, 1024, Eigen::Vector3f(-0.5f, 0.f, 0.f)},
                                           ResizeCase{768, 1023, Eigen::Vector3f(0.f, -0.5f, 0.f)},
                                           ResizeCase{1, 1, Eigen::Vector3f(-0.5f, -0.5f, 0.f)}));

TEST_F(WebOSOXLRDocumentViewDelegateTest, AResizeBeforeTheViewExistsAimsTheCameraAndSaysTheViewIsMissing)
{
    // Sized without a start: the renderer makes its camera, the delegate has
    // no view yet.
    makeRenderer();
    // Without onInit there is no view, yet the renderer still makes and aims its camera.
    renderer->onResize(768, 1024);

    const Camera* camera = renderer->camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->projectionType(), Camera::PROJECTION_ORTHOGRAPHIC);
    EXPECT_EQ(camera->left(), 0.f);
    EXPECT_EQ(camera->right(), 768.f);
    EXPECT_EQ(camera->top(), 1024.f);
    EXPECT_EQ(camera->bottom(), 0.f);
    // The delegate warns in willResizeTo and then configures GL in didResizeTo, in that order.
    EXPECT_THAT(delegateLog(), ElementsAre(LogLine{"Error:", "willResizeTo", "Document view not loaded ! "},
                                           LogLine{"Debug:", "didResizeTo", "OpenGL configuration"}));
    // Without a view every page size is zero.
    EXPECT_EQ(delegate->pageSize(0), Eigen::Vector2f::Zero());
}

TEST_F(WebOSOXLRDocumentViewDelegateTest, EveryResizeSetsTheFixedGLStateAndNothingElse)
{
    start(768, 1024);
    // One width equal to the started size and one changed width: the same GL state is set whether
    // or not the size changed.
    for (unsigned width : {768u, 1024u}) {
        SCOPED_TRACE(width);
        GLESRecorder::clear();
        SyslogRecorder::clear();

        // Calling the delegate directly records only its own GL calls, not the renderer's.
        delegate->didResizeTo(renderer.get(), width, 1024);

        // The whole sequence is compared in order, so an added, dropped or reordered call fails.
        EXPECT_THAT(glCalls(), ElementsAre(GLCall{"glEnableClientState", {GL_VERTEX_ARRAY}},
                                           GLCall{"glEnableClientState", {GL_TEXTURE_COORD_ARRAY}},
                                           GLCall{"glEnable", {GL_BLEND}},
                                           GLCall{"glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
                                           GLCall{"glEnable", {GL_TEXTURE_2D}},
                                           GLCall{"glDisable", {GL_DITHER}},
                                           GLCall{"glDisable", {GL_ALPHA_TEST}},
                                           GLCall{"glDisable", {GL_STENCIL_TEST}},
                                           GLCall{"glDisable", {GL_FOG}},
                                           GLCall{"glDisable", {GL_DEPTH_TEST}},
                                           GLCall{"glClearColor", {1, 1, 1, 0}}));
        EXPECT_THAT(delegateLog(), ElementsAre(LogLine{"Debug:", "didResizeTo", "OpenGL configuration"}));
    }
}

// ---- JavaScript callbacks ----

using Invoke = std::function<void(WebOSOXLRDocumentViewDelegate&)>;

struct CallbackCase {
    const char* label;
    Invoke invoke;
    // Fields are separated by tabs: the word call, the JavaScript function, then each argument's
    // text.
    std::string line; // what the bridge writes, tabs between the fields
    // Only onPageTap logs, two warnings each time; the other callbacks log nothing.
    std::vector<LogLine> log;
    // The line printed on standard output when the bridge refuses the call.
    std::string failure;
};

std::ostream& operator<<(std::ostream& out, const CallbackCase& c)
{
    return out << c.label;
}

// The callbacks do not look at the view they are given.
const boost::shared_ptr<OXLRDocumentView> kNoView;

Invoke tap(float x, float y)
{
    // The position is captured by value, so each case keeps its own numbers.
    return [x, y](WebOSOXLRDocumentViewDelegate& d) { d.onPageTap(kNoView, Eigen::Vector2f(x, y)); };
}

Invoke longTap(float x, float y)
{
    return [x, y](WebOSOXLRDocumentViewDelegate& d) { d.onPageLongTap(kNoView, Eigen::Vector2f(x, y)); };
}

Invoke scrollTo(int page)
{
    return [page](WebOSOXLRDocumentViewDelegate& d) { d.onScrollToPage(kNoView, page); };
}

// 0.1f widens to about 0.10000000149, which six significant digits print as 0.1; 1e-5f prints as
// 1e-05.
const std::vector<CallbackCase> kCallbackCases = {
    {"tap", tap(12.5f, 300.f), "call\tonPageTap\t12.5\t300",
     {LogLine{"Warning:", "onPageTap", "onPageTap"}, LogLine{"Warning:", "onPageTap", "onPageTap x:12.5, y:300"}},
     "Error: failed calling 'onPageTap'"},
    // Widened to double and written with six significant digits.
    {"tapFarAndSmall", tap(1234567.f, 0.1f), "call\tonPageTap\t1.23457e+06\t0.1",
     {LogLine{"Warning:", "onPageTap", "onPageTap"},
      LogLine{"Warning:", "onPageTap", "onPageTap x:1.23457e+06, y:0.1"}},
     "Error: failed calling 'onPageTap'"},
    {"longTap", longTap(12.5f, 300.f), "call\tonPageLongTap\t12.5\t300", {}, "Error: failed calling 'onPageLongTap'"},
    {"longTapNegativeAndTiny", longTap(-2.75f, 1e-5f), "call\tonPageLongTap\t-2.75\t1e-05", {},
     "Error: failed calling 'onPageLongTap'"},
    {"scrollToPage", scrollTo(3), "call\tonScrollToPage\t3", {}, "Error: failed calling 'onScrollToPage'"},
    {"scrollToLargePage", scrollTo(1234567), "call\tonScrollToPage\t1234567", {},
     "Error: failed calling 'onScrollToPage'"},
    {"scrollBeyondLastPage",
     [](WebOSOXLRDocumentViewDelegate& d) { d.onScrollBeyondLastPage(kNoView); }, "call\tonScrollBeyondLastPage", {},
     "Error: failed calling 'onScrollBeyondLastPage'"},
    {"scrollBeforeFirstPage",
     [](WebOSOXLRDocumentViewDelegate& d) { d.onScrollBeforeFirstPage(kNoView); }, "call\tonScrollBeforeFirstPage",
     {}, "Error: failed calling 'onScrollBeforeFirstPage'"},
};

class CallbackTest : public WebOSOXLRDocumentViewDelegateTest,
                     public ::testing::WithParamInterface<CallbackCase> {
};

TEST_P(CallbackTest, CallsItsJavaScriptFunctionWithTheArgumentTexts)
{
    const CallbackCase& c = GetParam();
    ::testing::internal::CaptureStdout();

    c.invoke(*delegate);

    // A call the bridge accepts prints nothing on standard output.
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), IsEmpty());
    // Exactly one line per call, with no extra or partial line.
    EXPECT_THAT(bridgeLines(), ElementsAre(c.line));
    EXPECT_EQ(delegateLog(), c.log);
}

TEST_P(CallbackTest, ARefusedCallIsReportedOnStandardOutputOnly)
{
    const CallbackCase& c = GetParam();
    // A bridge that is not running refuses every call.
    ASSERT_EQ(PDL_Quit(), PDL_NOERROR);
    ::testing::internal::CaptureStdout();

    c.invoke(*delegate);

    // The failure names the refused function and ends with one line break.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.failure + "\n");
    EXPECT_THAT(bridgeLines(), IsEmpty());
    // The warnings of onPageTap are still logged when the call is refused.
    EXPECT_EQ(delegateLog(), c.log) << "a refusal adds nothing to the log";
}

// Each case's label becomes the test's name, so labels must be unique and valid in a test name.
INSTANTIATE_TEST_SUITE_P(Callbacks, CallbackTest, ::testing::ValuesIn(kCallbackCases),
                         [](const ::testing::TestParamInfo<CallbackCase>& info) { return info.param.label; });

TEST_F(WebOSOXLRDocumentViewDelegateTest, EachCallbackSendsTheTextsOfItsOwnLatestCall)
{
    // Every callback keeps its own texts until its next call: interleaved
    // calls never send another call's or an earlier call's texts.
    delegate->onPageTap(kNoView, Eigen::Vector2f(1.f, 2.f));
    delegate->onPageLongTap(kNoView, Eigen::Vector2f(3.f, 4.f));
    delegate->onScrollToPage(kNoView, 5);
    // 123456 has six significant digits and prints whole; 7.25 prints exactly.
    delegate->onPageTap(kNoView, Eigen::Vector2f(123456.f, 7.25f));
    delegate->onScrollToPage(kNoView, 12);
    delegate->onPageLongTap(kNoView, Eigen::Vector2f(8.f, 9.5f));

    // One line per call, in call order, each with its own arguments.
    EXPECT_THAT(bridgeLines(), ElementsAre("call\tonPageTap\t1\t2", "call\tonPageLongTap\t3\t4",
                                           "call\tonScrollToPage\t5", "call\tonPageTap\t123456\t7.25",
                                           "call\tonScrollToPage\t12", "call\tonPageLongTap\t8\t9.5"));
}

// ---- the shell's door to the view ----

TEST_F(WebOSOXLRDocumentViewDelegateTest, WithoutAViewTheShellsOperationsDoNothing)
{
    oxengine::input::InputEvent touch;
    touch.action = oxengine::input::InputEvent::ACTION_DOWN;
    touch.pointers.push_back(oxengine::input::InputEvent::Pointer{100.f, 200.f, 0});
    ::testing::internal::CaptureStdout();

    // Without a view even page -1 gives a zero size rather than failing.
    EXPECT_EQ(delegate->pageSize(0), Eigen::Vector2f::Zero());
    EXPECT_EQ(delegate->pageSize(-1), Eigen::Vector2f::Zero());
    // Without a view the document is not kept, so the later page size stays zero.
    delegate->setDocument(document(4));
    delegate->setPageIndex(2);
    delegate->onInputEvent(touch);
    // Stop without a view has no workers to join and logs nothing.
    delegate->stop();

    EXPECT_EQ(delegate->pageSize(0), Eigen::Vector2f::Zero()) << "a document without a view was kept";
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), IsEmpty());
    EXPECT_THAT(bridgeLines(), IsEmpty());
    EXPECT_THAT(delegateLog(), IsEmpty());
    // None of these operations touches GL while there is no view.
    EXPECT_THAT(GLESRecorder::calls(), IsEmpty());
}

TEST_F(WebOSOXLRDocumentViewDelegateTest, WithAViewPageSizesComeFromTheDocumentAndPageChangesReachJavaScript)
{
    start(768, 1024);
    delegate->setDocument(document(5));
    // Setting a document shows page 0 without sending a page change to JavaScript.
    ASSERT_THAT(bridgeLines(), IsEmpty()) << "showing the first page is no page change";

    // The first and the last of the five pages both take the fixture's 300 x 400 units.
    EXPECT_EQ(delegate->pageSize(0), Eigen::Vector2f(300.f, 400.f));
    EXPECT_EQ(delegate->pageSize(4), Eigen::Vector2f(300.f, 400.f));

    // Each page change sends one onScrollToPage line, in order, and the last one leaves the view
    // on page 1.
    delegate->setPageIndex(3);
    delegate->setPageIndex(1);

    EXPECT_EQ(rootView()->pageIndex(), 1);
    EXPECT_THAT(bridgeLines(), ElementsAre("call\tonScrollToPage\t3", "call\tonScrollToPage\t1"));
}

TEST_F(WebOSOXLRDocumentViewDelegateTest, StopJoinsEveryPageWorkerBeforeTheRendererGoes)
{
    // The page workers load textures through the renderer: once stop returns,
    // none of them may still be running when the renderer is released.
    start(768, 1024);
    delegate->setDocument(document(5));
    // Three frames let the page views start their workers before the stop.
    for (int frame = 0; frame < 3; ++frame)
        renderer->onRender();
    // Only what stop itself logs is counted below.
    SyslogRecorder::clear();

    delegate->stop();

    EXPECT_EQ(SyslogRecorder::count("Join success"), 3u) << "one join for each of the three page views";
    EXPECT_EQ(SyslogRecorder::count("Stop worker thread."), 3u);
    // After stop the view shows no page.
    EXPECT_EQ(rootView()->pageIndex(), -1);
    // Cleared again, so any worker stopping after this point is counted below.
    SyslogRecorder::clear();
    // The renderer goes before the delegate, as in TearDown and the shell.
    renderer.reset();
    delegate.reset();
    EXPECT_EQ(SyslogRecorder::count("Stop worker thread."), 0u) << "a page worker outlived the renderer";
}

} // namespace
