#include "client/OXLRPageView.h"

#include "client/OXLRMemoryMapped.h"
#include "oxengine/core/ImageMemoryGate.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "oxengine/renderer/FlatTile.h"
#include "oxengine/renderer/Texture.h"
#include "tests/oxengine/renderer/SceneTestSupport.h"
#include "tools/oxlr-fixture/ImageFactory.h"
#include "tools/oxlr-fixture/FlatImage.h"
#include "tools/oxlr-fixture/OversizedImage.h"
#include "tools/oxlr-fixture/PyramidDocument.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include "Eventually.h"
#include "PeakMemory.h"
#include "SyslogRecorder.h"
#include "TemporaryDirectory.h"

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using oxengine::core::ImageMemoryGate;
using oxengine::math::Rect;
using oxengine::renderer::CompositeNode;
using oxengine::renderer::FlatTile;
using oxengine::renderer::Node;
using oxlr::fixture::OversizedImage;
using oxlr::fixture::PyramidDocument;
using oxlr::fixture::SampleDocument;
using oxtest::Scene;
using oxtest::SyslogRecorder;

namespace {

const std::string kSource = "client/OXLRPageView.cpp";
const char* const kSwapDone = "Swapping tree done";

// Pages of 512 x 512 units in tiles of 128 pixels: level 0 is 4 x 4 tiles,
// level 1 is 8 x 8. In a 320 x 480 view the fit scale is 0.625 and the fitted
// page sits 80 units above the bottom: level-0 tiles are 80 units wide.
SampleDocument::Options pageOptions()
{
    SampleDocument::Options options;
    options.pages = 3;
    options.zoomLevels = 2;
    options.tileSize = 128;
    options.pageWidth = 512;
    options.pageHeight = 512;
    options.photosPerPage = 1;
    return options;
}

// One page of 512 x 512 units in tiles of 128 pixels, one zoom level: 16
// tiles, one photo and the thumbnail, each uploaded once when all is well.
SampleDocument::Options onePageOptions()
{
    SampleDocument::Options options = pageOptions();
    options.pages = 1;
    options.zoomLevels = 1;
    return options;
}

struct Box {
    float x, y, width, height;
    bool operator<(const Box& other) const
    {
        return std::make_pair(std::make_pair(x, y), std::make_pair(width, height))
            < std::make_pair(std::make_pair(other.x, other.y), std::make_pair(other.width, other.height));
    }
    bool operator==(const Box& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << "{" << box.x << ", " << box.y << ", " << box.width << " x " << box.height << "}";
}

Box boxOf(const boost::shared_ptr<Node>& node)
{
    return Box{node->position().x(), node->position().y(), node->size().x(), node->size().y()};
}

std::set<Box> tileGrid(float step, float top, int firstColumn, int lastColumn, int firstRow, int lastRow)
{
    std::set<Box> boxes;
    for (int column = firstColumn; column <= lastColumn; ++column)
        for (int row = firstRow; row <= lastRow; ++row)
            boxes.insert(Box{step * column, top - step * row, step, step});
    return boxes;
}

// A page view whose children a test may read while its worker may swap
// them: under the lock that the swap takes.
class LockedPageView : public OXLRPageView {
public:
    using OXLRPageView::OXLRPageView;

    std::vector<std::string> childNamesNow()
    {
        boost::unique_lock<boost::recursive_timed_mutex> lock(subnodesMutex);
        std::vector<std::string> names;
        for (const boost::shared_ptr<Node>& child : subnodes())
            names.push_back(child->name());
        return names;
    }

    // The view's tree held by the caller: a rebuild handed to the worker
    // meanwhile waits to copy the layers before it decodes anything.
    boost::unique_lock<boost::recursive_timed_mutex> holdTheTree()
    {
        return boost::unique_lock<boost::recursive_timed_mutex>(subnodesMutex);
    }

    // The tiles of the layer, with whether each is drawn yet.
    std::vector<std::pair<Box, bool>> tilesNow(const std::string& layerName)
    {
        boost::unique_lock<boost::recursive_timed_mutex> lock(subnodesMutex);
        std::vector<std::pair<Box, bool>> tiles;
        for (const boost::shared_ptr<Node>& child : subnodes())
            if (child->name() == layerName)
                for (const boost::shared_ptr<Node>& tile : boost::dynamic_pointer_cast<CompositeNode>(child)->subnodes())
                    tiles.emplace_back(boxOf(tile), tile->isReady());
        return tiles;
    }
};

class OXLRPageViewTest : public ::testing::Test {
protected:
    explicit OXLRPageViewTest(unsigned width = 320, unsigned height = 480)
        : scene(width, height)
        , viewSize(static_cast<float>(width), static_cast<float>(height), 0.f)
    {
    }

    void TearDown() override
    {
        if (view)
            view->stop();
    }

    boost::shared_ptr<OXLRMemoryMapped> openDocument(const oxlr::fixture::DocumentBuilder& builder)
    {
        const std::string path = m_directory.file("document.oxlr");
        std::ofstream(path, std::ios::binary) << builder.build();
        const boost::shared_ptr<oxengine::core::MemoryMappedFile> file =
            boost::make_shared<oxengine::core::MemoryMappedFile>(path, "r");
        return boost::make_shared<OXLRMemoryMapped>(file, true);
    }

    void showPage(int pageIndex, int numberOfPages = 1, const SampleDocument::Options& options = pageOptions())
    {
        showPage(pageIndex, numberOfPages, SampleDocument::make(options));
    }

    void showPage(int pageIndex, int numberOfPages, const oxlr::fixture::DocumentBuilder& builder)
    {
        document = openDocument(builder);
        SyslogRecorder::clear();
        view = boost::make_shared<LockedPageView>(scene.renderer.get(), document, pageIndex, viewSize, numberOfPages);
        scene.root->addNode(view);
    }

    // Frames until the view swapped in the given number of rebuilds in all:
    // the delayed rebuild is queued by a frame's timers and runs on the worker.
    static void waitForSwaps(size_t swaps)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SyslogRecorder::count(kSwapDone) < swaps && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(SyslogRecorder::count(kSwapDone), swaps) << "the rebuild never swapped in";
    }

    void renderUntilSwaps(size_t swaps)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SyslogRecorder::count(kSwapDone) < swaps && std::chrono::steady_clock::now() < deadline) {
            scene.renderer->onRender();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_GE(SyslogRecorder::count(kSwapDone), swaps) << "the rebuild never swapped in";
    }

    std::vector<std::string> childNames()
    {
        std::vector<std::string> names;
        for (const boost::shared_ptr<Node>& child : view->subnodes())
            names.push_back(child->name());
        return names;
    }

    boost::shared_ptr<CompositeNode> child(const std::string& name)
    {
        for (const boost::shared_ptr<Node>& node : view->subnodes())
            if (node->name() == name)
                return boost::dynamic_pointer_cast<CompositeNode>(node);
        return boost::shared_ptr<CompositeNode>();
    }

    std::set<Box> boxesIn(const std::string& layerName)
    {
        std::set<Box> boxes;
        const boost::shared_ptr<CompositeNode> layer = child(layerName);
        if (!layer)
            return boxes;
        for (const boost::shared_ptr<Node>& tile : layer->subnodes()) {
            EXPECT_TRUE(boost::dynamic_pointer_cast<FlatTile>(tile)) << tile->name();
            boxes.insert(boxOf(tile));
        }
        return boxes;
    }

    std::vector<std::string> messagesFromView()
    {
        std::vector<std::string> messages;
        for (const oxtest::SyslogRecord& record : oxtest::recordsFrom(kSource))
            messages.push_back(record.message);
        return messages;
    }

    std::vector<std::string> errorsFromView()
    {
        std::vector<std::string> errors;
        for (const std::string& message : messagesFromView())
            if (message.rfind("Error:", 0) == 0)
                errors.push_back(message);
        return errors;
    }

    LockedPageView& lockedView() { return static_cast<LockedPageView&>(*view); }

    // A page of 160 x 120 units fits 320 x 480 at 2: level 2 of four at zoom
    // 1, level 3 at zoom 2, in tiles of 64 pixels.
    void showFourLevelPage()
    {
        PyramidDocument::Options options;
        options.width = 160;
        options.height = 120;
        options.levels = 4;
        options.tileSide = 64;
        showPage(0, 1, PyramidDocument::make(options));
    }

    // The four-level page shown at zoom 2, its level 3 drawn.
    void showFourLevelPageZoomedIn()
    {
        showFourLevelPage();
        view->setZoomScale(2.f);
        renderUntilSwaps(1);
        ASSERT_TRUE(renderUntilLayerDrawn("VectorLayer_level_3"));
    }

    // Frames until every tile of the layer is drawn, or the time is out.
    bool renderUntilLayerDrawn(const std::string& layerName)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            scene.renderer->onRender();
            const std::vector<std::pair<Box, bool>> tiles = lockedView().tilesNow(layerName);
            bool drawn = !tiles.empty();
            for (const std::pair<Box, bool>& tile : tiles)
                drawn = drawn && tile.second;
            if (drawn)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Frames until the view no longer has the child, or the time is out.
    void renderWhileChildShows(const std::string& name)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const std::vector<std::string> names = lockedView().childNamesNow();
            if (std::find(names.begin(), names.end(), name) == names.end()
                || std::chrono::steady_clock::now() >= deadline)
                return;
            scene.renderer->onRender();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

