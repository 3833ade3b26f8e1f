#include "client/OXLRDocumentView.h"

#include "client/OXLRDocumentViewDelegate.h"
#include "client/OXLRMemoryMapped.h"
#include "client/OXLRPageView.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "oxengine/math/Rect.h"
#include "oxengine/renderer/NodeGeometry.h"
#include "oxengine/renderer/Renderer.h"
#include "tests/oxengine/renderer/SceneTestSupport.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include "Eventually.h"
#include "SyslogRecorder.h"
#include "TemporaryDirectory.h"
#include "TouchScript.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using oxengine::input::InputEvent;
using oxtest::SyslogRecorder;
using oxtest::TouchScript;
using ::testing::_;
using ::testing::Eq;
using ::testing::Mock;

namespace {

const float kWidth = 320.f;
const float kHeight = 480.f;

class MockDelegate : public OXLRDocumentViewDelegate {
public:
    MOCK_METHOD2(onPageTap, void(const boost::shared_ptr<OXLRDocumentView>&, const Eigen::Vector2f&));
    MOCK_METHOD2(onPageLongTap, void(const boost::shared_ptr<OXLRDocumentView>&, const Eigen::Vector2f&));
    MOCK_METHOD2(onScrollToPage, void(const boost::shared_ptr<OXLRDocumentView>&, int));
    MOCK_METHOD1(onScrollBeyondLastPage, void(const boost::shared_ptr<OXLRDocumentView>&));
    MOCK_METHOD1(onScrollBeforeFirstPage, void(const boost::shared_ptr<OXLRDocumentView>&));
};

struct PageRow {
    int left;
    int center;
    int right;
    bool operator==(const PageRow& other) const
    {
        return left == other.left && center == other.center && right == other.right;
    }
};

std::ostream& operator<<(std::ostream& out, const PageRow& row)
{
    return out << "(" << row.left << ", " << row.center << ", " << row.right << ")";
}

class OXLRDocumentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The camera set up the way the reader's shell does, the view as the root.
        m_rendererDelegate = boost::make_shared<oxtest::SceneDelegate>(true);
        m_renderer = boost::make_shared<oxengine::renderer::Renderer>(m_rendererDelegate);
        view = boost::make_shared<OXLRDocumentView>(m_renderer.get(), Eigen::Vector3f::Zero());
        m_rendererDelegate->root = view;
        m_renderer->onInit();
        m_renderer->onResize(static_cast<unsigned>(kWidth), static_cast<unsigned>(kHeight));
        delegate = boost::make_shared<::testing::NiceMock<MockDelegate>>();
        view->setDelegate(delegate);
    }

    void TearDown() override
    {
        // The mock goes first: expectations that match the view hold copies of
        // it, and the view must go with the renderer's scene, which stops and
        // joins every page view's worker while the renderer they load through
        // is still there.
        delegate.reset();
        const boost::weak_ptr<OXLRDocumentView> released = view;
        m_rendererDelegate->root.reset();
        view.reset();
        m_renderer.reset();
        EXPECT_TRUE(released.expired()) << "the document view outlived the renderer";
    }

    // Square pages of 160 units by default: fitted into 320 x 480 at scale 2,
    // with 80 units of margin below and above; the largest zoom is zoomLevels / 2.
    boost::shared_ptr<OXLRMemoryMapped> document(int pages, const std::string& name = "document",
                                                 int zoomLevels = 2, float pageWidth = 160.f,
                                                 float pageHeight = 160.f)
    {
        oxlr::fixture::SampleDocument::Options options;
        options.pages = pages;
        options.zoomLevels = zoomLevels;
        options.tileSize = 256;
        options.pageWidth = pageWidth;
        options.pageHeight = pageHeight;
        options.photosPerPage = 0;
        const std::string path = m_directory.file(name + ".oxlr");
        std::ofstream(path, std::ios::binary) << oxlr::fixture::SampleDocument::make(options).build();
        return boost::make_shared<OXLRMemoryMapped>(
            boost::make_shared<oxengine::core::MemoryMappedFile>(path, "r"), true);
    }

    // The view sized like the surface and laid out, showing a document.
    void show(int pages, int zoomLevels = 2, float pageWidth = 160.f, float pageHeight = 160.f)
    {
        view->setSize(Eigen::Vector3f(kWidth, kHeight, 0.f));
        ASSERT_TRUE(view->setDocument(document(pages, "document", zoomLevels, pageWidth, pageHeight)));
        frame();
    }

    void frame() { m_renderer->onRender(); }

    // Frames until the condition holds; generous bound for sanitizer runs.
    bool framesUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 1000; ++i) {
            frame();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::vector<boost::shared_ptr<OXLRPageView>> pageViews()
    {
        std::vector<boost::shared_ptr<OXLRPageView>> pages;
        for (const boost::shared_ptr<oxengine::renderer::Node>& node : view->subnodes())
            pages.push_back(boost::dynamic_pointer_cast<OXLRPageView>(node));
        return pages;
    }

    boost::shared_ptr<OXLRPageView> pageViewAt(float x)
    {
        for (const boost::shared_ptr<OXLRPageView>& page : pageViews())
            if (page->position().x() == x)
                return page;
        return boost::shared_ptr<OXLRPageView>();
    }

    PageRow row()
    {
        const boost::shared_ptr<OXLRPageView> left = pageViewAt(-(kWidth + 20.f));
        const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
        const boost::shared_ptr<OXLRPageView> right = pageViewAt(kWidth + 20.f);
        if (!left || !center || !right)
            return PageRow{-99, -99, -99};
        return PageRow{left->pageIndex(), center->pageIndex(), right->pageIndex()};
    }

    void play(const TouchScript& script)
    {
        script.playTo([this](const oxengine::input::InputEvent& event) { view->onInputEvent(event); });
    }

    // Frames for a while, long enough for any 0.4 s animation or pending tap
    // to end.
    void framesFor(int milliseconds)
    {
        for (int i = 0; i < milliseconds / 10; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    float rowX() { return view->transform()(0, 3); }

    std::vector<std::string> errors()
    {
        std::vector<std::string> found;
        for (const std::string& message : SyslogRecorder::messages())
            if (message.find("Error:") != std::string::npos)
                found.push_back(message);
        return found;
    }

    // The node keeps a transform approximately equal to the one it is given,
    // so a slide back over a unit or so may end a few millionths short of 0.
    bool rowAtRest() { return std::fabs(rowX()) < 1e-3f; }

    // On the given page, the touches tell the delegate once that the row was
    // pulled past that end of the document, turn nothing, and the row comes
    // back to rest on the same page.
    void expectOnlyTheEdgeNotice(int page, bool beforeFirst, const TouchScript& script)
    {
        view->setPageIndex(page);
        Mock::VerifyAndClearExpectations(delegate.get());
        EXPECT_CALL(*delegate, onScrollBeforeFirstPage(Eq(view))).Times(beforeFirst ? 1 : 0);
        EXPECT_CALL(*delegate, onScrollBeyondLastPage(Eq(view))).Times(beforeFirst ? 0 : 1);
        EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
        play(script);
        EXPECT_TRUE(framesUntil([this] { return rowAtRest(); })) << "the row never came back to rest";
        EXPECT_EQ(view->pageIndex(), page);
        Mock::VerifyAndClearExpectations(delegate.get());
    }

    boost::shared_ptr<OXLRDocumentView> view;
    boost::shared_ptr<MockDelegate> delegate;

private:
    const oxtest::TemporaryDirectory m_directory;
    boost::shared_ptr<oxtest::SceneDelegate> m_rendererDelegate;
    boost::shared_ptr<oxengine::renderer::Renderer> m_renderer;
};

// ---- structure ----

TEST_F(OXLRDocumentViewTest, IsAnUnculledNodeNamedAfterItsClassWithoutPagesUntilADocumentComes)
{
    EXPECT_EQ(view->name(), "OXLRDocumentView");
    EXPECT_FALSE(view->isCullingEnabled());
    EXPECT_EQ(view->pageIndex(), -1);
    EXPECT_TRUE(view->subnodes().empty());
    EXPECT_EQ(view->pageSize(0), Eigen::Vector2f::Zero());
}

TEST_F(OXLRDocumentViewTest, WithoutADocumentEveryUpdateOfASizedViewLogsTheSizeChangeAndWhatIsMissing)
{
    view->setSize(Eigen::Vector3f(kWidth, kHeight, 0.f));
    SyslogRecorder::clear();
    const std::string sizeChange =
        "update Document view size has change from 0.000000, 0.000000 to 320.000000, 480.000000";
    frame();
    const size_t afterOneFrame = SyslogRecorder::count(sizeChange);
    frame();
    const size_t updates = SyslogRecorder::count(sizeChange);
    EXPECT_GT(afterOneFrame, 0u);
    EXPECT_GT(updates, afterOneFrame) << "the size is never recorded, so every frame sees it change";
    for (const char* missing : {"Document is null.", "left page is null.", "Center page is null.",
                                "right page is null."})
        EXPECT_EQ(SyslogRecorder::count(std::string("p_validateDocumentViewState ") + missing), updates) << missing;
}

TEST_F(OXLRDocumentViewTest, ShowsADocumentAsARowOfThreeSpreadsTwentyUnitsApartWithoutTellingTheDelegate)
{
    EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
    show(5);
    EXPECT_EQ(view->pageIndex(), 0);
    EXPECT_EQ(row(), (PageRow{-1, 0, 1}));
    for (const boost::shared_ptr<OXLRPageView>& page : pageViews())
        EXPECT_EQ(page->size(), Eigen::Vector3f(kWidth, kHeight, 0.f));
    EXPECT_EQ(pageViews().back(), pageViewAt(0.f)) << "the centre spread is drawn last";
    EXPECT_EQ(view->pageSize(2), Eigen::Vector2f(160.f, 160.f));
}

TEST_F(OXLRDocumentViewTest, TheSameDocumentKeepsItsPageViewsAndAnotherStartsAgainAtPageZero)
{
    show(5);
    const boost::shared_ptr<OXLRMemoryMapped> shown = document(5, "shown");
    view->setDocument(shown);
    view->setPageIndex(3);
    const std::vector<boost::shared_ptr<OXLRPageView>> before = pageViews();
    EXPECT_TRUE(view->setDocument(shown));
    EXPECT_EQ(pageViews(), before);
    EXPECT_TRUE(view->setDocument(document(4, "other")));
    EXPECT_EQ(view->pageIndex(), 0);
    EXPECT_EQ(row(), (PageRow{-1, 0, 1}));
    for (const boost::shared_ptr<OXLRPageView>& page : pageViews())
        EXPECT_EQ(std::count(before.begin(), before.end(), page), 0);
}

// ---- paging ----

struct PagingCase {
    int pages;
    int perView;
    int index;
    int spreadPages;
    int next;
    int previous;
};

TEST_F(OXLRDocumentViewTest, SpreadsStartAndEndAtSinglePages)
{
    const PagingCase cases[] = {
        {5, 1, 0, 1, 1, -1}, {5, 1, 2, 1, 3, 1},  {5, 1, 4, 1, 5, 3},  {10, 2, 0, 1, 1, -1},
        {10, 2, 1, 2, 3, 0}, {10, 2, 7, 2, 9, 5}, {10, 2, 9, 1, 10, 7}, {10, 2, 8, 2, 10, 6},
    };
    for (const PagingCase& c : cases) {
        view.reset();
        view = boost::make_shared<OXLRDocumentView>(nullptr, Eigen::Vector3f::Zero());
        view->setDocument(document(c.pages, "paging" + std::to_string(c.pages)));
        view->setPagesPerView(c.perView);
        EXPECT_EQ(view->numberOfPagesAtIndex(c.index), c.spreadPages) << c.pages << "/" << c.perView << "@" << c.index;
        EXPECT_EQ(view->nextPageIndex(c.index), c.next) << c.pages << "/" << c.perView << "@" << c.index;
        EXPECT_EQ(view->previousPageIndex(c.index), c.previous) << c.pages << "/" << c.perView << "@" << c.index;
    }
}

struct MoveCase {
    int from;
    int to;
    PageRow row;
    int reused; // page views that keep the spread they showed before the move
};

TEST_F(OXLRDocumentViewTest, AMoveReusesThePageViewsThatAlreadyShowTheirNewSpreadAndTellsTheDelegateOnce)
{
    const MoveCase cases[] = {
        {0, 1, {0, 1, 2}, 2}, {1, 0, {-1, 0, 1}, 2}, {3, 1, {0, 1, 2}, 1}, {1, 3, {2, 3, 4}, 1},
        {4, 0, {-1, 0, 1}, 0}, {3, 4, {3, 4, -1}, 2},
    };
    show(5);
    for (const MoveCase& c : cases) {
        view->setPageIndex(c.from);
        std::vector<boost::shared_ptr<OXLRPageView>> before = pageViews();
        std::vector<int> spreads;
        for (const boost::shared_ptr<OXLRPageView>& page : before)
            spreads.push_back(page->pageIndex());
        EXPECT_CALL(*delegate, onScrollToPage(Eq(view), c.to)).Times(1);
        view->setPageIndex(c.to);
        Mock::VerifyAndClearExpectations(delegate.get());
        EXPECT_EQ(view->pageIndex(), c.to);
        EXPECT_EQ(row(), c.row) << c.from << " -> " << c.to;
        std::vector<boost::shared_ptr<OXLRPageView>> after = pageViews();
        int kept = 0;
        for (size_t i = 0; i < before.size(); ++i)
            kept += spreads[i] == before[i]->pageIndex() ? 1 : 0;
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before) << "a move keeps the children";
        EXPECT_EQ(kept, c.reused) << c.from << " -> " << c.to;
    }
}

TEST_F(OXLRDocumentViewTest, SettingTheShownIndexTellsNothingAndIndicesOutsideTheDocumentAreRefused)
{
    EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
    SyslogRecorder::clear();
    view->setPageIndex(0);
    EXPECT_TRUE(SyslogRecorder::contains("setPageIndex Can't set page index, document is null."));
    show(3);
    SyslogRecorder::clear();
    view->setPageIndex(0);
    view->setPageIndex(3);
    view->setPageIndex(-1);
    EXPECT_TRUE(SyslogRecorder::contains("setPageIndex Invalid document page index 3 document has 3 pages"));
    EXPECT_TRUE(SyslogRecorder::contains("setPageIndex Invalid document page index -1 document has 3 pages"));
    EXPECT_EQ(view->pageIndex(), 0);
}

TEST_F(OXLRDocumentViewTest, WithoutADelegateAMoveLogsThatItIsGoneAndStillMoves)
{
    show(3);
    delegate.reset();
    SyslogRecorder::clear();
    view->setPageIndex(2);
    EXPECT_TRUE(SyslogRecorder::contains("delegate Document view delegate has been destroyed !"));
    EXPECT_EQ(row(), (PageRow{1, 2, -1})) << "past the last page the right page view shows nothing";
}

TEST_F(OXLRDocumentViewTest, ASizeChangeAfterTheFirstLayoutReplacesThePageViewsForTheCurrentIndex)
{
    show(5);
    view->setPageIndex(2);
    const std::vector<boost::shared_ptr<OXLRPageView>> before = pageViews();
    view->setSize(Eigen::Vector3f(200.f, 300.f, 0.f));
    frame();
    const std::vector<boost::shared_ptr<OXLRPageView>> after = pageViews();
    ASSERT_EQ(after.size(), 3u);
    for (const boost::shared_ptr<OXLRPageView>& page : after) {
        EXPECT_EQ(std::count(before.begin(), before.end(), page), 0);
        EXPECT_EQ(page->size(), Eigen::Vector3f(200.f, 300.f, 0.f));
    }
    EXPECT_TRUE(pageViewAt(220.f) && pageViewAt(-220.f));
    EXPECT_EQ(pageViewAt(0.f)->pageIndex(), 2);
}

// ---- gestures ----

TEST_F(OXLRDocumentViewTest, ADragPastHalfTheWidthTurnsThePageWhenTheAnimationEnds)
{
    show(3);
    EXPECT_CALL(*delegate, onScrollToPage(Eq(view), 1)).Times(1);
    play(TouchScript().down(250, 200).moveInSteps(50, 200, 10).up(50, 200));
    EXPECT_EQ(view->pageIndex(), 0) << "the index moves when the turn ends";
    ASSERT_TRUE(framesUntil([this] { return view->pageIndex() == 1; }));
    EXPECT_EQ(row(), (PageRow{0, 1, 2}));
    EXPECT_EQ(view->transform(), Eigen::Matrix4f::Identity());
}

TEST_F(OXLRDocumentViewTest, ADragPastEitherEndTellsTheDelegateOnceAndTheRowSlidesBack)
{
    show(3);
    expectOnlyTheEdgeNotice(0, true, TouchScript().down(50, 200).moveInSteps(250, 200, 10).up(250, 200));
    expectOnlyTheEdgeNotice(2, false, TouchScript().down(250, 200).moveInSteps(50, 200, 10).up(50, 200));
}

TEST_F(OXLRDocumentViewTest, AShortDragSlidesTheRowBackWithoutTurning)
{
    show(3);
    view->setPageIndex(1);
    EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
    // Shorter than a swipe, so that only the drag sees the lift.
    play(TouchScript().down(200, 200).moveInSteps(130, 200, 7).up(130, 200));
    EXPECT_NE(view->transform(), Eigen::Matrix4f::Identity()) << "the row still stands where the drag left it";
    ASSERT_TRUE(framesUntil([this] { return view->transform() == Eigen::Matrix4f::Identity(); }));
    EXPECT_EQ(view->pageIndex(), 1);
}

struct ReleaseCase {
    const char* name;
    float touchX;
    float row;          // where the drag leaves the row at the lift
    float rowAfterLift; // still there when it slides or turns from there; 0 when the page glides instead
    int pageAfter;
    const char* record;
};

class PanReleaseTest : public OXLRDocumentViewTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(PanReleaseTest, OnlyARowMovedPastHalfTheWidthTurnsAndOnlyOneUnitOrMoreSlidesBack)
{
    const ReleaseCase& c = GetParam();
    show(3);
    view->setPageIndex(1);
    Mock::VerifyAndClearExpectations(delegate.get());
    if (c.pageAfter == 1)
        EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
    else
        EXPECT_CALL(*delegate, onScrollToPage(Eq(view), c.pageAfter)).Times(1);
    SyslogRecorder::clear();
    // The first move fixes the drag's start and the second starts the drag,
    // so the last one leaves the row exactly at c.row. The pause keeps the
    // drag far too slow for a swipe.
    const float activation = c.touchX + (c.row < 0.f ? -10.f : 10.f);
    const float lift = c.touchX + c.row;
    play(TouchScript().down(c.touchX, 240).wait(400).move(c.touchX, 240).move(activation, 240).move(lift, 240).up(
        lift, 240));
    EXPECT_EQ(rowX(), c.rowAfterLift);
    EXPECT_TRUE(SyslogRecorder::contains(c.record)) << ::testing::PrintToString(SyslogRecorder::messages());
    ASSERT_TRUE(framesUntil([this, &c] { return view->pageIndex() == c.pageAfter && rowAtRest(); }));
    framesFor(600);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PanReleaseTest,
    ::testing::Values(
        ReleaseCase{"halfTheWidthTowardsThePrevious", 0, 160, 160, 1,
                    ":p_handlePan Page turn threshold 0 document scroll 160.000000, page index 1"},
        ReleaseCase{"halfTheWidthTowardsTheNext", 320, -160, -160, 1,
                    ":p_handlePan Page turn threshold 0 document scroll -160.000000, page index 1"},
        ReleaseCase{"pastHalfTheWidth", 0, 161, 161, 0,
                    ":p_handlePan Page turn threshold 1 document scroll 161.000000, page index 1"},
        ReleaseCase{"oneUnit", 0, 1, 1, 1, ":p_handlePan Page turn threshold 0 document scroll 1.000000, page index 1"},
        ReleaseCase{"justUnderOneUnit", 0, 0.99f, 0, 1,
                    ":p_handlePan Page turn threshold 0 document scroll 0.990000, page index 1"}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

TEST_F(OXLRDocumentViewTest, AFlickAtEitherEndIsToldByTheSwipeThoughTheRowMovedLessThanHalfTheWidth)
{
    show(3);
    expectOnlyTheEdgeNotice(0, true, TouchScript().down(100, 240).moveInSteps(200, 240, 3).up(200, 240));
    // Input is dropped until the slide back has ended.
    framesFor(600);
    expectOnlyTheEdgeNotice(2, false, TouchScript().down(200, 240).moveInSteps(100, 240, 3).up(100, 240));
}

TEST_F(OXLRDocumentViewTest, APinchThatStartsDuringADragStopsTheDragOnTheVeryMoveThatStartsIt)
{
    using oxtest::multiTouchEvent;
    using oxtest::pointer;
    show(3);
    // The drag is on, but its first report is still to come.
    play(TouchScript().down(140, 240, 0).move(140, 240, 0).move(150, 240, 0));
    // The dragging finger's own move, carrying the second finger, starts the
    // pinch: the drag must not move the row with it.
    play(TouchScript()
             .event(multiTouchEvent(InputEvent::ACTION_DOWN, 1, {pointer(150, 240, 0), pointer(250, 240, 1)}))
             .event(multiTouchEvent(InputEvent::ACTION_MOVE, 0, {pointer(200, 240, 0), pointer(250, 240, 1)})));
    EXPECT_EQ(rowX(), 0.f) << "the pinch must see each event before the drag does";
    play(TouchScript().event(
        multiTouchEvent(InputEvent::ACTION_MOVE, 1, {pointer(200, 240, 0), pointer(300, 240, 1)})));
    EXPECT_EQ(pageViewAt(0.f)->zoomScale(), 2.f);
    EXPECT_EQ(rowX(), 0.f);
    play(TouchScript()
             .event(multiTouchEvent(InputEvent::ACTION_UP, 1, {pointer(200, 240, 0), pointer(300, 240, 1)}))
             .up(200, 240, 0));
    ASSERT_TRUE(framesUntil([this] { return pageViewAt(0.f)->zoomScale() == 1.f; }));
    framesFor(100);
}

TEST_F(OXLRDocumentViewTest, ATapOnThePageTellsItsPagePointAndATapInTheMarginTellsNothing)
{
    show(3);
    // A 160-unit square page fitted into 320 x 480: scale 2, 80 units of margin below and above.
    bool tapped = false;
    EXPECT_CALL(*delegate, onPageTap(Eq(view), Eigen::Vector2f(80.f, 40.f)))
        .WillOnce(::testing::Assign(&tapped, true));
    play(TouchScript().down(160, 160).up(160, 160));
    EXPECT_FALSE(tapped) << "a single tap waits for a possible second one";
    ASSERT_TRUE(framesUntil([&tapped] { return tapped; }));
    EXPECT_TRUE(SyslogRecorder::contains(":p_handleTap Calling delegate with document coord 80.000000, 40.000000"));
    Mock::VerifyAndClearExpectations(delegate.get());
    EXPECT_CALL(*delegate, onPageTap(_, _)).Times(0);
    play(TouchScript().down(160, 20).up(160, 20));
    for (int i = 0; i < 80; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(OXLRDocumentViewTest, ALongPressTellsItsPagePointAndNeitherTapsNorDrags)
{
    show(3);
    bool pressed = false;
    EXPECT_CALL(*delegate, onPageLongTap(Eq(view), Eigen::Vector2f(80.f, 40.f)))
        .WillOnce(::testing::Assign(&pressed, true));
    EXPECT_CALL(*delegate, onPageTap(_, _)).Times(0);
    play(TouchScript().down(160, 160));
    ASSERT_TRUE(framesUntil([&pressed] { return pressed; }));
    // The held finger goes on moving: the press made every recogniser let go of it.
    play(TouchScript().moveInSteps(60, 160, 10).up(60, 160));
    EXPECT_EQ(view->transform(), Eigen::Matrix4f::Identity());
    for (int i = 0; i < 80; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// ---- a touch cancelled ----

struct CancelCase {
    const char* name;
    bool zoomed;         // zoomed to the largest zoom, 2, before the touch
    TouchScript touch;   // under way when the touch is cancelled
    TouchScript late;    // what is left of it, coming after the cancel
    float zoomAtRest;
    int waitMs;          // long enough for anything the touch started to be told
};

void PrintTo(const CancelCase& c, std::ostream* out)
{
    *out << c.name;
}

class CancelTouchTest : public OXLRDocumentViewTest, public ::testing::WithParamInterface<CancelCase> {};

// The touch ends as a lift that turns nothing: the row and the zoom come back
// to rest, no tap, long press or page change is told, what is left of the
// touch does nothing, and the next tap is told as ever.
TEST_P(CancelTouchTest, EndsTheTouchAtRestTellingNothingAndTheNextTapIsTold)
{
    const CancelCase& c = GetParam();
    show(3, 4);
    view->setPageIndex(1);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    if (c.zoomed)
        view->zoomToPointWithScaleAnimated(Eigen::Vector2f(160, 240), 2.f, false);
    Mock::VerifyAndClearExpectations(delegate.get());
    EXPECT_CALL(*delegate, onPageTap(_, _)).Times(0);
    EXPECT_CALL(*delegate, onPageLongTap(_, _)).Times(0);
    EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
    play(c.touch);

    view->cancelTouch();

    ASSERT_TRUE(framesUntil([this, &center, &c] { return rowAtRest() && center->zoomScale() == c.zoomAtRest; }))
        << "row " << rowX() << ", zoom " << center->zoomScale();
    play(c.late);
    framesFor(c.waitMs);
    EXPECT_TRUE(rowAtRest()) << rowX();
    EXPECT_EQ(center->zoomScale(), c.zoomAtRest);
    EXPECT_EQ(view->pageIndex(), 1);
    Mock::VerifyAndClearExpectations(delegate.get());

    bool tapped = false;
    EXPECT_CALL(*delegate, onPageTap(Eq(view), _)).WillOnce(::testing::Assign(&tapped, true));
    play(TouchScript().down(160, 240).up(160, 240));
    EXPECT_TRUE(framesUntil([&tapped] { return tapped; })) << "the next tap was not told";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CancelTouchTest,
    ::testing::Values(
        CancelCase{"heldDragWithTheRowAway", false, TouchScript().down(250, 240).wait(400).moveInSteps(60, 240, 10),
                   TouchScript().moveInSteps(40, 240, 2).up(40, 240), 1.f, 600},
        CancelCase{"pinchMidWay", false,
                   TouchScript().down(140, 240, 0).down(180, 240, 1).move(140, 240, 0).move(180, 240, 1).move(
                       260, 240, 1),
                   TouchScript().move(300, 240, 1).up(300, 240, 1).up(140, 240, 0), 2.f, 600},
        // Any event after a tap cancels its report: none comes here.
        CancelCase{"tapWhoseReportIsPending", false, TouchScript().down(160, 240).up(160, 240), TouchScript(), 1.f,
                   800},
        CancelCase{"longPressPending", false, TouchScript().down(160, 240), TouchScript().up(160, 240), 1.f, 3300},
        CancelCase{"zoomedPan", true, TouchScript().down(100, 240).wait(400).moveInSteps(160, 240, 30),
                   TouchScript().moveInSteps(200, 240, 4).up(200, 240), 2.f, 600}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// A turn that a lift started goes on to its page when the touch is cancelled
// before it ends.
TEST_F(OXLRDocumentViewTest, ACancelWhileALiftTurnsThePageLetsTheTurnEndOnItsPage)
{
    show(3);
    bool turned = false;
    EXPECT_CALL(*delegate, onScrollToPage(Eq(view), 1)).WillOnce(::testing::Assign(&turned, true));
    play(TouchScript().down(250, 200).moveInSteps(50, 200, 10).up(50, 200));
    frame();
    const float turning = rowX();

    view->cancelTouch();

    EXPECT_FALSE(turned) << "the turn ended at once";
    EXPECT_TRUE(framesUntil([this, turning] { return rowX() < turning - 10.f; }))
        << "the row no longer goes on towards the next page";
    ASSERT_TRUE(framesUntil([this, &turned] { return turned && rowAtRest(); }));
    EXPECT_EQ(row(), (PageRow{0, 1, 2}));
}

// Cancelled where the zoom needs no spring and the row no slide, the page
// stays where the touch left it, and the next drag and pinch go on from there.
TEST_F(OXLRDocumentViewTest, AZoomedPageLeftByACancelledDragIsDraggedOnFromWhereItStands)
{
    show(3, 4);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    view->zoomToPointWithScaleAnimated(Eigen::Vector2f(160, 240), 2.f, false);
    play(TouchScript().down(100, 240).wait(400).moveInSteps(160, 240, 30));
    const float left = center->scrollPosition().x();
    ASSERT_GT(left, 30.f);

    view->cancelTouch();
    framesFor(100);
    EXPECT_EQ(center->scrollPosition().x(), left);

    play(TouchScript().down(100, 240).wait(400).move(100, 240).move(110, 240).move(120, 240).up(120, 240));
    EXPECT_NEAR(center->scrollPosition().x(), left + 20.f, 1.f) << "the drag did not go on from where the page stood";
    framesFor(600);
}

// ---- zoom ----

struct ZoomCase {
    Eigen::Vector2f point;
    Eigen::Vector2f scroll;
};

TEST_F(OXLRDocumentViewTest, ZoomingToAPointCentresItButNeverUncoversTheViewBeyondTheContent)
{
    // At zoom 2 the content is 640 x 640 units, larger than the view both ways.
    const ZoomCase cases[] = {
        {Eigen::Vector2f(160, 240), Eigen::Vector2f(0, 0)},
        {Eigen::Vector2f(0, 80), Eigen::Vector2f(160, 80)},
        {Eigen::Vector2f(320, 400), Eigen::Vector2f(-160, -80)},
        {Eigen::Vector2f(120, 240), Eigen::Vector2f(80, 0)},
    };
    show(3, 4);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    for (const ZoomCase& c : cases) {
        center->setZoomScale(1.f);
        center->setScrollPosition(Eigen::Vector2f::Zero());
        view->zoomToPointWithScaleAnimated(c.point, 2.f, false);
        EXPECT_EQ(center->zoomScale(), 2.f);
        EXPECT_TRUE(center->scrollPosition().isApprox(c.scroll, 1e-4f))
            << c.point.transpose() << " gave " << center->scrollPosition().transpose();
    }
    SyslogRecorder::clear();
    view->zoomToPointWithScaleAnimated(Eigen::Vector2f(160, 240), 0.5f, false);
    EXPECT_TRUE(SyslogRecorder::contains("zoomToPointWithScaleAnimated Unable to perform zoom, scale factor "
                                         "0.500000 too small"));
    EXPECT_EQ(center->zoomScale(), 2.f);
}

TEST_F(OXLRDocumentViewTest, ADoubleTapZoomsToTheLargestZoomAndBackWithoutTapping)
{
    show(3, 4);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    ASSERT_EQ(center->maxZoomScale(), 2.f);
    EXPECT_CALL(*delegate, onPageTap(_, _)).Times(0);
    const TouchScript doubleTap = TouchScript().down(160, 240).up(160, 240).wait(50).down(160, 240).up(160, 240);
    play(doubleTap);
    ASSERT_TRUE(framesUntil([&center] { return center->zoomScale() == 2.f; }));
    for (int i = 0; i < 70; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    play(doubleTap);
    ASSERT_TRUE(framesUntil([&center] { return center->zoomScale() == 1.f; }));
    EXPECT_EQ(center->scrollPosition(), Eigen::Vector2f::Zero());
    for (int i = 0; i < 70; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// At exit the document closes while the renderer still exists; a page view
// kept past that, by the zoom animation that ended long before, would let its
// textures go after their loader, each with an Error record.
TEST_F(OXLRDocumentViewTest, ClosingTheDocumentAfterAZoomLetsEveryPageViewGo)
{
    show(3, 4);
    std::vector<boost::weak_ptr<OXLRPageView>> views;
    for (const boost::shared_ptr<OXLRPageView>& page : pageViews())
        views.push_back(page);
    {
        const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
        play(TouchScript().down(160, 240).up(160, 240).wait(50).down(160, 240).up(160, 240));
        ASSERT_TRUE(framesUntil([&center] { return center->zoomScale() == 2.f; }));
    }

    view->closeDocument();

    // A rebuild in flight holds its view until it has ended, which is soon.
    for (const boost::weak_ptr<OXLRPageView>& page : views)
        EXPECT_TRUE(oxtest::eventually([&page] { return page.expired(); }, std::chrono::seconds(30)))
            << "a page view outlived its document";
}

TEST_F(OXLRDocumentViewTest, ADoubleTapOffCentreZoomsAboutTheTappedPointInsideTheContent)
{
    // The same targets as a zoom to the point itself: the tapped point comes to
    // the middle, unless that would uncover the view beyond the content.
    const ZoomCase cases[] = {
        {Eigen::Vector2f(120, 240), Eigen::Vector2f(80, 0)},
        {Eigen::Vector2f(0, 80), Eigen::Vector2f(160, 80)},
    };
    show(3, 4);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    for (const ZoomCase& c : cases) {
        center->setZoomScale(1.f);
        center->setScrollPosition(Eigen::Vector2f::Zero());
        const float x = c.point.x();
        const float y = c.point.y();
        play(TouchScript().down(x, y).up(x, y).wait(50).down(x, y).up(x, y));
        ASSERT_TRUE(framesUntil([&center] { return center->zoomScale() == 2.f; }));
        EXPECT_TRUE(center->scrollPosition().isApprox(c.scroll, 1e-3f))
            << c.point.transpose() << " gave " << center->scrollPosition().transpose();
        for (int i = 0; i < 70; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

struct NarrowPageCase {
    const char* name;
    float pageWidth;
    float pageHeight;
    float largest;
    bool narrowAcross; // else narrow up and down
    std::vector<ZoomCase> taps;
};

void PrintTo(const NarrowPageCase& c, std::ostream* out)
{
    *out << c.name;
}

// Within a hundredth of a unit: a target of 0 leaves no room for a relative
// tolerance.
bool isNear(const Eigen::Vector2f& actual, const Eigen::Vector2f& expected)
{
    return (actual - expected).cwiseAbs().maxCoeff() < 1e-2f;
}

class NarrowPageDoubleTapTest : public OXLRDocumentViewTest, public ::testing::WithParamInterface<NarrowPageCase> {};

TEST_P(NarrowPageDoubleTapTest, ADoubleTapOnAPageNarrowerThanTheViewCentresItAlongThatAxisWhereTheEdgeKeepingLeavesIt)
{
    const NarrowPageCase& c = GetParam();
    show(3, 4, c.pageWidth, c.pageHeight);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    const float largest = center->maxZoomScale();
    ASSERT_FLOAT_EQ(largest, c.largest);
    for (const ZoomCase& tap : c.taps) {
        center->setZoomScale(1.f);
        center->setScrollPosition(Eigen::Vector2f::Zero());
        const float x = tap.point.x();
        const float y = tap.point.y();
        play(TouchScript().down(x, y).up(x, y).wait(50).down(x, y).up(x, y));
        ASSERT_TRUE(framesUntil([&center, largest] { return center->zoomScale() == largest; }));
        framesFor(600);
        EXPECT_TRUE(isNear(center->scrollPosition(), tap.scroll))
            << tap.point.transpose() << " gave " << center->scrollPosition().transpose();
        oxengine::math::Rect content = oxengine::renderer::nodeRectInParent(center);
        const Eigen::Vector2f margins = center->zoomScale() * center->contentOffset();
        content.insets(margins.y(), margins.y(), margins.x(), margins.x());
        if (c.narrowAcross) {
            EXPECT_LT(content.width(), kWidth);
            EXPECT_NEAR(content.left, kWidth - content.right, 1e-3f) << "the page is shown whole and centred";
            EXPECT_LE(content.bottom, 1e-3f) << "up and down, the content still covers the view";
            EXPECT_GE(content.top, kHeight - 1e-3f);
        } else {
            EXPECT_LT(content.height(), kHeight);
            EXPECT_NEAR(content.bottom, kHeight - content.top, 1e-3f) << "the page is shown whole and centred";
            EXPECT_LE(content.left, 1e-3f) << "across, the content still covers the view";
            EXPECT_GE(content.right, kWidth - 1e-3f);
        }

        // A pinch that keeps its span runs the edge keeping, and the centring
        // runs it on every frame after the lift: neither moves the page.
        play(TouchScript()
                 .down(100, 240, 0)
                 .down(200, 240, 1)
                 .move(100, 240, 0)
                 .move(220, 240, 1)
                 .move(220, 240, 1)
                 .up(220, 240, 1)
                 .up(100, 240, 0));
        framesFor(600);
        EXPECT_EQ(center->zoomScale(), largest);
        EXPECT_TRUE(isNear(center->scrollPosition(), tap.scroll))
            << tap.point.transpose() << " moved to " << center->scrollPosition().transpose();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, NarrowPageDoubleTapTest,
    ::testing::Values(
        // A 200 x 100 page fitted into 320 x 480 at scale 1.6: 160 units high,
        // 400 at the largest zoom of 2.5, still lower than the view. Across, the
        // zoomed content is wider than the view and stays inside the content.
        // Taps in the margin above or below the page, whose zoomed window
        // would miss the content altogether up and down, keep their place
        // across all the same.
        NarrowPageCase{"lowPage", 200, 100, 2.5f, false,
                       {{Eigen::Vector2f(100, 240), Eigen::Vector2f(150, 0)},
                        {Eigen::Vector2f(0, 300), Eigen::Vector2f(240, 0)},
                        {Eigen::Vector2f(320, 100), Eigen::Vector2f(-240, 0)},
                        {Eigen::Vector2f(100, 0), Eigen::Vector2f(150, 0)},
                        {Eigen::Vector2f(220, 480), Eigen::Vector2f(-150, 0)}}},
        // A 50 x 1000 page fitted at scale 0.48: 24 units wide, 200 at the
        // largest zoom of 4 / 0.48, still narrower than the view. Up and
        // down, the zoomed content is 4000 units high, 1760 of room each way.
        // The page covers 148 to 172 across: taps on it and beside it.
        NarrowPageCase{"narrowPage", 50, 1000, 4.f / 0.48f, true,
                       {{Eigen::Vector2f(150, 240), Eigen::Vector2f(0, 0)},
                        {Eigen::Vector2f(170, 180), Eigen::Vector2f(0, 60.f * 4.f / 0.48f)},
                        {Eigen::Vector2f(100, 240), Eigen::Vector2f(0, 0)},
                        {Eigen::Vector2f(300, 100), Eigen::Vector2f(0, 140.f * 4.f / 0.48f)},
                        {Eigen::Vector2f(0, 0), Eigen::Vector2f(0, 1760)},
                        {Eigen::Vector2f(320, 480), Eigen::Vector2f(0, -1760)}}}),
    [](const ::testing::TestParamInfo<NarrowPageCase>& info) { return std::string(info.param.name); });

TEST_F(OXLRDocumentViewTest, AZoomedPageScrollsBeforeTheRowMovesAndGlidesOnAfterTheLift)
{
    show(3, 4);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    view->zoomToPointWithScaleAnimated(Eigen::Vector2f(160, 240), 2.f, false);
    // Slow enough not to swipe; the page has 160 units of room on either side.
    play(TouchScript().down(100, 240).moveInSteps(160, 240, 30).up(160, 240));
    EXPECT_EQ(view->transform(), Eigen::Matrix4f::Identity()) << "the row stays while the page has room";
    const float afterDrag = center->scrollPosition().x();
    EXPECT_GT(afterDrag, 30.f);
    frame();
    const float gliding = center->scrollPosition().x();
    EXPECT_GT(gliding, afterDrag) << "the lift left the page gliding the same way";
    play(TouchScript().down(10, 10));
    frame();
    frame();
    EXPECT_EQ(center->scrollPosition().x(), gliding) << "a touch stops the glide";
    play(TouchScript().up(10, 10));
}

struct PinchCase {
    float spreadTo; // second finger's x; the fingers start 40 units apart
    float whilePinching;
    float settled;
};

TEST_F(OXLRDocumentViewTest, APinchZoomsWithinItsRangeAndSpringsBackIntoTheUsefulZoomsOnRelease)
{
    // Largest useful zoom 2; each pinch starts from where the last one settled.
    const PinchCase cases[] = {{150, 0.5f, 1.f}, {260, 3.f, 2.f}, {380, 10.f, 2.f}};
    show(3, 4);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    for (const PinchCase& c : cases) {
        const TouchScript twoFingers = TouchScript().down(140, 240, 0).down(180, 240, 1).move(140, 240, 0);
        play(TouchScript(twoFingers).move(180, 240, 1).move(c.spreadTo, 240, 1));
        EXPECT_FLOAT_EQ(center->zoomScale(), c.whilePinching) << c.spreadTo;
        play(TouchScript().up(c.spreadTo, 240, 1).up(140, 240, 0));
        ASSERT_TRUE(framesUntil([&center, &c] { return center->zoomScale() == c.settled; })) << c.spreadTo;
        for (int i = 0; i < 50; ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(center->zoomScale(), c.settled);
        EXPECT_EQ(view->transform(), Eigen::Matrix4f::Identity());
    }
}

// A page whose fit scale outgrows its levels has a largest zoom below its
// fit: one level over a fit of 2 reaches zoom 0.5. Every touch leaves it
// fitted; a double tap has nothing to zoom to.
struct SmallPyramidCase {
    const char* name;
    TouchScript touch;
    bool refusedZoom; // the double tap's zoom is refused with an Error record
    bool cancelled;   // the touch is still under way when the reader cancels it
};

void PrintTo(const SmallPyramidCase& c, std::ostream* out)
{
    *out << c.name;
}

class SmallPyramidRestTest : public OXLRDocumentViewTest, public ::testing::WithParamInterface<SmallPyramidCase> {};

TEST_P(SmallPyramidRestTest, ThePageComesToRestAtItsFit)
{
    const SmallPyramidCase& c = GetParam();
    show(3, 1);
    view->setPageIndex(1);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    ASSERT_EQ(center->maxZoomScale(), 0.5f);
    SyslogRecorder::clear();
    EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);

    play(c.touch);
    if (c.cancelled)
        view->cancelTouch();
    framesFor(800);

    EXPECT_EQ(center->zoomScale(), 1.f);
    EXPECT_EQ(center->scrollPosition(), Eigen::Vector2f::Zero());
    EXPECT_TRUE(rowAtRest()) << rowX();
    EXPECT_EQ(view->pageIndex(), 1);
    std::vector<std::string> refusals;
    for (const std::string& error : errors())
        if (error.find("Unable to perform zoom") != std::string::npos)
            refusals.push_back(error);
    EXPECT_EQ(refusals.size(), c.refusedZoom ? 1u : 0u) << ::testing::PrintToString(refusals);
    Mock::VerifyAndClearExpectations(delegate.get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmallPyramidRestTest,
    ::testing::Values(
        SmallPyramidCase{"shortDrag", TouchScript().down(200, 200).moveInSteps(130, 200, 7).up(130, 200), false,
                         false},
        SmallPyramidCase{"slowDragHeldThenLetGo",
                         TouchScript().down(250, 240).wait(400).moveInSteps(100, 240, 10).wait(300).up(100, 240),
                         false, false},
        SmallPyramidCase{"heldDragCancelled", TouchScript().down(250, 240).wait(400).moveInSteps(100, 240, 10),
                         false, true},
        SmallPyramidCase{"pinchOut",
                         TouchScript().down(140, 240, 0).down(180, 240, 1).move(140, 240, 0).move(180, 240, 1).move(
                             300, 240, 1).up(300, 240, 1).up(140, 240, 0),
                         false, false},
        SmallPyramidCase{"pinchOutCancelled",
                         TouchScript().down(140, 240, 0).down(180, 240, 1).move(140, 240, 0).move(180, 240, 1).move(
                             300, 240, 1),
                         false, true},
        SmallPyramidCase{"pinchIn",
                         TouchScript().down(140, 240, 0).down(180, 240, 1).move(140, 240, 0).move(180, 240, 1).move(
                             150, 240, 1).up(150, 240, 1).up(140, 240, 0),
                         false, false},
        SmallPyramidCase{"doubleTap", TouchScript().down(160, 240).up(160, 240).wait(50).down(160, 240).up(160, 240),
                         true, false}),
    [](const ::testing::TestParamInfo<SmallPyramidCase>& info) { return std::string(info.param.name); });

// Cancelled where it already rests at its fit, such a page starts nothing
// that would hold the user's next touch: a drag begun at once moves the row.
TEST_F(OXLRDocumentViewTest, ACancelledTouchOnASmallPyramidAtItsFitLeavesTheNextDragToMoveTheRow)
{
    show(3, 1);
    view->setPageIndex(1);
    ASSERT_EQ(pageViewAt(0.f)->maxZoomScale(), 0.5f);
    play(TouchScript().down(160, 240));
    view->cancelTouch();

    play(TouchScript().down(250, 240).wait(400).moveInSteps(150, 240, 10));

    EXPECT_LT(rowX(), -50.f) << "the drag was dropped";
    play(TouchScript().up(150, 240));
    EXPECT_TRUE(framesUntil([this] { return rowAtRest(); })) << rowX();
}

TEST_F(OXLRDocumentViewTest, AQuickFlickTurnsThePageThoughTheRowMovedLessThanHalfTheWidth)
{
    show(3);
    view->setPageIndex(1);
    bool turned = false;
    EXPECT_CALL(*delegate, onScrollToPage(Eq(view), 0)).WillOnce(::testing::Assign(&turned, true));
    SyslogRecorder::clear();
    play(TouchScript().down(100, 240).moveInSteps(200, 240, 3).up(200, 240));
    EXPECT_TRUE(SyslogRecorder::contains("Animation documentViewCenterAnimation destroyed while updating."))
        << "the swipe's turn replaces the drag's slide back";
    ASSERT_TRUE(framesUntil([&turned] { return turned; }));
    EXPECT_EQ(row(), (PageRow{-1, 0, 1}));
    EXPECT_EQ(view->transform(), Eigen::Matrix4f::Identity());
}

TEST_F(OXLRDocumentViewTest, AQuickFlickOfAZoomedPageScrollsItWithoutTurning)
{
    show(3, 4);
    view->setPageIndex(1);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    view->zoomToPointWithScaleAnimated(Eigen::Vector2f(160, 240), 2.f, false);
    EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
    // The page has 160 units of room, so the row never moves and the swipe is ignored.
    play(TouchScript().down(100, 240).moveInSteps(200, 240, 3).up(200, 240));
    EXPECT_GT(center->scrollPosition().x(), 30.f) << "the drag scrolled the page";
    for (int i = 0; i < 60; ++i) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(view->pageIndex(), 1);
    EXPECT_EQ(view->transform(), Eigen::Matrix4f::Identity());
}

struct VerticalPullCase {
    const char* name;
    float pull;
    float pageScroll;
};

class VerticalPullTest : public OXLRDocumentViewTest, public ::testing::WithParamInterface<VerticalPullCase> {};

TEST_P(VerticalPullTest, ScrollsTheZoomedPageToItsEdgeAndDropsTheRest)
{
    const VerticalPullCase& c = GetParam();
    show(3, 4);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    // At zoom 2 the content is 640 units high in a view of 480: 80 units of room each way.
    view->zoomToPointWithScaleAnimated(Eigen::Vector2f(160, 240), 2.f, false);
    const float activation = 200.f + (c.pull < 0.f ? -10.f : 10.f);
    play(TouchScript().down(160, 200).move(160, 200).move(160, activation).moveInSteps(160, 200 + c.pull, 5));
    EXPECT_EQ(center->scrollPosition(), Eigen::Vector2f(0.f, c.pageScroll));
    EXPECT_EQ(view->transform(), Eigen::Matrix4f::Identity()) << "the row never moves vertically";
    play(TouchScript().up(160, 200 + c.pull));
    framesFor(100);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerticalPullTest,
                         ::testing::Values(VerticalPullCase{"up", 200, 80}, VerticalPullCase{"down", -200, -80}),
                         [](const ::testing::TestParamInfo<VerticalPullCase>& info) {
                             return std::string(info.param.name);
                         });

struct ZoomedSwipeCase {
    const char* name;
    float pull; // how far the drag pulls the row once the page met its edge
    int pageAfter;
};

class ZoomedSwipeTest : public OXLRDocumentViewTest, public ::testing::WithParamInterface<ZoomedSwipeCase> {};

TEST_P(ZoomedSwipeTest, TurnsOnlyWhenTheRowWasPulledMoreThanFortyUnitsTheSameWay)
{
    const ZoomedSwipeCase& c = GetParam();
    show(3, 4);
    view->setPageIndex(1);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    // Zoomed to 2 with 50 units of room left before the content's left edge
    // meets the view's: a 90-unit flick scrolls the page by 50 and pulls the
    // row by the rest.
    view->zoomToPointWithScaleAnimated(Eigen::Vector2f(105, 240), 2.f, false);
    ASSERT_TRUE(center->scrollPosition().isApprox(Eigen::Vector2f(110, 0), 1e-4f));
    Mock::VerifyAndClearExpectations(delegate.get());
    if (c.pageAfter == 1)
        EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
    else
        EXPECT_CALL(*delegate, onScrollToPage(Eq(view), c.pageAfter)).Times(1);
    const float lift = 150.f + c.pull;
    play(TouchScript().down(100, 240).move(100, 240).move(110, 240).moveInSteps(lift, 240, 4).up(lift, 240));
    EXPECT_EQ(rowX(), c.pull);
    ASSERT_TRUE(framesUntil([this, &c] { return view->pageIndex() == c.pageAfter && rowAtRest(); }));
    framesFor(100);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZoomedSwipeTest,
                         ::testing::Values(ZoomedSwipeCase{"pulledFortyUnits", 40, 1},
                                           ZoomedSwipeCase{"pulledFortyOneUnits", 41, 0}),
                         [](const ::testing::TestParamInfo<ZoomedSwipeCase>& info) {
                             return std::string(info.param.name);
                         });

struct CounterFlickCase {
    const char* name;
    float zoomPointX; // leaves 50 units of room on the side the drag goes to
    float startX;
    float direction; // +1: the drag pulls the row right, -1: left
};

void PrintTo(const CounterFlickCase& c, std::ostream* out)
{
    *out << c.name;
}

class CounterFlickTest : public OXLRDocumentViewTest, public ::testing::WithParamInterface<CounterFlickCase> {};

// A swipe's direction is judged only from steps that lie within 45 degrees of
// the horizontal, once the finger is 85 units from where it came down. The
// drag goes diagonally, pulling the row by 50 past the page's edge without a
// judged step, and a last short step back flicks the other way.
TEST_P(CounterFlickTest, TurnsNothingWhenTheFlickGoesAgainstTheRowsPull)
{
    const CounterFlickCase& c = GetParam();
    show(3, 4);
    view->setPageIndex(1);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    view->zoomToPointWithScaleAnimated(Eigen::Vector2f(c.zoomPointX, 240), 2.f, false);
    ASSERT_TRUE(center->scrollPosition().isApprox(Eigen::Vector2f(c.direction * 110.f, 0), 1e-4f));
    Mock::VerifyAndClearExpectations(delegate.get());
    EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
    const float x = c.startX;
    const float d = c.direction;
    play(TouchScript()
             .down(x, 240)
             .move(x, 240)
             .move(x + d * 10.f, 240)
             .moveInSteps(x + d * 110.f, 350, 4)
             .move(x + d * 100.f, 350)
             .up(x + d * 100.f, 350));
    EXPECT_EQ(rowX(), d * 50.f);
    ASSERT_TRUE(framesUntil([this] { return rowAtRest(); })) << "the row never came back to rest";
    framesFor(500);
    EXPECT_EQ(view->pageIndex(), 1);
    EXPECT_EQ(row(), (PageRow{0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CounterFlickTest,
                         ::testing::Values(CounterFlickCase{"pulledRightFlickedLeft", 105, 100, 1},
                                           CounterFlickCase{"pulledLeftFlickedRight", 215, 220, -1}),
                         [](const ::testing::TestParamInfo<CounterFlickCase>& info) {
                             return std::string(info.param.name);
                         });

struct GlideCase {
    const char* name;
    float speed;              // the drag's last step, units per step
    std::vector<float> steps; // how far each update then moves the page
};

class GlideTest : public OXLRDocumentViewTest, public ::testing::WithParamInterface<GlideCase> {};

TEST_P(GlideTest, EachStepMultipliesTheSpeedByOneMinusAHalfPercentOfIt)
{
    const GlideCase& c = GetParam();
    show(3, 4);
    const boost::shared_ptr<OXLRPageView> center = pageViewAt(0.f);
    // At zoom 10 the page has well over 1000 units of room up and down, so
    // the edge keeping never stops the glide.
    view->zoomToPointWithScaleAnimated(Eigen::Vector2f(160, 240), 10.f, false);
    const float top = 110.f + c.speed;
    play(TouchScript().down(160, 100).move(160, 100).move(160, 110).move(160, top).up(160, top));
    std::vector<float> steps;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const float before = center->scrollPosition().y();
        // One step per update, whatever the time.
        view->update(0.0);
        steps.push_back(center->scrollPosition().y() - before);
    }
    for (size_t i = 0; i < c.steps.size(); ++i)
        EXPECT_NEAR(steps[i], c.steps[i], 1e-3f) << "step " << i;
    EXPECT_EQ(center->scrollPosition().x(), 0.f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlideTest,
    ::testing::Values(GlideCase{"slowsByAQuarterAtFifty", 50, {50, 37.5f, 30.46875f}},
                      GlideCase{"goesOnJustAboveTheStoppingSpeed", 2.52f, {2.52f, 2.48825f, 0}},
                      GlideCase{"stopsAfterOneStepAtTheStoppingSpeed", 2.5f, {2.5f, 0, 0}},
                      GlideCase{"keepsALittleSpeedJustBelowTwoHundred", 199, {199, 0.995f, 0}},
                      GlideCase{"stopsAfterOneStepAboveTwoHundred", 201, {201, 0, 0}}),
    [](const ::testing::TestParamInfo<GlideCase>& info) { return std::string(info.param.name); });

// ---- a page at rest ----

// The tiles of a page view, read under the lock that its rebuild swaps its
// layers under.
class PageLayers : public oxengine::renderer::CompositeNode {
public:
    // Whether every point of the area lies on a drawn tile of the level.
    static bool levelDrawnOver(OXLRPageView& page, int level, const oxengine::math::Rect& area)
    {
        boost::recursive_timed_mutex CompositeNode::*const mutex = &PageLayers::subnodesMutex;
        boost::unique_lock<boost::recursive_timed_mutex> lock(page.*mutex);
        std::vector<boost::shared_ptr<oxengine::renderer::Node>> tiles;
        for (const boost::shared_ptr<oxengine::renderer::Node>& child : page.subnodes())
            if (child->name() == "VectorLayer_level_" + std::to_string(level))
                for (const boost::shared_ptr<oxengine::renderer::Node>& tile :
                     boost::dynamic_pointer_cast<CompositeNode>(child)->subnodes())
                    if (tile->isReady())
                        tiles.push_back(tile);
        const int samples = 10;
        for (int i = 0; i < samples; ++i)
            for (int j = 0; j < samples; ++j) {
                const float x = area.left + (i + 0.5f) * (area.right - area.left) / samples;
                const float y = area.bottom + (j + 0.5f) * (area.top - area.bottom) / samples;
                const bool onATile = std::any_of(tiles.begin(), tiles.end(), [x, y](const auto& tile) {
                    const Eigen::Vector3f& at = tile->position();
                    const Eigen::Vector3f& size = tile->size();
                    return x >= at.x() && x <= at.x() + size.x() && y >= at.y() && y <= at.y() + size.y();
                });
                if (!onATile)
                    return false;
            }
        return true;
    }
};

struct RestCase {
    const char* name;
    TouchScript before; // played on page 1
    int pauseMs;        // frames before the call
    int call;           // the page that setPageIndex asks for
    TouchScript after;
    PageRow row;        // the spreads shown at rest
};

void PrintTo(const RestCase& c, std::ostream* out)
{
    *out << c.name;
}

class PageAtRestTest : public OXLRDocumentViewTest, public ::testing::WithParamInterface<RestCase> {
protected:
    // Three levels of square pages in a 320 x 480 view: the fitted page lies
    // over x 0..320 and y 80..400 at level 2, in tiles of 128 units, and a
    // rebuild made while the row stands 250 units to the right keeps only
    // the first column of them.
    static constexpr int kFittedLevel = 2;

    bool centreShowsItsLevelWhole()
    {
        const boost::shared_ptr<OXLRPageView> centre = pageViewAt(0.f);
        return centre && PageLayers::levelDrawnOver(*centre, kFittedLevel, oxengine::math::Rect(0, 400, 320, 80));
    }
};

// Whatever moved the row, and whatever page a call put in the middle of it
// meanwhile, once the row stands still the page asked for is at its centre
// and shows its fitted level over the whole page.
TEST_P(PageAtRestTest, TheCentrePageIsThePageAskedAndShowsItsLevelWholeOnceTheRowStandsStill)
{
    const RestCase& c = GetParam();
    show(3, 3);
    view->setPageIndex(1);
    ASSERT_TRUE(framesUntil([this] { return centreShowsItsLevelWhole(); })) << "page 1 never showed whole";
    SyslogRecorder::clear();

    play(c.before);
    framesFor(c.pauseMs);
    view->setPageIndex(c.call);
    frame();
    play(c.after);

    const bool settled = framesUntil([this, &c] {
        return rowAtRest() && view->pageIndex() == c.call && centreShowsItsLevelWhole();
    });
    EXPECT_EQ(view->pageIndex(), c.call);
    EXPECT_EQ(row(), c.row);
    EXPECT_TRUE(rowAtRest());
    EXPECT_TRUE(settled) << "the centre page shows only part of its level";
    EXPECT_EQ(errors(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageAtRestTest,
    ::testing::Values(
        // Held 250 units to the right, past half the width, and let go on
        // page 0: the row slides back.
        RestCase{"heldAwayThenLetGo", TouchScript().down(50, 240).moveInSteps(300, 240, 10), 100, 0,
                 TouchScript().wait(100).up(300, 240), PageRow{-1, 0, 1}},
        // The finger brings the row back itself before it lifts.
        RestCase{"heldAwayThenDraggedBack", TouchScript().down(50, 240).moveInSteps(300, 240, 10), 100, 0,
                 TouchScript().move(300, 240).moveInSteps(50, 240, 10).wait(100).up(50, 240), PageRow{-1, 0, 1}},
        // A flick turns towards page 2; 0.12 s into the turn a call asks for
        // the page the turn goes to, or 0.3 s into it, with the row most of
        // the way over, for another.
        RestCase{"turnCalledToItsOwnPage", TouchScript().down(250, 240).moveInSteps(150, 240, 3).up(150, 240), 120,
                 2, TouchScript(), PageRow{1, 2, -1}},
        RestCase{"turnCalledToAnotherPage", TouchScript().down(250, 240).moveInSteps(150, 240, 3).up(150, 240), 300,
                 0, TouchScript(), PageRow{-1, 0, 1}},
        // The call asks for the page the turn leaves, which is still the
        // view's page: the call, being the later word, is where it ends.
        RestCase{"turnCalledBackToItsStart", TouchScript().down(250, 240).moveInSteps(150, 240, 3).up(150, 240), 120,
                 1, TouchScript(), PageRow{0, 1, 2}}),
    [](const ::testing::TestParamInfo<RestCase>& info) { return std::string(info.param.name); });

// ---- what an open or a page call ends ----

class UnderWayTest : public OXLRDocumentViewTest {
protected:
    boost::shared_ptr<OXLRPageView> centre() { return pageViewAt(0.f); }

    bool centreFitted()
    {
        const boost::shared_ptr<OXLRPageView> page = centre();
        return page && page->zoomScale() == 1.f && page->scrollPosition() == Eigen::Vector2f::Zero();
    }

    // A new press is taken as if nothing ran: let go within a unit of rest,
    // the row is put back at once; a slow drag of 60 units pulls the row by
    // exactly that much, from rest, and the row slides back once let go.
    void expectTheNextPressTakenAsIfNothingRan()
    {
        play(TouchScript().down(200, 240).move(200, 240).move(190, 240).move(199.5f, 240));
        EXPECT_EQ(rowX(), -0.5f);
        play(TouchScript().up(199.5f, 240));
        EXPECT_EQ(rowX(), 0.f) << "the lift was taken as if something still ran";
        play(TouchScript().down(200, 240).wait(400).move(200, 240).move(190, 240).move(140, 240));
        EXPECT_EQ(rowX(), -60.f) << "a new drag does not start from rest";
        play(TouchScript().up(140, 240));
        EXPECT_TRUE(framesUntil([this] { return rowAtRest(); }));
    }
};

struct OpenCase {
    const char* name;
    bool zoomedFirst;   // page 1 zoomed to 2 about a point off its centre
    TouchScript before; // played on page 1 of the document shown
    int pauseMs;        // frames before the open
    int newPages;
    TouchScript after;  // the rest of the touch under way, if any
};

void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.name;
}

class OpenDuringTest : public UnderWayTest, public ::testing::WithParamInterface<OpenCase> {};

// Whatever was under way on the document shown, the new one shows its first
// page fitted, with the row at rest, and nothing of the old touch reaches it.
TEST_P(OpenDuringTest, TheNewDocumentShowsItsFirstPageFittedAndTheOldTouchDoesNothingToIt)
{
    const OpenCase& c = GetParam();
    show(3, 4);
    view->setPageIndex(1);
    if (c.zoomedFirst)
        view->zoomToPointWithScaleAnimated(Eigen::Vector2f(0, 80), 2.f, false);
    const boost::shared_ptr<OXLRMemoryMapped> next = document(c.newPages, "next", 4);
    play(c.before);
    framesFor(c.pauseMs);
    Mock::VerifyAndClearExpectations(delegate.get());
    EXPECT_CALL(*delegate, onScrollToPage(_, _)).Times(0);
    EXPECT_CALL(*delegate, onPageTap(_, _)).Times(0);
    EXPECT_CALL(*delegate, onPageLongTap(_, _)).Times(0);
    SyslogRecorder::clear();

    ASSERT_TRUE(view->setDocument(next));
    EXPECT_EQ(view->pageIndex(), 0);
    EXPECT_EQ(rowX(), 0.f);
    EXPECT_TRUE(centreFitted());
    play(c.after);
    EXPECT_EQ(rowX(), 0.f) << "the old touch moved the row of the new document";
    framesFor(700);

    EXPECT_EQ(view->pageIndex(), 0);
    EXPECT_EQ(row(), (PageRow{-1, 0, c.newPages > 1 ? 1 : -1}));
    EXPECT_EQ(rowX(), 0.f);
    EXPECT_TRUE(centreFitted()) << "zoom " << centre()->zoomScale() << ", scroll "
                                << centre()->scrollPosition().transpose();
    expectTheNextPressTakenAsIfNothingRan();
    EXPECT_EQ(errors(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenDuringTest,
    ::testing::Values(
        OpenCase{"aForwardTurn", false, TouchScript().down(250, 240).moveInSteps(150, 240, 3).up(150, 240), 100, 3,
                 TouchScript()},
        OpenCase{"aBackwardTurn", false, TouchScript().down(70, 240).moveInSteps(170, 240, 3).up(170, 240), 100, 3,
                 TouchScript()},
        OpenCase{"aTurnIntoAOnePageDocument", false,
                 TouchScript().down(250, 240).moveInSteps(150, 240, 3).up(150, 240), 100, 1, TouchScript()},
        OpenCase{"aHeldDrag", false, TouchScript().down(250, 240).moveInSteps(100, 240, 10), 100, 3,
                 TouchScript().moveInSteps(60, 240, 4).up(60, 240)},
        OpenCase{"aZoomedPan", true, TouchScript().down(100, 240).moveInSteps(160, 240, 10), 100, 3,
                 TouchScript().moveInSteps(300, 240, 10).up(300, 240)},
        OpenCase{"aDoubleTapsZoom", false,
                 TouchScript().down(120, 240).up(120, 240).wait(50).down(120, 240).up(120, 240), 100, 3,
                 TouchScript()},
        // The second tap's release comes after the open.
        OpenCase{"aDoubleTapBetweenItsPressAndRelease", false,
                 TouchScript().down(120, 240).up(120, 240).wait(50).down(120, 240), 0, 1, TouchScript().up(120, 240)},
        OpenCase{"aTapStillToBeTold", false, TouchScript().down(160, 240).up(160, 240), 0, 3, TouchScript()},
        OpenCase{"aCentring", false, TouchScript().down(200, 240).moveInSteps(130, 240, 7).up(130, 240), 50, 3,
                 TouchScript()},
        OpenCase{"aGlide", true, TouchScript().down(160, 100).move(160, 100).move(160, 110).move(160, 160).up(160, 160),
                 0, 3, TouchScript()}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// A new document's page views are sized after they are made: a double tap
// before the next frame reads the largest zoom of the page at that size, not
// of a page of no size, which is infinite.
TEST_F(UnderWayTest, ADoubleTapRightAfterAnOpenZoomsTheNewPageToItsLargestZoom)
{
    show(3, 4);
    SyslogRecorder::clear();
    view->setDocument(document(3, "next", 4));
    EXPECT_EQ(centre()->maxZoomScale(), 2.f);
    play(TouchScript().down(160, 240).up(160, 240).wait(50).down(160, 240).up(160, 240));
    EXPECT_TRUE(framesUntil([this] { return centre()->zoomScale() == 2.f; }))
        << "zoom " << centre()->zoomScale();
    framesFor(500);
    EXPECT_EQ(centre()->zoomScale(), 2.f);
    EXPECT_EQ(errors(), std::vector<std::string>());
}

struct PageCallCase {
    const char* name;
    TouchScript zoom;   // played on page 1
    int callAfterMs;    // frames before the call to page 2
    int callBackAfterMs;
};

void PrintTo(const PageCallCase& c, std::ostream* out)
{
    *out << c.name;
}

class PageCallDuringZoomTest : public UnderWayTest, public ::testing::WithParamInterface<PageCallCase> {};

// The zoom drove the page view that left the centre, and brought it back
// zoomed; a page that comes back is fitted whatever was under way.
TEST_P(PageCallDuringZoomTest, APageLeftDuringAZoomComesBackFitted)
{
    const PageCallCase& c = GetParam();
    show(3, 4);
    view->setPageIndex(1);
    play(c.zoom);
    framesFor(c.callAfterMs);
    SyslogRecorder::clear();
    view->setPageIndex(2);
    EXPECT_EQ(rowX(), 0.f);
    EXPECT_TRUE(centreFitted());
    framesFor(c.callBackAfterMs);
    view->setPageIndex(1);
    framesFor(600);
    EXPECT_EQ(row(), (PageRow{0, 1, 2}));
    EXPECT_EQ(rowX(), 0.f);
    EXPECT_TRUE(centreFitted()) << "zoom " << centre()->zoomScale() << ", scroll "
                                << centre()->scrollPosition().transpose();
    expectTheNextPressTakenAsIfNothingRan();
    EXPECT_EQ(errors(), std::vector<std::string>());
}

const TouchScript kDoubleTapOffCentre = TouchScript().down(120, 240).up(120, 240).wait(50).down(120, 240).up(120, 240);

INSTANTIATE_TEST_SUITE_P(
    Cases, PageCallDuringZoomTest,
    ::testing::Values(PageCallCase{"aDoubleTapCalledBackAtOnce", kDoubleTapOffCentre, 200, 0},
                      PageCallCase{"aDoubleTapCalledBackLater", kDoubleTapOffCentre, 200, 300},
                      // The zoom has ended, and the gestures took their bases
                      // from the zoomed page, before the call.
                      PageCallCase{"aDoubleTapsZoomEndedBeforeTheCall", kDoubleTapOffCentre, 1000, 0},
                      // Let go at 3, the centring brings the zoom back to 2.
                      PageCallCase{"aPinchPastTheLargestZoom",
                                   TouchScript()
                                       .down(140, 240, 0)
                                       .down(180, 240, 1)
                                       .move(140, 240, 0)
                                       .move(180, 240, 1)
                                       .move(260, 240, 1)
                                       .up(260, 240, 1)
                                       .up(140, 240, 0),
                                   100, 0}),
    [](const ::testing::TestParamInfo<PageCallCase>& info) { return std::string(info.param.name); });

} // namespace