    // Frames until the layer holds tiles in every box given, or the time is
    // out.
    bool renderUntilLayerHolds(const std::string& layerName, const std::set<Box>& boxes)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::set<Box> held;
            for (const std::pair<Box, bool>& tile : lockedView().tilesNow(layerName))
                held.insert(tile.first);
            if (std::includes(held.begin(), held.end(), boxes.begin(), boxes.end()))
                return true;
            scene.renderer->onRender();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Frames until a record holds the text, or the time is out.
    bool renderUntilRecorded(const std::string& text, std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (SyslogRecorder::count(text) == 0 && std::chrono::steady_clock::now() < deadline) {
            scene.renderer->onRender();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return SyslogRecorder::count(text) > 0;
    }

    // Every byte of the account of image memory that is free now, held until
    // the pass goes: what the view then loads must come from room it lets go.
    static ImageMemoryGate::Pass holdTheFreeRoom()
    {
        ImageMemoryGate* gate = ImageMemoryGate::getInstance();
        return gate->admitWithoutWaiting(gate->capacity() - gate->heldBytes());
    }

    // Every byte of the account free now but the given number, held until the
    // pass goes.
    static ImageMemoryGate::Pass holdTheFreeRoomBut(uint64_t bytes)
    {
        ImageMemoryGate* gate = ImageMemoryGate::getInstance();
        return gate->admitWithoutWaiting(gate->capacity() - gate->heldBytes() - bytes);
    }

    // Frames that queue a rebuild and hand it to the worker, and no further
    // frame: a rebuild asked for after it stays queued until the next one.
    void startARebuild()
    {
        scene.renderer->onRender();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        scene.renderer->onRender();
    }

    // Without frames, until the rebuild on the worker ended with its swap,
    // or the time is out.
    void waitForTheRebuildToEnd()
    {
        const auto ended = [this] {
            bool photosDone = false;
            for (const std::string& message : messagesFromView()) {
                const bool photos = message.find("Update photo layer") != std::string::npos;
                if (photos && message.find(" done ") != std::string::npos)
                    photosDone = true;
                else if (photosDone && message.find(kSwapDone) != std::string::npos)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(oxtest::eventually(ended, std::chrono::seconds(60))) << "the rebuild never ended";
    }

    // Frames until the condition holds, or the time is out.
    bool renderUntil(const std::function<bool()>& condition, std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            scene.renderer->onRender();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return condition();
    }

    // The first page at its fit, its coarsest level drawn, while every byte
    // of room left is held in rest.
    void showTheFittedPageWithNoRoomLeft(ImageMemoryGate::Pass& rest)
    {
        showPage(0);
        renderUntilSwaps(1);
        ASSERT_TRUE(renderUntilLayerDrawn("VectorLayer_level_0"));
        rest = holdTheFreeRoom();
        ASSERT_TRUE(rest);
    }

    // The window in the view's frame when the view fills it, zoomed about
    // its centre without scrolling.
    Rect visibleWindow(float zoom) const
    {
        const float halfWidth = viewSize.x() * 0.5f / zoom, halfHeight = viewSize.y() * 0.5f / zoom;
        return Rect(viewSize.x() * 0.5f - halfWidth, viewSize.y() * 0.5f + halfHeight, viewSize.x() * 0.5f + halfWidth,
                    viewSize.y() * 0.5f - halfHeight);
    }

    Scene scene;
    const Eigen::Vector3f viewSize;
    boost::shared_ptr<OXLRMemoryMapped> document;
    boost::shared_ptr<OXLRPageView> view;

private:
    oxtest::TemporaryDirectory m_directory;
};

// A page view on a view of the size that each case of a table gives.
template <typename Case>
class OXLRPageViewOnWindowOf : public OXLRPageViewTest, public ::testing::WithParamInterface<Case> {
protected:
    OXLRPageViewOnWindowOf()
        : OXLRPageViewTest(this->GetParam().viewWidth, this->GetParam().viewHeight)
    {
    }
};

// --- Pages and names

TEST_F(OXLRPageViewTest, ConstructionShowsThePageWithoutChildrenUntilTheFirstUpdate)
{
    showPage(1);
    EXPECT_EQ(view->pageIndex(), 1);
    EXPECT_EQ(view->name(), "OXLRPageView_1");
    EXPECT_FALSE(view->isCullingEnabled());
    EXPECT_TRUE(view->needsUpdate());
    EXPECT_TRUE(view->subnodes().empty());
}

TEST_F(OXLRPageViewTest, AnIndexOutOfRangeShowsNoPageAndDropsEveryChild)
{
    showPage(0);
    renderUntilSwaps(1);
    ASSERT_FALSE(view->subnodes().empty());
    for (int index : {-1, 3, 100}) {
        view->setPage(0, 1);
        view->setPage(index, 1);
        EXPECT_EQ(view->pageIndex(), -1) << index;
        EXPECT_EQ(view->name(), "OXLRPageView_-1") << index;
        EXPECT_TRUE(view->subnodes().empty()) << index;
    }
}

TEST_F(OXLRPageViewTest, TheSameIndexKeepsChildrenAndPageCount)
{
    showPage(0);
    renderUntilSwaps(1);
    const std::vector<std::string> before = childNames();
    view->setNeedsUpdate(false);
    view->setPage(0, 2);
    EXPECT_EQ(childNames(), before);
    EXPECT_FALSE(view->needsUpdate());
    // Still one page: a relayout fits one page, not two, into the width.
    view->setSize(Eigen::Vector3f(640, 480, 0));
    view->initLayout();
    EXPECT_FLOAT_EQ(view->contentOffset().x(), (640.f - 480.f) * 0.5f);
}

TEST_F(OXLRPageViewTest, ADocumentWithoutPagesIsRefusedAndNeverUpdates)
{
    SampleDocument::Options options = pageOptions();
    options.pages = 0;
    showPage(0, 1, options);
    EXPECT_EQ(view->pageIndex(), -1);
    EXPECT_THAT(messagesFromView(), ::testing::Contains(::testing::HasSubstr("The oxlr document has no pages.")));
    SyslogRecorder::clear();
    scene.renderer->onRender();
    view->update(0);
    EXPECT_TRUE(view->subnodes().empty());
    EXPECT_TRUE(messagesFromView().empty());
}

// --- Layout and previews

TEST_F(OXLRPageViewTest, PreviewsAreFittedCentredAndPlacedSideBySide)
{
    const struct {
        int pages;
        float fitScale;
        std::vector<Box> previews;
    } cases[] = {
        {1, 0.625f, {Box{0, 80, 320, 320}}},
        {2, 0.3125f, {Box{0, 160, 160, 160}, Box{160, 160, 160, 160}}},
    };
    for (const auto& c : cases) {
        showPage(0, c.pages);
        view->update(0);
        std::vector<Box> previews;
        for (const boost::shared_ptr<Node>& node : view->subnodes()) {
            EXPECT_TRUE(boost::dynamic_pointer_cast<FlatTile>(node));
            previews.push_back(boxOf(node));
        }
        EXPECT_EQ(previews, c.previews) << c.pages;
        EXPECT_FLOAT_EQ(view->maxZoomScale(), 2.f / c.fitScale) << c.pages;
        view->stop();
        scene.root->removeAllSubnodes();
    }
}

TEST_F(OXLRPageViewTest, APageWithoutThumbnailWarnsAndTheNextPreviewTakesItsPlace)
{
    SampleDocument::Options options = pageOptions();
    options.thumbnails = false;
    showPage(0, 2, options);
    view->update(0);
    EXPECT_TRUE(view->subnodes().empty());
    EXPECT_THAT(messagesFromView(), ::testing::Contains(::testing::HasSubstr("Page at index 1 has no thumbnail.")));
}

TEST_F(OXLRPageViewTest, AResizeLaysThePreviewOutAgainOnTheNextUpdate)
{
    showPage(0);
    view->update(0);
    view->setSize(Eigen::Vector3f(640, 480, 0));
    view->update(0);
    ASSERT_EQ(view->subnodes().size(), 1u);
    EXPECT_EQ(boxOf(view->subnodes().front()), (Box{80, 0, 480, 480}));
    EXPECT_THAT(messagesFromView(),
                ::testing::Contains(::testing::HasSubstr("Preview layer size is 480.000000, 480.000000")));
}

TEST_F(OXLRPageViewTest, AnUpdateWithElapsedTimeDoesNothing)
{
    showPage(0);
    view->update(0.03);
    EXPECT_TRUE(view->subnodes().empty());
    EXPECT_TRUE(messagesFromView().empty());
}

// --- Zoom, scroll and taps

TEST_F(OXLRPageViewTest, ZoomAndScrollMakeTheNodeTransform)
{
    showPage(0);
    view->setZoomScale(2.f);
    view->setScrollPosition(Eigen::Vector2f(-100, 40));
    Eigen::Matrix4f expected = Eigen::Matrix4f::Identity();
    expected(0, 0) = 2.f;
    expected(1, 1) = 2.f;
    expected(0, 3) = -100.f;
    expected(1, 3) = 40.f;
    EXPECT_TRUE(view->transform().isApprox(expected)) << view->transform();
    EXPECT_TRUE(view->scrollPosition().isApprox(Eigen::Vector2f(-100, 40)));
    EXPECT_FLOAT_EQ(view->zoomScale(), 2.f);
}

TEST_F(OXLRPageViewTest, WindowPointsBecomePageCoordinatesOrNothingOffThePage)
{
    showPage(0);
    const struct {
        Eigen::Vector2f screen;
        Eigen::Vector2f expected;
    } cases[] = {
        {{160, 180}, {256, 160}},
        {{0.f, 80.f}, {0, 0}},
        {{10, 50}, {0, 0}},
        {{160, 410}, {0, 0}},
        {{319, 399}, {510.4f, 510.4f}},
    };
    for (const auto& c : cases) {
        const Eigen::Vector2f doc = view->screenToDocCoord(c.screen);
        EXPECT_NEAR(doc.x(), c.expected.x(), 1e-3) << c.screen.transpose();
        EXPECT_NEAR(doc.y(), c.expected.y(), 1e-3) << c.screen.transpose();
    }
    // Zoomed about the view's centre (160, 240): the window's corner shows the
    // view's point (240, 300).
    view->setZoomScale(2.f);
    const Eigen::Vector2f zoomed = view->screenToDocCoord(Eigen::Vector2f(320, 360));
    EXPECT_NEAR(zoomed.x(), 384.f, 1e-3);
    EXPECT_NEAR(zoomed.y(), 352.f, 1e-3);
}

TEST_F(OXLRPageViewTest, SpreadCoordinatesAcceptEachPageUpToTheWidthsThroughItFractionsIncluded)
{
    const struct {
        int pages;
        float firstWidth;
        Eigen::Vector3f viewSize;
        Eigen::Vector2f screen;
        Eigen::Vector2f expected;
    } cases[] = {
        // Pages 100 and 80 wide, 120 high, fitted at scale 1 without margins.
        {2, 100.f, {200, 120, 0}, {150, 60}, {150, 60}},
        {2, 100.f, {200, 120, 0}, {150, 130}, {0, 0}},
        {2, 100.f, {200, 120, 0}, {-1, 10}, {0, 0}},
        // A page's last fraction of a unit is on it, and no further.
        {1, 100.7f, {100.7f, 120, 0}, {99.9f, 10}, {99.9f, 10}},
        {1, 100.7f, {100.7f, 120, 0}, {100.5f, 10}, {100.5f, 10}},
        {1, 100.7f, {100.7f, 120, 0}, {100.8f, 10}, {0, 0}},
        // A page under one unit wide has points of its own.
        {1, 0.5f, {0.5f, 120, 0}, {0.25f, 10}, {0.25f, 10}},
        {1, 0.5f, {0.5f, 120, 0}, {0.45f, 119}, {0.45f, 119}},
        // The second page of 80 begins after 100.5 and ends at 180.5; the
        // spread is laid out as two pages of the first one's width.
        {2, 100.5f, {201, 120, 0}, {180.2f, 60}, {180.2f, 60}},
        {2, 100.5f, {201, 120, 0}, {180.8f, 60}, {0, 0}},
    };
    const oxlr::fixture::DocumentBuilder sample = SampleDocument::make(pageOptions());
    for (const auto& c : cases) {
        oxlr::fixture::DocumentBuilder builder = sample;
        for (int page = 0; page < 2; ++page) {
            KRMultiLayerRaster::Document_FloatSize* size = builder.document().mutable_page(page)->mutable_size();
            size->set_width(page == 0 ? c.firstWidth : 80.f);
            size->set_height(120.f);
        }
        showPage(0, c.pages, builder);
        view->setSize(c.viewSize);
        view->initLayout();
        // The view sits at the window's origin; its size moved its centre
        // anchor, but at zoom 1 the transform is the identity.
        const Eigen::Vector2f doc = view->screenToDocCoord(c.screen);
        EXPECT_NEAR(doc.x(), c.expected.x(), 1e-3) << c.screen.transpose();
        EXPECT_NEAR(doc.y(), c.expected.y(), 1e-3) << c.screen.transpose();
        view->stop();
        scene.root->removeAllSubnodes();
    }
}

TEST(OXLRPageViewGeometryTest, TheVisibleRectangleGrowsHalfAgainAboutItsCentre)
{
    const struct {
        Rect clip;
        Rect expected;
    } cases[] = {
        {Rect(0, 100, 200, 0), Rect(-50, 125, 250, -25)},
        {Rect(0, 240, 160, 0), Rect(-40, 300, 200, -60)},
        {Rect(100, 300, 300, 100), Rect(50, 350, 350, 50)},
    };
    for (const auto& c : cases) {
        const Rect grown = OXLRPageView::enlargedRect(c.clip);
        EXPECT_FLOAT_EQ(grown.left, c.expected.left);
        EXPECT_FLOAT_EQ(grown.top, c.expected.top);
        EXPECT_FLOAT_EQ(grown.right, c.expected.right);
        EXPECT_FLOAT_EQ(grown.bottom, c.expected.bottom);
    }
}

TEST(OXLRPageViewGeometryTest, TheLevelIsTheIntegerPartOfTheScaleProduct)
{
    const struct {
        float zoom, fit;
        int levels, expected;
    } cases[] = {
        {2.7f, 1.f, 2, 1}, {0.99f, 1.f, 2, 0}, {2.f, 1.f, 3, 2}, {1.6f, 0.625f, 3, 1},
        {8.f, 1.f, 3, 2},  {1.f, 1.f, 0, 0},   {0.1f, 1.f, 4, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OXLRPageView::levelForScale(c.zoom, c.fit, c.levels), c.expected) << c.zoom << " " << c.levels;
}

// --- Rebuilds

TEST_F(OXLRPageViewTest, TheFirstRebuildLoadsPhotosAndTheWholeCoarsestLevel)
{
    showPage(0);
    renderUntilSwaps(1);
    EXPECT_EQ(childNames(), (std::vector<std::string>{"FlatTile", "PhotoLayer", "VectorLayer_level_0"}));
    EXPECT_EQ(boxesIn("VectorLayer_level_0"), tileGrid(80, 320, 0, 3, 0, 3));
    EXPECT_EQ(boxesIn("PhotoLayer"), (std::set<Box>{Box{40, 300, 80, 60}}));
    EXPECT_EQ(child("PhotoLayer")->parent(), view);
}

TEST_F(OXLRPageViewTest, ZoomingInLoadsTheFinerTilesThatMeetTheGrownWindow)
{
    showPage(0);
    renderUntilSwaps(1);
    // Zoomed 2 times about the view's centre, the window shows x 80..240 and
    // y 120..360 of the view; grown, x 40..280 and y 60..420. Level-1 tiles are
    // 40 units wide: columns 0 and 7 only touch the grown window's edges.
    view->setZoomScale(2.f);
    renderUntilSwaps(2);
    EXPECT_EQ(childNames(),
              (std::vector<std::string>{"FlatTile", "PhotoLayer", "VectorLayer_level_0", "VectorLayer_level_1"}));
    EXPECT_EQ(boxesIn("VectorLayer_level_1"), tileGrid(40, 360, 1, 6, 0, 7));
    EXPECT_EQ(boxesIn("VectorLayer_level_0"), tileGrid(80, 320, 0, 3, 0, 3));

    // Moved 80 view units to the left: the grown window is x 120..360, so
    // columns 1 and 2 go and column 7 comes.
    view->setScrollPosition(Eigen::Vector2f(-160, 0));
    renderUntilSwaps(3);
    EXPECT_EQ(boxesIn("VectorLayer_level_1"), tileGrid(40, 360, 3, 7, 0, 7));
    EXPECT_EQ(boxesIn("VectorLayer_level_0"), tileGrid(80, 320, 0, 3, 0, 3));

    // Back to the fit: the finer level goes, the coarsest stays whole.
    view->setZoomScale(1.f);
    view->setScrollPosition(Eigen::Vector2f::Zero());
    renderUntilSwaps(4);
    EXPECT_EQ(childNames(), (std::vector<std::string>{"FlatTile", "PhotoLayer", "VectorLayer_level_0"}));
}

TEST_F(OXLRPageViewTest, ASecondRebuildAtTheSameZoomKeepsTheLoadedTiles)
{
    showPage(0);
    renderUntilSwaps(1);
    const boost::shared_ptr<CompositeNode> firstLayer = child("VectorLayer_level_0");
    ASSERT_TRUE(firstLayer);
    const boost::shared_ptr<Node> firstTile = firstLayer->subnodes().front();
    const std::set<Box> firstBoxes = boxesIn("VectorLayer_level_0");
    view->setNeedsUpdate(true);
    renderUntilSwaps(2);
    const boost::shared_ptr<CompositeNode> secondLayer = child("VectorLayer_level_0");
    ASSERT_TRUE(secondLayer);
    EXPECT_NE(secondLayer, firstLayer);
    EXPECT_EQ(boxesIn("VectorLayer_level_0"), firstBoxes);
    EXPECT_EQ(secondLayer->subnodes().size(), firstLayer->subnodes().size());
    EXPECT_EQ(child("PhotoLayer")->subnodes().size(), 1u);
}

TEST_F(OXLRPageViewTest, ANewPageDropsTheOldLayersAndRebuildsFromItsOwnPreview)
{
    showPage(0);
    renderUntilSwaps(1);
    view->setPage(2, 1);
    EXPECT_TRUE(view->subnodes().empty());
    EXPECT_EQ(view->name(), "OXLRPageView_2");
    renderUntilSwaps(2);
    EXPECT_EQ(childNames(), (std::vector<std::string>{"FlatTile", "PhotoLayer", "VectorLayer_level_0"}));
    EXPECT_EQ(boxesIn("VectorLayer_level_0"), tileGrid(80, 320, 0, 3, 0, 3));
}

TEST_F(OXLRPageViewTest, ARebuildMadeForAPageNoLongerShownChangesNothing)
{
    showPage(0);
    scene.renderer->onRender();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    view->setPage(1, 1);
    // This frame's timers hand the rebuild of page 0 to the worker; its update
    // queues the rebuild of page 1, which no later frame lets run. The worker
    // finds the view on another page before its first tile and decodes none.
    scene.renderer->onRender();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SyslogRecorder::count("Rebuild of page 0 abandoned.") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(SyslogRecorder::count("Rebuild of page 0 abandoned."), 1u);
    EXPECT_EQ(SyslogRecorder::count("Updating visible tile(s)"), 1u) << "begun, never done";
    EXPECT_EQ(SyslogRecorder::count(kSwapDone), 0u);
    EXPECT_EQ(childNames(), (std::vector<std::string>{"FlatTile"}));
    EXPECT_EQ(view->name(), "OXLRPageView_1");
    renderUntilSwaps(1);
    EXPECT_EQ(childNames(), (std::vector<std::string>{"FlatTile", "PhotoLayer", "VectorLayer_level_0"}));
}

TEST_F(OXLRPageViewTest, TilesThatCannotBeDecodedAreLoggedAndTriedAgainWhileTilesWithoutDataAreSkipped)
{
    oxlr::fixture::DocumentBuilder builder = SampleDocument::make(pageOptions());
    KRMultiLayerRaster::Document_ZoomLevel* coarsest = builder.document().mutable_page(0)->mutable_zoom_level(0);
    *coarsest->mutable_tile(1)->mutable_data() = builder.appendImage("junk", "these bytes are no image");
    coarsest->mutable_tile(2)->clear_data();
    showPage(0, 1, builder);
    renderUntilSwaps(1);
    std::set<Box> expected = tileGrid(80, 320, 0, 3, 0, 3);
    expected.erase(Box{80, 320, 80, 80});
    expected.erase(Box{160, 320, 80, 80});
    EXPECT_EQ(boxesIn("VectorLayer_level_0"), expected);
    EXPECT_EQ(SyslogRecorder::count("Unable to load tile at pos 1.000000, 0.000000"), 1u);
    view->setNeedsUpdate(true);
    renderUntilSwaps(2);
    EXPECT_EQ(SyslogRecorder::count("Unable to load tile at pos 1.000000, 0.000000"), 2u);
    EXPECT_EQ(SyslogRecorder::count("Unable to load tile at pos 2.000000"), 0u);
}

// A conversion can fail for want of the library's memory: the tile must not
// stay blank, charged and in the way of its place for good.
TEST_F(OXLRPageViewTest, ATileWhoseConversionFailedIsDecodedAgainByTheNextRebuild)
{
    showPage(0);
    renderUntilSwaps(1);
    const boost::shared_ptr<CompositeNode> layer = child("VectorLayer_level_0");
    ASSERT_TRUE(layer);
    const std::set<Box> boxes = boxesIn("VectorLayer_level_0");
    const boost::shared_ptr<FlatTile> failed = boost::dynamic_pointer_cast<FlatTile>(layer->subnodes().front());
    ASSERT_TRUE(failed);
    failed->texture()->setFailed(true);

    view->setNeedsUpdate(true);
    renderUntilSwaps(2);

    EXPECT_EQ(boxesIn("VectorLayer_level_0"), boxes);
    const boost::shared_ptr<CompositeNode> rebuilt = child("VectorLayer_level_0");
    ASSERT_TRUE(rebuilt);
    size_t failedTextures = 0;
    bool placeTakenAgain = false;
    for (const boost::shared_ptr<Node>& node : rebuilt->subnodes()) {
        const boost::shared_ptr<FlatTile> tile = boost::dynamic_pointer_cast<FlatTile>(node);
        failedTextures += tile->texture()->hasFailed() ? 1 : 0;
        placeTakenAgain = placeTakenAgain || boxOf(node) == boxOf(failed);
    }
    EXPECT_EQ(failedTextures, 0u);
    EXPECT_TRUE(placeTakenAgain);
}

TEST_F(OXLRPageViewTest, APageWithoutZoomLevelsLoadsNoTileButItsPhotos)
{
    SampleDocument::Options options = pageOptions();
    options.zoomLevels = 0;
    showPage(0, 1, options);
    renderUntilSwaps(1);
    EXPECT_EQ(childNames(), (std::vector<std::string>{"FlatTile", "PhotoLayer"}));
    EXPECT_EQ(SyslogRecorder::count("Error in OXLR file zoom level 0 is empty."), 1u);
    EXPECT_FLOAT_EQ(view->maxZoomScale(), 0.f);
}

// --- Tables of contents that ask for more than a page can show

TEST_F(OXLRPageViewTest, TilesOutsideThePageOrRepeatingAPositionAreSkippedWithOneRecordPerPage)
{
    // The page's one real tile first, then 399 at a place it already has or
    // outside the page: left of it, above it, right of it or below it.
    showPage(0, 1, SampleDocument::tileFlood(400));
    renderUntilSwaps(1);
    const std::set<Box> boxes = boxesIn("VectorLayer_level_0");
    ASSERT_EQ(boxes.size(), 1u) << "only the real tile holds anything the page can show";
    // A 384 x 512 page fitted into 320 x 480: 256-pixel tiles are 213.3 units wide.
    const float fit = 320.f / 384.f;
    const Eigen::Vector2f offset = view->contentOffset();
    EXPECT_NEAR(boxes.begin()->x, offset.x(), 1e-3);
    EXPECT_NEAR(boxes.begin()->y, offset.y() + fit * 256.f, 1e-3);
    EXPECT_NEAR(boxes.begin()->width, fit * 256.f, 1e-3);
    const std::string skipped =
        ":updateVisibleTiles Page 0 zoom level 0: 399 tile(s) outside the page or at a position already listed skipped.";
    EXPECT_EQ(SyslogRecorder::count(skipped), 1u);
    EXPECT_EQ(SyslogRecorder::count("Unable to load tile"), 0u);
    EXPECT_EQ(SyslogRecorder::count("the rest are refused"), 0u);
}

TEST_F(OXLRPageViewTest, ATileIsInThePageOnlyWhenItOverlapsItByMoreThanAnEdge)
{
    // A 512-unit page in 128-pixel tiles has columns and rows 0 to 3. Column
    // and row 4 start on the page's far edges, column and row -1 end on its
    // near edges: they touch the page and show nothing of it.
    showPage(0, 1, SampleDocument::sharedImageTiles(512, 512, 128, {{3, 3}, {4, 0}, {0, 4}, {-1, 0}, {0, -1}}));
    renderUntilSwaps(1);
    // Fitted into 320 x 480 at 0.625, 80 units above the bottom.
    EXPECT_EQ(boxesIn("VectorLayer_level_0"), (std::set<Box>{Box{240, 80, 80, 80}}));
    EXPECT_EQ(SyslogRecorder::count(":updateVisibleTiles Page 0 zoom level 0: 4 tile(s) outside the page or at a "
                                    "position already listed skipped."),
              1u);
}

std::vector<std::pair<int, int>> everyPosition(int columns, int rows)
{
    std::vector<std::pair<int, int>> positions;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            positions.emplace_back(column, row);
    return positions;
}

// --- Tiles at the page's right and bottom edges

// A page of 160 x 120 units in tiles of 64 pixels, one level: its columns hold
// 64, 64 and 32 pixels of the page, its rows 64 and 56. Fitted into 320 x 480
// at 2, 120 units above the bottom: a tile's pixel is 2 units.
oxlr::fixture::DocumentBuilder edgeTilesCutToThePage()
{
    PyramidDocument::Options options;
    options.width = 160;
    options.height = 120;
    options.levels = 1;
    options.tileSide = 64;
    return PyramidDocument::make(options);
}

// The same page whose edge tiles are whole 64 x 64 images, padded past it.
oxlr::fixture::DocumentBuilder edgeTilesPaddedToTheCell()
{
    return SampleDocument::sharedImageTiles(160, 120, 64, everyPosition(3, 2));
}

// The page cut to it whose right column's images hold only 8 of the 32
// pixels left of the page: less than half their cell.
oxlr::fixture::DocumentBuilder edgeTilesShorterThanThePage()
{
    oxlr::fixture::DocumentBuilder builder = edgeTilesCutToThePage();
    KRMultiLayerRaster::Document_ZoomLevel* level = builder.document().mutable_page(0)->mutable_zoom_level(0);
    for (int t = 0; t < level->tile_size(); ++t) {
        KRMultiLayerRaster::Document_Tile* tile = level->mutable_tile(t);
        if (tile->x() == 2)
            *tile->mutable_data() =
                builder.appendImage("narrow-" + std::to_string(tile->y()),
                                    oxlr::fixture::FlatImage::rgbPng(8, tile->y() == 0 ? 64 : 56, {10, 200, 30}));
    }
    return builder;
}

struct EdgeTileCase {
    const char* name;
    std::function<oxlr::fixture::DocumentBuilder()> document;
    // The right column's image width, and its width in the view.
    uint32_t edgeImageWidth;
    float edgeWidth;
};

void PrintTo(const EdgeTileCase& edge, std::ostream* out)
{
    *out << edge.name;
}

class OXLRPageViewEdgeTiles : public OXLRPageViewTest, public ::testing::WithParamInterface<EdgeTileCase> {};

TEST_P(OXLRPageViewEdgeTiles, CoverThePageAtTheLevelsScaleNothingPastItAndStayHeld)
{
    showPage(0, 1, GetParam().document());
    renderUntilSwaps(1);
    // The whole tiles as ever; the third column as wide as its image (64
    // units when it holds the page's part), the second row 112 high, its top
    // where the first row ends.
    const float edge = GetParam().edgeWidth;
    EXPECT_EQ(boxesIn("VectorLayer_level_0"),
              (std::set<Box>{Box{0, 232, 128, 128}, Box{128, 232, 128, 128}, Box{256, 232, edge, 128},
                             Box{0, 120, 128, 112}, Box{128, 120, 128, 112}, Box{256, 120, edge, 112}}));
    ASSERT_TRUE(renderUntilLayerDrawn("VectorLayer_level_0"));
    // No texture holds more than the page's part of its tile.
    const boost::shared_ptr<CompositeNode> first = child("VectorLayer_level_0");
    std::set<const oxengine::renderer::Texture*> before;
    for (const boost::shared_ptr<Node>& node : first->subnodes()) {
        const boost::shared_ptr<oxengine::renderer::Texture> texture =
            boost::dynamic_pointer_cast<FlatTile>(node)->texture();
        EXPECT_EQ(texture->width(), node->size().x() < 128 ? GetParam().edgeImageWidth : 64u) << boxOf(node);
        EXPECT_EQ(texture->height(), 64u) << boxOf(node);
        before.insert(texture.get());
    }

    // The next rebuild finds every tile held, the smaller ones too, and
    // decodes none of them again.
    view->setNeedsUpdate(true);
    renderUntilSwaps(2);
    std::set<const oxengine::renderer::Texture*> after;
    for (const boost::shared_ptr<Node>& tile : child("VectorLayer_level_0")->subnodes())
        after.insert(boost::dynamic_pointer_cast<FlatTile>(tile)->texture().get());
    EXPECT_EQ(after, before);
}

// A cell wholly inside the page is its tile's whatever the size of its image:
// one twice as large and one a quarter as large fill it as the others do.
TEST_F(OXLRPageViewTest, AnInteriorTileFillsItsCellWhateverTheSizeOfItsImage)
{
    oxlr::fixture::DocumentBuilder builder = edgeTilesCutToThePage();
    KRMultiLayerRaster::Document_ZoomLevel* level = builder.document().mutable_page(0)->mutable_zoom_level(0);
    *level->mutable_tile(0)->mutable_data() =
        builder.appendImage("large", oxlr::fixture::FlatImage::rgbPng(128, 128, {10, 200, 30}));
    *level->mutable_tile(1)->mutable_data() =
        builder.appendImage("small", oxlr::fixture::FlatImage::rgbPng(16, 16, {10, 30, 200}));
    showPage(0, 1, builder);
    renderUntilSwaps(1);
    EXPECT_EQ(boxesIn("VectorLayer_level_0"),
              (std::set<Box>{Box{0, 232, 128, 128}, Box{128, 232, 128, 128}, Box{256, 232, 64, 128},
                             Box{0, 120, 128, 112}, Box{128, 120, 128, 112}, Box{256, 120, 64, 112}}));
}

INSTANTIATE_TEST_SUITE_P(Pages, OXLRPageViewEdgeTiles,
                         ::testing::Values(EdgeTileCase{"CutToThePage", edgeTilesCutToThePage, 32, 64},
                                           EdgeTileCase{"PaddedToTheCell", edgeTilesPaddedToTheCell, 32, 64},
                                           EdgeTileCase{"ShorterThanThePage", edgeTilesShorterThanThePage, 8, 16}),
                         [](const ::testing::TestParamInfo<EdgeTileCase>& info) { return info.param.name; });

// --- Well-formed pages hold every tile of their coarsest level

struct CoarsestLevelCase {
    const char* name;
    unsigned viewWidth, viewHeight;
    float pageWidth, pageHeight; // single-level scans: one page unit a pixel
};

void PrintTo(const CoarsestLevelCase& scan, std::ostream* out)
{
    *out << scan.name;
}

class OXLRPageViewCoarsestLevel : public OXLRPageViewOnWindowOf<CoarsestLevelCase> {};

TEST_P(OXLRPageViewCoarsestLevel, ShowsEveryTileOnAnyWindowWithoutAnError)
{
    const int columns = SampleDocument::tilesAcross(GetParam().pageWidth, 0, 256);
    const int rows = SampleDocument::tilesAcross(GetParam().pageHeight, 0, 256);
    showPage(0, 1, SampleDocument::sharedImageTiles(GetParam().pageWidth, GetParam().pageHeight, 256,
                                                    everyPosition(columns, rows)));
    renderUntilSwaps(1);
    EXPECT_EQ(boxesIn("VectorLayer_level_0").size(), static_cast<size_t>(columns * rows));
    EXPECT_THAT(errorsFromView(), ::testing::IsEmpty());

    // What the page holds counts in the next rebuild, and still fits.
    view->setNeedsUpdate(true);
    renderUntilSwaps(2);
    EXPECT_EQ(boxesIn("VectorLayer_level_0").size(), static_cast<size_t>(columns * rows));
    EXPECT_THAT(errorsFromView(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Scans, OXLRPageViewCoarsestLevel,
    ::testing::Values(CoarsestLevelCase{"A3At300DpiOn320x240", 320, 240, 3508, 4961},
                      CoarsestLevelCase{"A3At300DpiOn768x1024", 768, 1024, 3508, 4961},
                      CoarsestLevelCase{"A3At300DpiOn2048x1536", 2048, 1536, 3508, 4961},
                      CoarsestLevelCase{"A4At300DpiOn768x1024", 768, 1024, 2480, 3508},
                      CoarsestLevelCase{"Page1792x2048On320x480", 320, 480, 1792, 2048}),
    [](const ::testing::TestParamInfo<CoarsestLevelCase>& info) { return info.param.name; });

// --- Well-formed pages hold the tiles around the window at a finer level

struct FinerLevelCase {
    const char* name;
    unsigned viewWidth, viewHeight;
    float zoom;
    size_t tiles; // level tiles that meet the grown window
};

void PrintTo(const FinerLevelCase& finer, std::ostream* out)
{
    *out << finer.name;
}

class OXLRPageViewFinerLevel : public OXLRPageViewOnWindowOf<FinerLevelCase> {};

TEST_P(OXLRPageViewFinerLevel, HoldsEveryTileThatMeetsTheGrownWindow)
{
    // A page as large as the view in units, three levels of 256-pixel tiles:
    // at fit scale 1 a zoom of z uses the level of its integer part.
    SampleDocument::Options options;
    options.pages = 1;
    options.zoomLevels = 3;
    options.tileSize = 256;
    options.pageWidth = static_cast<float>(GetParam().viewWidth);
    options.pageHeight = static_cast<float>(GetParam().viewHeight);
    options.photosPerPage = 0;
    showPage(0, 1, options);
    renderUntilSwaps(1);
    view->setZoomScale(GetParam().zoom);
    renderUntilSwaps(2);
    const int level = static_cast<int>(GetParam().zoom);
    EXPECT_EQ(boxesIn("VectorLayer_level_" + std::to_string(level)).size(), GetParam().tiles);
    EXPECT_THAT(errorsFromView(), ::testing::IsEmpty());
}

// 768 x 1024 zoomed 2 times about the view's centre: the window is x
// 192..576, y 256..768 of the view, grown x 96..672, y 128..896; level-2
// tiles are 64 units: columns 1 to 10, rows 2 to 13 from the top. At zoom
// 1.5 the grown window is the whole page: all 6 x 8 tiles of level 1. On
// 320 x 240 at zoom 2 the grown window is x 40..280, y 30..210: the 5 columns
// of level 2 and its rows 0 to 3.
INSTANTIATE_TEST_SUITE_P(
    Windows, OXLRPageViewFinerLevel,
    ::testing::Values(FinerLevelCase{"Level2On768x1024", 768, 1024, 2.f, 120},
                      FinerLevelCase{"Level1On768x1024", 768, 1024, 1.5f, 48},
                      FinerLevelCase{"Level2On320x240", 320, 240, 2.f, 20}),
    [](const ::testing::TestParamInfo<FinerLevelCase>& info) { return info.param.name; });

// --- Pages that ask for more pixels than a page can show

const char* const kLevelRefused = "Page 0 zoom level 0 asks for more than 22020096 pixels at once; the rest are refused.";

TEST_F(OXLRPageViewTest, TinyTilesAreChargedTheSmallestTileSoAPageHoldsAFewThousandAtMost)
{
    // 65,536 tiles of one pixel: each is charged 128 x 128 pixels, so the
    // coarsest level holds 21 Mi / 16 Ki = 1344 of them.
    showPage(0, 1, SampleDocument::sharedImageTiles(256, 256, 1, everyPosition(256, 256)));
    renderUntilSwaps(1);
    EXPECT_EQ(boxesIn("VectorLayer_level_0").size(), 1344u);
    EXPECT_EQ(SyslogRecorder::count(kLevelRefused), 1u);

    // The tiles it holds count: another rebuild adds none.
    view->setNeedsUpdate(true);
    renderUntilSwaps(2);
    EXPECT_EQ(boxesIn("VectorLayer_level_0").size(), 1344u);
    EXPECT_EQ(SyslogRecorder::count(kLevelRefused), 2u);
}

TEST_F(OXLRPageViewTest, HugeTilesAreChargedTheirPixelsBeforeTheyAreDecoded)
{
    // A page of 16384 units in tiles of 4096 pixels: each is 16 Mi pixels, so
    // the coarsest level takes one of its 16. The others are refused from
    // their headers, without being decoded.
    ASSERT_TRUE(oxtest::resetPeakResidentBytes());
    const uint64_t before = oxtest::peakResidentBytes();
    showPage(0, 1, SampleDocument::sharedImageTiles(16384, 16384, 4096, everyPosition(4, 4)));
    renderUntilSwaps(1);
    EXPECT_EQ(boxesIn("VectorLayer_level_0").size(), 1u);
    EXPECT_EQ(SyslogRecorder::count(kLevelRefused), 1u);
    // One such image decoded and converted, far from sixteen.
    EXPECT_LT(oxtest::peakGrowthSince(before), 16u * 128 * 1024 * 1024 / 4);
}

TEST_F(OXLRPageViewTest, APagesPhotosAreChargedAndThoseBeyondTheBoundAreRefusedWithOneRecord)
{
    // Sixteen photos of 1024 x 1024 fit, a seventeenth does not.
    SampleDocument::Options options = onePageOptions();
    options.photosPerPage = 0;
    oxlr::fixture::DocumentBuilder builder = SampleDocument::make(options);
    KRMultiLayerRaster::Document_Page* page = builder.document().mutable_page(0);
    const KRMultiLayerRaster::Document_Substream image =
        builder.appendImage("photo", oxlr::fixture::ImageFactory().photo(0, 0, 1024, 1024));
    for (int index = 0; index < 24; ++index) {
        KRMultiLayerRaster::Document_Photo* photo = page->add_photo();
        KRMultiLayerRaster::Document_FloatRect* rect = photo->mutable_rect();
        rect->set_x(static_cast<float>(index % 8) * 64);
        rect->set_y(static_cast<float>(index / 8) * 64);
        rect->set_width(64);
        rect->set_height(64);
        *photo->mutable_data() = image;
    }
    showPage(0, 1, builder);
    renderUntilSwaps(1);
    EXPECT_EQ(boxesIn("PhotoLayer").size(), 16u);
    EXPECT_EQ(SyslogRecorder::count("Page 0 photos ask for more than 16777216 pixels at once; the rest are refused."),
              1u);
}

TEST_F(OXLRPageViewTest, LoadedTilesAreUploadedOnceFilteredAndDrawn)
{
    showPage(0);
    renderUntilSwaps(1);
    // More frames upload the textures that the decompression threads made.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t draws = 0;
    size_t uploads = 0;
    size_t filteredUploads = 0;
    const auto countUploads = [&uploads, &filteredUploads]() {
        // An upload is filtered when the trilinear setting reached GL after
        // the previous upload and before this one.
        bool trilinear = false;
        for (const oxplatform::GLESCall& call : oxplatform::GLESRecorder::calls()) {
            if (call.name == "glTexParameteri" && call.args.size() == 3 && call.args[1] == GL_TEXTURE_MIN_FILTER)
                trilinear = call.args[2] == GL_LINEAR_MIPMAP_LINEAR;
            if (call.name == "glTexImage2D") {
                ++uploads;
                filteredUploads += trilinear;
                trilinear = false;
            }
        }
    };
    while (draws < 18 && std::chrono::steady_clock::now() < deadline) {
        countUploads();
        oxplatform::GLESRecorder::clear();
        scene.renderer->onRender();
        draws = oxplatform::GLESRecorder::callsNamed("glDrawElements").size();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    countUploads();
    // The preview, the photo and the 16 tiles of the coarsest level. Each
    // texture carries the tiles' filtering from its load on, so no upload can
    // come before it, whichever thread made the tile and whenever.
    EXPECT_EQ(draws, 18u);
    EXPECT_EQ(uploads, 18u);
    EXPECT_EQ(filteredUploads, 18u);
}

TEST_F(OXLRPageViewTest, ARebuildSizesItsLayersAsTheViewWasWhenItWasAsked)
{
    // The drawing thread may resize the view while its worker rebuilds: the
    // rebuild works from the size it was asked with, never the view's own.
    showPage(0);
    scene.renderer->onRender();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    scene.renderer->onRender();
    for (int i = 0; i < 200; ++i)
        view->setSize(Eigen::Vector3f(640.f + static_cast<float>(i), 960.f, 0.f));
    waitForSwaps(1);

    int layers = 0;
    for (const boost::shared_ptr<Node>& child : view->subnodes()) {
        if (child->name().rfind("VectorLayer_level_", 0) != 0 && child->name() != "PhotoLayer")
            continue;
        ++layers;
        EXPECT_EQ(child->size(), Eigen::Vector3f(320, 480, 0)) << child->name();
    }
    EXPECT_EQ(layers, 2) << "the coarsest level and the photos";
}

TEST_F(OXLRPageViewTest, ReleasingAViewWithARebuildInFlightWaitsForIt)
{
    showPage(0);
    scene.renderer->onRender();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    scene.renderer->onRender();
    scene.root->removeAllSubnodes();
    view.reset();
    EXPECT_THAT(messagesFromView(),
                ::testing::Contains(::testing::HasSubstr("Destroying OXLRPage view with index 0")));
}

// --- Images that claim a huge size

// Far below the gigabytes such an image takes when decoded, well above what
// loading the rest of the page costs.
const uint64_t kSmallPeakGrowth = 128ull * 1024 * 1024;

struct OversizedCase {
    const char* name;
    SampleDocument::Part part;
    std::function<std::string()> bytes;
    const char* error; // what the page view logs for the image it could not load
};

void PrintTo(const OversizedCase& oversized, std::ostream* out)
{
    *out << oversized.name;
}

// A document is untrusted input: a small file inside it may claim an image of
// billions of pixels. Such an image is refused like one that does not decode,
// and the rest of the page loads.
class OXLRPageViewOversizedImage : public OXLRPageViewTest, public ::testing::WithParamInterface<OversizedCase> {
protected:
    // Frames until the given number of textures was uploaded, then a few more
    // for any that should not come; answers the count.
    size_t renderUntilUploads(size_t expected)
    {
        size_t uploads = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int framesAfter = 0;
        while (framesAfter < 10 && std::chrono::steady_clock::now() < deadline) {
            oxplatform::GLESRecorder::clear();
            scene.renderer->onRender();
            uploads += oxplatform::GLESRecorder::callsNamed("glTexImage2D").size();
            if (uploads >= expected)
                ++framesAfter;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return uploads;
    }
};

TEST_P(OXLRPageViewOversizedImage, IsRefusedWithItsErrorWhileTheRestOfThePageLoadsInLittleMemory)
{
    const oxlr::fixture::DocumentBuilder builder =
        SampleDocument::withImageReplaced(onePageOptions(), GetParam().part, GetParam().bytes());
    ASSERT_TRUE(oxtest::resetPeakResidentBytes());
    const uint64_t before = oxtest::peakResidentBytes();

    showPage(0, 1, builder);
    // The tiles, the photo and the thumbnail but the one refused.
    EXPECT_EQ(renderUntilUploads(17), 17u);

    EXPECT_LT(oxtest::peakGrowthSince(before), kSmallPeakGrowth);
    EXPECT_GE(SyslogRecorder::count("Unable to load memory image"), 1u);
    EXPECT_GE(SyslogRecorder::count(GetParam().error), 1u);
}

const char* const kTileError = "Unable to load tile at pos 1.000000, 0.000000";
const char* const kPhotoError = "Unable to load memory image for photo at index 0";
// A preview is handed to the loader even undecoded, and its empty image
// cannot be stretched to a texture.
const char* const kThumbnailError = "Exception starting image decompression task";

std::string png()
{
    return OversizedImage::png(20000, 20000);
}

std::string jpeg()
{
    return OversizedImage::jpeg(6000, 6000);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, OXLRPageViewOversizedImage,
    ::testing::Values(OversizedCase{"TilePng", SampleDocument::Part::Tile, png, kTileError},
                      OversizedCase{"TileJpeg", SampleDocument::Part::Tile, jpeg, kTileError},
                      OversizedCase{"PhotoPng", SampleDocument::Part::Photo, png, kPhotoError},
                      OversizedCase{"PhotoJpeg", SampleDocument::Part::Photo, jpeg, kPhotoError},
                      OversizedCase{"ThumbnailPng", SampleDocument::Part::Thumbnail, png, kThumbnailError},
                      OversizedCase{"ThumbnailJpeg", SampleDocument::Part::Thumbnail, jpeg, kThumbnailError}),
    [](const ::testing::TestParamInfo<OversizedCase>& info) { return info.param.name; });

// --- Whole where it is seen

// Whether two rectangles share more than an edge, each inset by a hundredth of
// a unit: tiles that only touch the window count for neither side.
bool meets(const Box& box, const Rect& window)
{
    const float inset = 0.01f;
    return box.x + inset < window.right && window.left + inset < box.x + box.width
        && box.y + inset < window.top && window.bottom + inset < box.y + box.height;
}

struct EnvelopeCase {
    const char* name;
    int pageWidth, pageHeight, levels, tileSide;
    float zoom; // 0: the largest, which a double tap reaches
};

void PrintTo(const EnvelopeCase& envelope, std::ostream* out)
{
    *out << envelope.name;
}

class OXLRPageViewEnvelope : public OXLRPageViewTest, public ::testing::WithParamInterface<EnvelopeCase> {
protected:
    OXLRPageViewEnvelope()
        : OXLRPageViewTest(2048, 1536)
    {
    }
};

TEST_P(OXLRPageViewEnvelope, HoldsEveryTileThatMeetsTheVisibleWindowOfTheLargestWindowWithoutAnError)
{
    PyramidDocument::Options options;
    options.width = GetParam().pageWidth;
    options.height = GetParam().pageHeight;
    options.levels = GetParam().levels;
    options.tileSide = GetParam().tileSide;
    showPage(0, 1, PyramidDocument::make(options));
    renderUntilSwaps(1);
    const float zoom = GetParam().zoom > 0.f ? GetParam().zoom : view->maxZoomScale();
    view->setZoomScale(zoom);
    renderUntilSwaps(2);

    // The page fills the window's height or width: its tiles lie on a grid
    // from the fitted page's top-left corner.
    const float fit = std::min(viewSize.x() / options.width, viewSize.y() / options.height);
    const int level = OXLRPageView::levelForScale(zoom, fit, options.levels);
    const float step = fit * options.tileSide / static_cast<float>(1 << level);
    const Eigen::Vector2f offset = view->contentOffset();
    const float top = offset.y() + fit * options.height;
    const Rect window = visibleWindow(zoom);
    size_t seen = 0;
    for (int row = 0; row < PyramidDocument::rows(options, level); ++row)
        for (int column = 0; column < PyramidDocument::columns(options, level); ++column)
            seen += meets(Box{offset.x() + step * column, top - step * (row + 1), step, step}, window) ? 1 : 0;
    size_t held = 0;
    for (const Box& box : boxesIn("VectorLayer_level_" + std::to_string(level)))
        held += meets(box, window) ? 1 : 0;
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(held, seen) << "tiles of level " << level << " that meet the visible window";
    EXPECT_THAT(errorsFromView(), ::testing::IsEmpty());
}

// A page of 1024 x 768 units fits 2048 x 1536 at 2: its finest level of five
// is reached from zoom 2 on, where the window meets the most of its tiles,
// and a double tap zooms to 2.5. A page as large as the window at zoom 3 uses
// level 3 of four; one of 4096 x 3072 in tiles of 1024 uses level 1 at zoom 2.
INSTANTIATE_TEST_SUITE_P(
    Pyramids, OXLRPageViewEnvelope,
    ::testing::Values(EnvelopeCase{"FiveLevelsAfterADoubleTap", 1024, 768, 5, 256, 0.f},
                      EnvelopeCase{"FiveLevelsInTilesOf1024AfterADoubleTap", 1024, 768, 5, 1024, 0.f},
                      EnvelopeCase{"FiveLevelsInTilesOf1024AtTheFinestLevelsFirstZoom", 1024, 768, 5, 1024, 2.f},
                      EnvelopeCase{"FourLevelsAtZoom3", 2048, 1536, 4, 256, 3.f},
                      EnvelopeCase{"TilesOf1024AtZoom2", 4096, 3072, 2, 1024, 2.f}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& info) { return info.param.name; });

TEST_F(OXLRPageViewTest, AFinerLevelIsDrawnOverTheLevelHeldBeforeItUntilItsOwnTilesAreDrawn)
{
    // At zoom 2 the window meets a dozen 64-pixel tiles of level 3.
    showFourLevelPage();
    renderUntilSwaps(1);
    ASSERT_TRUE(renderUntilLayerDrawn("VectorLayer_level_2"));

    view->setZoomScale(2.f);
    renderUntilSwaps(2);
    EXPECT_EQ(lockedView().childNamesNow(),
              (std::vector<std::string>{"FlatTile", "VectorLayer_level_2", "VectorLayer_level_3"}))
        << "the page shows the level it held where the new one is not drawn yet";

    // Once every tile of the new level in the window is drawn, a later
    // rebuild drops the one held before, without any other change of view.
    renderWhileChildShows("VectorLayer_level_2");
    EXPECT_EQ(lockedView().childNamesNow(), (std::vector<std::string>{"FlatTile", "VectorLayer_level_3"}));
    const Rect window = visibleWindow(2.f);
    for (const std::pair<Box, bool>& tile : lockedView().tilesNow("VectorLayer_level_3"))
        EXPECT_TRUE(!meets(tile.first, window) || tile.second) << tile.first;
}

TEST_F(OXLRPageViewTest, ALevelHeldWhenZoomingOutStaysUntilTheCoarserOneIsDrawn)
{
    ASSERT_NO_FATAL_FAILURE(showFourLevelPageZoomedIn());

    view->setZoomScale(1.f);
    renderUntilSwaps(2);
    // Finer over coarser: level 3 shows its part of the window until level 2
    // is drawn.
    EXPECT_EQ(lockedView().childNamesNow(),
              (std::vector<std::string>{"FlatTile", "VectorLayer_level_2", "VectorLayer_level_3"}));
    renderWhileChildShows("VectorLayer_level_3");
    EXPECT_EQ(lockedView().childNamesNow(), (std::vector<std::string>{"FlatTile", "VectorLayer_level_2"}));
}

// --- Tiles already held

struct OffsetCase {
    const char* name;
    unsigned viewWidth, viewHeight;
};

void PrintTo(const OffsetCase& offset, std::ostream* out)
{
    *out << offset.name;
}

class OXLRPageViewHeldTiles : public OXLRPageViewOnWindowOf<OffsetCase> {};

TEST_P(OXLRPageViewHeldTiles, ARebuildFindsEveryHeldTileWhereverThePageSits)
{
    // 10 x 10 tiles of 64 pixels fitted at 0.5: tiles of 32 units, the page
    // 90 units, 2.8 tiles, from the view's left or bottom edge, so that each
    // tile's centre lies in the last cell of the grid that it overlaps.
    PyramidDocument::Options options;
    options.width = 640;
    options.height = 640;
    options.levels = 1;
    options.tileSide = 64;
    showPage(0, 1, PyramidDocument::make(options));
    renderUntilSwaps(1);
    ASSERT_EQ(boxesIn("VectorLayer_level_0").size(), 100u);
    const boost::shared_ptr<CompositeNode> first = child("VectorLayer_level_0");
    for (size_t swaps = 2; swaps <= 3; ++swaps) {
        view->setNeedsUpdate(true);
        renderUntilSwaps(swaps);
        EXPECT_EQ(child("VectorLayer_level_0")->subnodes().size(), 100u) << "rebuild " << swaps;
    }
    // The same textures: none was decoded again.
    std::set<const oxengine::renderer::Texture*> before, after;
    for (const boost::shared_ptr<Node>& tile : first->subnodes())
        before.insert(boost::dynamic_pointer_cast<FlatTile>(tile)->texture().get());
    for (const boost::shared_ptr<Node>& tile : child("VectorLayer_level_0")->subnodes())
        after.insert(boost::dynamic_pointer_cast<FlatTile>(tile)->texture().get());
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Offsets, OXLRPageViewHeldTiles,
                         ::testing::Values(OffsetCase{"FromTheLeft", 500, 320}, OffsetCase{"FromTheBottom", 320, 500}),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) { return info.param.name; });

// --- Rebuilds that are no longer wanted

TEST_F(OXLRPageViewTest, ARebuildEndsAtAStopRequestWithoutSwapping)
{
    showPage(0);
    scene.renderer->onRender();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The rebuild is queued; asked to stop, the view lets it end at its
    // first tile, while its queue runs on and its page stays.
    view->requestStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SyslogRecorder::count("Rebuild of page 0 abandoned.") == 0 && SyslogRecorder::count(kSwapDone) == 0
           && std::chrono::steady_clock::now() < deadline) {
        scene.renderer->onRender();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(SyslogRecorder::count("Rebuild of page 0 abandoned."), 1u);
    EXPECT_EQ(SyslogRecorder::count(kSwapDone), 0u);
    EXPECT_EQ(childNames(), (std::vector<std::string>{"FlatTile"}));
}

// A view that moves on every frame asks for a rebuild of each of its views:
// the rebuild for a view left behind ends after the tile it is on, and what
// the view now shows is loaded next, not every tile of the views it passed.
struct AnotherViewCase {
    const char* name;
    float zoom;
    Eigen::Vector2f scroll;
    std::set<Box> tiles; // level 1 around the new view's grown window
};

void PrintTo(const AnotherViewCase& another, std::ostream* out)
{
    *out << another.name;
}

class OXLRPageViewAnotherView : public OXLRPageViewTest, public ::testing::WithParamInterface<AnotherViewCase> {};

TEST_P(OXLRPageViewAnotherView, EndsTheRebuildOfTheViewLeftAfterItsTileAndLoadsTheNewOne)
{
    showPage(0);
    renderUntilSwaps(1);
    view->setZoomScale(2.f);
    {
        // The rebuild for zoom 2 starts, and waits for the tree to copy its
        // layers, until the view has moved on.
        const boost::unique_lock<boost::recursive_timed_mutex> tree = lockedView().holdTheTree();
        startARebuild();
        view->setZoomScale(GetParam().zoom);
        view->setScrollPosition(GetParam().scroll);
        scene.renderer->onRender();
    }
    // No frame hands the new view's rebuild over: the next swap is the one
    // for zoom 2, which decodes one tile at least, so that a view that moves
    // on every frame still fills in.
    waitForSwaps(2);
    EXPECT_LE(lockedView().tilesNow("VectorLayer_level_1").size(), 1u) << "tiles decoded for a view left behind";

    EXPECT_TRUE(renderUntilLayerHolds("VectorLayer_level_1", GetParam().tiles));
    EXPECT_EQ(boxesIn("VectorLayer_level_1"), GetParam().tiles);
    EXPECT_THAT(errorsFromView(), ::testing::IsEmpty());
}

// Zoomed 4 times, the grown window is x 100..220 and y 150..330; zoomed 2
// times and moved 80 view units to the left, x 120..360 and y 60..420.
INSTANTIATE_TEST_SUITE_P(
    Views, OXLRPageViewAnotherView,
    ::testing::Values(AnotherViewCase{"AnotherZoom", 4.f, Eigen::Vector2f::Zero(), tileGrid(40, 360, 2, 5, 1, 6)},
                      AnotherViewCase{"APan", 2.f, Eigen::Vector2f(-160, 0), tileGrid(40, 360, 3, 7, 0, 7)}),
    [](const ::testing::TestParamInfo<AnotherViewCase>& info) { return info.param.name; });

// A page view may be asked again for the view it is loading: as the
// neighbour page, on every move of a pan past the edge of the centre page,
// also when the move leaves the row where it is. The rebuild under way goes
// on, and its first swap shows the whole of that view.
TEST_F(OXLRPageViewTest, ARebuildGoesOnWhenItsOwnViewIsAskedForAgain)
{
    showPage(0);
    {
        const boost::unique_lock<boost::recursive_timed_mutex> tree = lockedView().holdTheTree();
        startARebuild();
        view->setNeedsUpdate(true);
        scene.renderer->onRender();
    }
    waitForSwaps(1);
    EXPECT_EQ(boxesIn("VectorLayer_level_0"), tileGrid(80, 320, 0, 3, 0, 3)) << "the first swap shows the whole level";
}

TEST_F(OXLRPageViewTest, TurningAwayFromAPageOfPhotosWhileTheyLoadDecodesNoneOfTheRest)
{
    // The first page's tiles hold no data, so its rebuild goes straight to
    // its twenty photos, each of which decodes.
    SampleDocument::Options options = pageOptions();
    options.photosPerPage = 0;
    oxlr::fixture::DocumentBuilder builder = SampleDocument::make(options);
    KRMultiLayerRaster::Document_Page* page = builder.document().mutable_page(0);
    for (int level = 0; level < page->zoom_level_size(); ++level)
        for (int t = 0; t < page->zoom_level(level).tile_size(); ++t)
            page->mutable_zoom_level(level)->mutable_tile(t)->clear_data();
    const int photoSide = 64;
    const KRMultiLayerRaster::Document_Substream image =
        builder.appendImage("photo", oxlr::fixture::ImageFactory().photo(0, 0, photoSide, photoSide));
    for (int index = 0; index < 20; ++index) {
        KRMultiLayerRaster::Document_Photo* photo = page->add_photo();
        KRMultiLayerRaster::Document_FloatRect* rect = photo->mutable_rect();
        rect->set_x(static_cast<float>(index % 5) * 64);
        rect->set_y(static_cast<float>(index / 5) * 64);
        rect->set_width(64);
        rect->set_height(64);
        *photo->mutable_data() = image;
    }
    ImageMemoryGate& gate = *ImageMemoryGate::getInstance();
    const uint64_t before = gate.heldBytes();
    showPage(0, 1, builder);
    {
        // All the room is the test's: the rebuild's first photo waits for it,
        // so the page is turned while its photos load.
        ImageMemoryGate::Pass all = gate.admitWithoutWaiting(gate.capacity() - before);
        ASSERT_TRUE(all);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (SyslogRecorder::count("Update photo layer") == 0 && std::chrono::steady_clock::now() < deadline) {
            scene.renderer->onRender();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_GE(SyslogRecorder::count("Update photo layer"), 1u) << "the rebuild never reached its photos";
        view->setPage(1, 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SyslogRecorder::count("Rebuild of page 0 abandoned.") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(SyslogRecorder::count("Rebuild of page 0 abandoned."), 1u);
    EXPECT_EQ(SyslogRecorder::count("Unable to load memory image for photo"), 0u);
    // No frame has run since the turn: a photo decoded and converted for the
    // page turned away from still holds its room, waiting for an upload that
    // the next frame would drop. The one whose wait the turn ended may have
    // got its room first; a decode dropped before conversion gives its room
    // back on the loader's thread, soon after.
    const uint64_t onePhoto = std::max(ImageMemoryGate::bytesToDecode(photoSide, photoSide),
                                       ImageMemoryGate::bytesOfTexture(photoSide, photoSide, true));
    EXPECT_TRUE(oxtest::eventually([&] { return gate.heldBytes() <= before + onePhoto; }, std::chrono::seconds(10)))
        << gate.heldBytes() - before << " bytes are still held; one photo's room is " << onePhoto;
}

// --- Room in memory for what is seen

const char* const kNoRoomInTime = "within the lock time-out";

TEST_F(OXLRPageViewTest, ARebuildLetsGoOfTheTilesItDropsBeforeItWaitsForRoom)
{
    showPage(0);
    view->setZoomScale(2.f);
    renderUntilSwaps(1);
    ASSERT_TRUE(renderUntilLayerDrawn("VectorLayer_level_1"));
    ImageMemoryGate::Pass rest = holdTheFreeRoom();
    ASSERT_TRUE(rest);

    // Moved 80 view units to the left, the grown window drops columns 1 and
    // 2, and the window meets column 7 but for the rows of the margin: those
    // tiles can only have the room of the tiles that the move dropped, and
    // have it at once, not after the lock time-out. The margin waits for
    // room to spare.
    view->setScrollPosition(Eigen::Vector2f(-160, 0));
    const std::set<Box> seen = tileGrid(40, 360, 7, 7, 1, 6);
    EXPECT_TRUE(renderUntilLayerHolds("VectorLayer_level_1", seen)) << ::testing::PrintToString(errorsFromView());
    EXPECT_THAT(errorsFromView(), ::testing::IsEmpty());
    std::set<Box> held = tileGrid(40, 360, 3, 6, 0, 7);
    held.insert(seen.begin(), seen.end());
    EXPECT_EQ(boxesIn("VectorLayer_level_1"), held);
}

TEST_F(OXLRPageViewTest, AZoomInWithNoRoomLeftKeepsTheLevelHeldBeforeWhereItIsSeenWhenTheTilesLeftGiveRoomEnough)
{
    // Three levels: zoom 2 uses level 1, zoom 8 level 2, whose 20-unit tiles
    // in the window x 140..180, y 210..270 are 2 x 4. Of the 48 tiles of level
    // 1 held around zoom 2's window, the 4 that meet zoom 8's window stay
    // until level 2 is drawn; the 44 others give room enough for level 2.
    SampleDocument::Options options = pageOptions();
    options.zoomLevels = 3;
    showPage(0, 1, options);
    renderUntilSwaps(1);
    view->setZoomScale(2.f);
    renderUntilSwaps(2);
    ASSERT_TRUE(renderUntilLayerDrawn("VectorLayer_level_1"));
    ASSERT_THAT(errorsFromView(), ::testing::IsEmpty());
    ImageMemoryGate::Pass rest = holdTheFreeRoom();
    ASSERT_TRUE(rest);

    SyslogRecorder::clear();
    view->setZoomScale(8.f);
    startARebuild();
    // Without frames nothing of level 2 is drawn yet: where it is not, the
    // page shows level 1, not the coarsest.
    waitForTheRebuildToEnd();
    EXPECT_EQ(lockedView().childNamesNow(), (std::vector<std::string>{"FlatTile", "PhotoLayer", "VectorLayer_level_0",
                                                                      "VectorLayer_level_1", "VectorLayer_level_2"}));
    std::set<Box> fallback;
    for (const std::pair<Box, bool>& tile : lockedView().tilesNow("VectorLayer_level_1"))
        fallback.insert(tile.first);
    EXPECT_EQ(fallback, tileGrid(40, 360, 3, 4, 3, 4));

    renderWhileChildShows("VectorLayer_level_1");
    std::set<Box> level2;
    for (const std::pair<Box, bool>& tile : lockedView().tilesNow("VectorLayer_level_2"))
        level2.insert(tile.first);
    // The tiles seen; the margin waits for room to spare.
    EXPECT_EQ(level2, tileGrid(20, 380, 7, 8, 6, 9));
    EXPECT_THAT(errorsFromView(), ::testing::IsEmpty());
}

TEST_F(OXLRPageViewTest, AZoomOutWithNoRoomLeftShowsTheCoarserLevelInTheRoomOfTheFinerOneHeldBefore)
{
    // At zoom 1 the window shows level 2's 10 x 8 tiles of 32 units.
    ASSERT_NO_FATAL_FAILURE(showFourLevelPageZoomedIn());
    ImageMemoryGate::Pass rest = holdTheFreeRoom();
    ASSERT_TRUE(rest);

    // Level 3, kept until level 2 shows, lies wholly in the window: it drops
    // no tile, and only its own room makes room for level 2.
    view->setZoomScale(1.f);
    // Level 2 is 480 pixels high: its last row holds 32 of them, 16 units.
    std::set<Box> level2 = tileGrid(32, 328, 0, 9, 0, 6);
    for (int column = 0; column <= 9; ++column)
        level2.insert(Box{32.f * column, 120, 32, 16});
    EXPECT_TRUE(renderUntil(
        [&] {
            std::set<Box> held;
            for (const std::pair<Box, bool>& tile : lockedView().tilesNow("VectorLayer_level_2"))
                held.insert(tile.first);
            return held == level2 || SyslogRecorder::count(kNoRoomInTime) > 0;
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(SyslogRecorder::count(kNoRoomInTime), 0u) << "a tile seen waited for room that the page itself held";
    EXPECT_THAT(errorsFromView(), ::testing::IsEmpty());
    std::set<Box> held;
    for (const std::pair<Box, bool>& tile : lockedView().tilesNow("VectorLayer_level_2"))
        held.insert(tile.first);
    EXPECT_EQ(held, level2);
}

TEST_F(OXLRPageViewTest, ARebuildWaitingForRoomEndsOnceAnotherZoomIsAskedFor)
{
    ImageMemoryGate::Pass rest;
    ASSERT_NO_FATAL_FAILURE(showTheFittedPageWithNoRoomLeft(rest));

    // The rebuild for zoom 2 waits for room that nothing it holds can give.
    view->setZoomScale(2.f);
    scene.renderer->onRender();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Zoom 4 asks for another rebuild: the waiting one ends well before its
    // wait would run out, holding nothing, and the new one waits instead.
    view->setZoomScale(4.f);
    EXPECT_TRUE(renderUntilRecorded("Rebuild of page 0 superseded.", std::chrono::seconds(5)));
    EXPECT_EQ(SyslogRecorder::count(kNoRoomInTime), 0u);

    // Given room, the latest rebuild loads the tiles of zoom 4's grown window
    // only: x 100..220 and y 150..330.
    rest.reset();
    EXPECT_TRUE(renderUntilLayerHolds("VectorLayer_level_1", tileGrid(40, 360, 2, 5, 1, 6)));
    EXPECT_EQ(boxesIn("VectorLayer_level_1"), tileGrid(40, 360, 2, 5, 1, 6));
    EXPECT_THAT(errorsFromView(), ::testing::IsEmpty());
}

TEST_F(OXLRPageViewTest, ATileSeenThatFoundNoRoomInTimeIsTriedAgainWithoutAnyChangeOfView)
{
    showPage(0);
    renderUntilSwaps(1);
    ASSERT_TRUE(renderUntilLayerDrawn("VectorLayer_level_0"));
    // Room for a few of the tiles of zoom 2 and not for the others.
    ImageMemoryGate::Pass rest = holdTheFreeRoomBut(ImageMemoryGate::bytesToDecode(128, 128)
                                                    + 2 * ImageMemoryGate::bytesOfTexture(128, 128, true));
    ASSERT_TRUE(rest);

    view->setZoomScale(2.f);
    // The first tile seen past them waits until the lock time-out, in vain.
    ASSERT_TRUE(renderUntilRecorded(kNoRoomInTime, std::chrono::seconds(30)));
    // The rest of the rebuild waits no more: those that had room show, not
    // one lock time-out later for each tile seen still missing.
    EXPECT_TRUE(renderUntil([this] { return !lockedView().tilesNow("VectorLayer_level_1").empty(); },
                            std::chrono::seconds(5)));
    rest.reset();
    // With room again, and the view as it was, frames alone bring every
    // tile of the grown window.
    EXPECT_TRUE(renderUntilLayerHolds("VectorLayer_level_1", tileGrid(40, 360, 1, 6, 0, 7)));
    EXPECT_EQ(boxesIn("VectorLayer_level_1"), tileGrid(40, 360, 1, 6, 0, 7));
}

// --- What tiles are charged

TEST_F(OXLRPageViewTest, TilesAreChargedAsTexturesWithSidesRoundedUpToPowersOfTwo)
{
    // 300-pixel tiles become textures of 512 x 512: the coarsest level's
    // 21 Mi pixels hold 84 of the page's 100.
    showPage(0, 1, SampleDocument::sharedImageTiles(3000, 3000, 300, everyPosition(10, 10)));
    renderUntilSwaps(1);
    EXPECT_EQ(boxesIn("VectorLayer_level_0").size(), 84u);
    EXPECT_EQ(SyslogRecorder::count(kLevelRefused), 1u);
}

} // namespace
