// The reader's drawing path end to end, with real OpenGL ES 1.1 (Mesa's
// llvmpipe) on an offscreen 768 x 1024 surface, set up as the shell sets it up:
// the settings, the JavaScript bridge, the delegate, the renderer, a sample
// document opened from a file, and frames of glClear, onRender and a swap.
//
// A page counts as fully drawn when the last frame drew every tile of the
// level the page view chose, its photos and its preview with their textures
// uploaded (a walk over a copy of the page view's children), and the pixels
// read back from that frame show each tile's own colour. The checks and the
// read-back are not counted in the figures.
//
// Tiles are decoded and resampled on worker threads, so the figures that wait
// for a page are wall-clock times taken by hand. "pacing" 0 draws frames back
// to back; 30 draws one every 30 ms as the shell's frame timer does, and, as
// the shell does, goes on uploading at once while decoded images wait, with a
// frame drawn at most every 100 ms meanwhile.
#include "WebOSOXLRDocumentViewDelegate.h"

#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/Substream.h"
#include "client/OXLRDocumentView.h"
#include "client/OXLRMemoryMapped.h"
#include "client/OXLRPageView.h"
#include "oxengine/core/CommonProperties.h"
#include "oxengine/core/MemoryImage.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "oxengine/renderer/CompositeNode.h"
#include "oxengine/renderer/FlatTile.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/renderer/SceneGraph.h"
#include "oxengine/util/LockTimeout.h"
#include "platform/pdl/PDL.h"
#include "platform/pdl/PDLBridge.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include <GLES/gl.h>
#include <SDL/SDL.h>

#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using oxengine::renderer::CompositeNode;
using oxengine::renderer::FlatTile;
using oxengine::renderer::Node;

const int kWidth = 768;
const int kHeight = 1024;
const double kGiveUpSeconds = 10.0;
const std::chrono::milliseconds kShellFrameInterval(30);
const std::chrono::milliseconds kLoadingFrameInterval(100);

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// --- the process-wide surface, made once as the shell's main() makes it

class Surface {
public:
    static Surface& instance()
    {
        static Surface surface;
        return surface;
    }

    bool isReady() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

private:
    Surface()
    {
        // Offscreen whatever the desktop: a pbuffer that glReadPixels can read.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
            m_error = std::string("SDL_Init failed: ") + SDL_GetError();
            return;
        }
        fillCommonProperties();
        startBridge();
        SDL_GL_SetAttribute(static_cast<SDL_GLattr>(17), 1);
        SDL_GL_SetAttribute(static_cast<SDL_GLattr>(18), 1);
        if (SDL_SetVideoMode(kWidth, kHeight, 0, SDL_OPENGL) == nullptr)
            m_error = std::string("SDL_SetVideoMode failed: ") + SDL_GetError();
    }

    static void fillCommonProperties()
    {
        oxengine::core::CommonProperties* properties = oxengine::core::CommonProperties::getInstance();
        if (properties == nullptr)
            return;
        long processors = sysconf(_SC_NPROCESSORS_CONF);
        if (processors < 1)
            processors = 1;
        boost::unique_lock<boost::timed_mutex> lock(properties->mutex(), oxengine::util::lockDeadline());
        properties->put(oxengine::core::CommonProperties::kWorkingDirectoryKey, "./");
        properties->put(oxengine::core::CommonProperties::kNumConfProcessorsKey, static_cast<int>(processors));
    }

    // The view tells the JavaScript side of each page change; here that side
    // is /dev/null, so the calls succeed and print nothing.
    static void startBridge()
    {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("/dev/null", O_WRONLY);
        oxplatform::PDLBridge::instance().useFileDescriptors(in, out);
        PDL_Init(0);
        PDL_JSRegistrationComplete();
    }

    std::string m_error;
};

// --- the sample document, written once per tile size

class SampleFile {
public:
    static const SampleFile& forTileSize(int tileSize)
    {
        static std::map<int, std::unique_ptr<SampleFile> > files;
        std::unique_ptr<SampleFile>& file = files[tileSize];
        if (!file)
            file.reset(new SampleFile(tileSize));
        return *file;
    }

    ~SampleFile() { std::remove(m_path.c_str()); }

    const std::string& path() const { return m_path; }
    const oxlr::fixture::SampleDocument::Options& options() const { return m_options; }

private:
    explicit SampleFile(int tileSize)
    {
        m_options.tileSize = tileSize;
        char pattern[] = "/tmp/reader-frame-benchmark-XXXXXX";
        const int descriptor = mkstemp(pattern);
        if (descriptor >= 0)
            close(descriptor);
        m_path = pattern;
        const std::string bytes = oxlr::fixture::SampleDocument::make(m_options).build();
        std::ofstream(m_path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string m_path;
    oxlr::fixture::SampleDocument::Options m_options;
};

boost::shared_ptr<OXLRMemoryMapped> openDocument(const std::string& path)
{
    const boost::shared_ptr<oxengine::core::MemoryMappedFile> file =
        boost::make_shared<oxengine::core::MemoryMappedFile>(path, "r");
    return boost::make_shared<OXLRMemoryMapped>(file, true);
}

// --- what a fully drawn page holds

struct PageContent {
    int previews = 0;
    int previewsReady = 0;
    int photos = 0;
    int photosReady = 0;
    int tiles = 0;
    int tilesReady = 0;
};

void countLeaves(CompositeNode& layer, int& leaves, int& ready)
{
    for (const boost::shared_ptr<Node>& node : layer.subnodes()) {
        if (!node)
            continue;
        ++leaves;
        if (node->isReady())
            ++ready;
    }
}

// The fixture paints the tiles of one level of one page in two shades of one
// hue, alternating like a chequerboard, behind a dark frame and white digits.
struct Rgb {
    int r, g, b;
};

double hueToChannel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 0.5)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

Rgb fromHsl(double hue, double saturation, double lightness)
{
    const double q = lightness < 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    auto channel = [&](double t) { return static_cast<int>(std::lround(255 * hueToChannel(p, q, t))); };
    return {channel(hue + 1.0 / 3), channel(hue), channel(hue - 1.0 / 3)};
}

std::vector<Rgb> tileShades(int page, int level)
{
    const double hue = std::fmod(page * 0.17 + level * 0.33, 1.0);
    return {fromHsl(hue, 0.65, 0.42), fromHsl(hue, 0.65, 0.58)};
}

bool isNear(const unsigned char* pixel, const Rgb& colour)
{
    const int kTolerance = 12;
    return std::abs(pixel[0] - colour.r) <= kTolerance && std::abs(pixel[1] - colour.g) <= kTolerance
        && std::abs(pixel[2] - colour.b) <= kTolerance;
}

// --- the reader as the shell holds it

class Reader {
public:
    Reader()
        : m_delegate(boost::make_shared<WebOSOXLRDocumentViewDelegate>())
        , m_renderer(boost::make_shared<oxengine::renderer::Renderer>(
              boost::weak_ptr<oxengine::renderer::RendererDelegate>(m_delegate)))
        , m_pixels(static_cast<size_t>(kWidth) * kHeight * 4)
    {
        m_renderer->onInit();
        m_renderer->onResize(kWidth, kHeight);
    }

    // The page workers load textures through the renderer: stopped first.
    ~Reader()
    {
        m_delegate->stop();
        m_renderer.reset();
        m_document.reset();
        m_delegate.reset();
    }

    void setDocument(const boost::shared_ptr<OXLRMemoryMapped>& document)
    {
        m_document = document;
        m_delegate->setDocument(document);
    }

    void setPageIndex(int index) { m_delegate->setPageIndex(index); }
    bool hasPendingUploads() { return m_renderer->hasPendingUploads(); }
    void loadTextures() { m_renderer->onLoadTextures(); }
    int pageIndex() { return view() ? view()->pageIndex() : -1; }
    int numberOfPages() const { return m_document ? m_document->numberOfPages() : 0; }

    // One tick of the shell; glFinish makes llvmpipe's rasterisation count.
    void frame()
    {
        glClear(GL_COLOR_BUFFER_BIT);
        m_renderer->onRender();
        SDL_GL_SwapBuffers();
        glFinish();
    }

    // The same, with the time spent in onRender alone.
    Clock::duration timedFrame()
    {
        glClear(GL_COLOR_BUFFER_BIT);
        const Clock::time_point start = Clock::now();
        m_renderer->onRender();
        const Clock::duration inRender = Clock::now() - start;
        SDL_GL_SwapBuffers();
        glFinish();
        return inRender;
    }

    // Whether the centre page's preview, photos and every tile of its level
    // are in the scene with their textures uploaded.
    bool isPageLoaded()
    {
        const boost::shared_ptr<OXLRPageView> page = centrePage();
        int level = 0;
        int expectedTiles = 0;
        int expectedPhotos = 0;
        if (!page || !expectation(*page, level, expectedTiles, expectedPhotos))
            return false;
        const PageContent content = contentOf(*page, level);
        return content.previews >= 1 && content.previewsReady == content.previews && content.photos == expectedPhotos
            && content.photosReady == expectedPhotos && content.tiles == expectedTiles
            && content.tilesReady == expectedTiles;
    }

    // Whether the last frame shows each tile of the centre page's level in
    // its level's colours, not the preview's nor the clear colour.
    bool pixelsShowPage()
    {
        const boost::shared_ptr<OXLRPageView> page = centrePage();
        int level = 0;
        int expectedTiles = 0;
        int expectedPhotos = 0;
        if (!page || !expectation(*page, level, expectedTiles, expectedPhotos))
            return false;
        const boost::shared_ptr<CompositeNode> copy = boost::dynamic_pointer_cast<CompositeNode>(page->clone());
        if (!copy)
            return false;
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
        const Eigen::Matrix4f toScreen = m_renderer->localTransformForNode(page);
        const std::vector<Rgb> shades = tileShades(page->pageIndex(), level);
        int checked = 0;
        for (const boost::shared_ptr<Node>& node : copy->subnodes()) {
            const boost::shared_ptr<CompositeNode> layer = boost::dynamic_pointer_cast<CompositeNode>(node);
            if (!layer || layer->name() != levelName(level))
                continue;
            const Eigen::Matrix4f toLayer = toScreen * layer->transformMatrix();
            for (const boost::shared_ptr<Node>& tile : layer->subnodes()) {
                // Inside the dark frame, outside the centred digits.
                const Eigen::Vector3f& at = tile->position();
                const Eigen::Vector3f& size = tile->size();
                const Eigen::Vector4f point =
                    toLayer * Eigen::Vector4f(at.x() + 0.08f * size.x(), at.y() + 0.08f * size.y(), 0.f, 1.f);
                const int x = static_cast<int>(point.x());
                const int y = static_cast<int>(point.y());
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                    continue;
                const unsigned char* pixel = &m_pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
                if (!isNear(pixel, shades[0]) && !isNear(pixel, shades[1]))
                    return false;
                ++checked;
            }
        }
        return checked > 0;
    }

    int tilesOfCentrePage()
    {
        const boost::shared_ptr<OXLRPageView> page = centrePage();
        int level = 0;
        int tiles = 0;
        int photos = 0;
        if (!page || !expectation(*page, level, tiles, photos))
            return 0;
        return tiles;
    }

private:
    boost::shared_ptr<OXLRDocumentView> view()
    {
        oxengine::renderer::SceneGraph* scene = m_renderer->sceneGraph();
        return scene ? boost::dynamic_pointer_cast<OXLRDocumentView>(scene->rootNode())
                     : boost::shared_ptr<OXLRDocumentView>();
    }

    // The child of the document view that shows its current page; the view's
    // own list is read under its lock, through a copy.
    boost::shared_ptr<OXLRPageView> centrePage()
    {
        const boost::shared_ptr<OXLRDocumentView> root = view();
        if (!root)
            return boost::shared_ptr<OXLRPageView>();
        const int index = root->pageIndex();
        for (int child = 0;; ++child) {
            boost::shared_ptr<Node> node = childAt(*root, child);
            if (!node)
                break;
            const boost::shared_ptr<OXLRPageView> page = boost::dynamic_pointer_cast<OXLRPageView>(node);
            if (page && page->pageIndex() == index)
                return page;
        }
        return boost::shared_ptr<OXLRPageView>();
    }

    // The document view changes its children on the drawing thread only,
    // which is this one, so its list can be read between frames.
    static boost::shared_ptr<Node> childAt(CompositeNode& composite, int index)
    {
        CompositeNode::NodeList& children = composite.subnodes();
        if (index < 0 || static_cast<size_t>(index) >= children.size())
            return boost::shared_ptr<Node>();
        return children[static_cast<size_t>(index)];
    }

    // The level the page view loads at its zoom, from the page's records.
    bool expectation(OXLRPageView& page, int& level, int& tiles, int& photos) const
    {
        if (!m_document)
            return false;
        const boost::shared_ptr<oxlr::core::Page> record = m_document->pageAtIndex(page.pageIndex());
        if (!record)
            return false;
        const KRMultiLayerRaster::Document_Page& message = record->message();
        if (message.zoom_level_size() == 0)
            return false;
        const float fitScale = std::min(static_cast<float>(kWidth) / message.size().width(),
                                        static_cast<float>(kHeight) / message.size().height());
        level = OXLRPageView::levelForScale(page.zoomScale(), fitScale, message.zoom_level_size());
        tiles = message.zoom_level(level).tile_size();
        photos = message.photo_size();
        return true;
    }

    static std::string levelName(int level) { return "VectorLayer_level_" + std::to_string(level); }

    // The page view's children change on its worker: they are read from a
    // copy taken under the view's lock, whose tiles share the live textures.
    static PageContent contentOf(OXLRPageView& page, int level)
    {
        PageContent content;
        const boost::shared_ptr<CompositeNode> copy = boost::dynamic_pointer_cast<CompositeNode>(page.clone());
        if (!copy)
            return content;
        for (const boost::shared_ptr<Node>& node : copy->subnodes()) {
            if (!node)
                continue;
            if (boost::dynamic_pointer_cast<FlatTile>(node)) {
                ++content.previews;
                if (node->isReady())
                    ++content.previewsReady;
                continue;
            }
            const boost::shared_ptr<CompositeNode> layer = boost::dynamic_pointer_cast<CompositeNode>(node);
            if (!layer)
                continue;
            if (layer->name() == "PhotoLayer")
                countLeaves(*layer, content.photos, content.photosReady);
            else if (layer->name() == levelName(level))
                countLeaves(*layer, content.tiles, content.tilesReady);
        }
        return content;
    }

    boost::shared_ptr<WebOSOXLRDocumentViewDelegate> m_delegate;
    boost::shared_ptr<oxengine::renderer::Renderer> m_renderer;
    boost::shared_ptr<OXLRMemoryMapped> m_document;
    std::vector<unsigned char> m_pixels;
};

// --- waiting for a page

struct Wait {
    bool loaded = false;
    double seconds = 0;
    int frames = 0;
    // Frames after which the scene was complete but the pixels not yet.
    int pixelLag = 0;
    double longestFrame = 0;
};

// Draws frames from start on until one shows the centre page fully, back to
// back or every interval. On the shell's cadence a tick that comes while a
// frame is drawn is dropped, as the shell's timer drops it, so the next frame
// starts on the next tick; while decoded images wait for upload, the shell
// uploads at once and draws at most every kLoadingFrameInterval.
// The checks after each frame are left out of the time when frames run back
// to back or follow at once; on the shell's cadence the wait for the next
// tick absorbs them.
Wait drawUntilPageShown(Reader& reader, Clock::time_point start, std::chrono::milliseconds interval)
{
    Wait wait;
    Clock::duration checks = Clock::duration::zero();
    Clock::duration followedChecks = Clock::duration::zero();
    Clock::time_point tick = start;
    bool followAtOnce = false;
    for (;;) {
        if (followAtOnce) {
            const Clock::time_point lastDrawn = Clock::now();
            while (reader.hasPendingUploads() && Clock::now() - lastDrawn < kLoadingFrameInterval)
                reader.loadTextures();
        }
        if (interval.count() > 0 && !followAtOnce) {
            const Clock::time_point now = Clock::now();
            do
                tick += interval;
            while (tick < now);
            std::this_thread::sleep_until(tick);
        }
        const Clock::time_point before = Clock::now();
        reader.frame();
        ++wait.frames;
        const Clock::time_point drawn = Clock::now();
        wait.longestFrame = std::max(wait.longestFrame, seconds(drawn - before));
        followAtOnce = interval.count() > 0 && reader.hasPendingUploads();
        const bool complete = reader.isPageLoaded();
        const bool shown = complete && reader.pixelsShowPage();
        if (complete && !shown)
            ++wait.pixelLag;
        const Clock::time_point checked = Clock::now();
        if (shown) {
            wait.loaded = true;
            wait.seconds = seconds(drawn - start - (interval.count() > 0 ? followedChecks : checks));
            return wait;
        }
        checks += checked - drawn;
        if (followAtOnce)
            followedChecks += checked - drawn;
        if (seconds(checked - start) > kGiveUpSeconds)
            return wait;
    }
}

bool surfaceReady(benchmark::State& state)
{
    if (!Surface::instance().isReady()) {
        state.SkipWithError(Surface::instance().error().c_str());
        return false;
    }
    return true;
}

// Opens the sample and draws until its first page shows fully: the state every
// benchmark starts from. False, with the error given to the benchmark, when it
// does not come. The reader must have been made after the surface: it needs
// the GL context from its start.
bool showFirstPage(benchmark::State& state, Reader& reader, const SampleFile& file, std::chrono::milliseconds interval)
{
    reader.setDocument(openDocument(file.path()));
    if (!drawUntilPageShown(reader, Clock::now(), interval).loaded) {
        state.SkipWithError("the first page was not shown within 10 s");
        return false;
    }
    return true;
}

// Sums over the iterations of the waits for a page.
struct Waits {
    int frames = 0;
    int pixelLag = 0;
    double longestFrame = 0;

    void add(const Wait& wait)
    {
        frames += wait.frames;
        pixelLag += wait.pixelLag;
        longestFrame = std::max(longestFrame, wait.longestFrame);
    }

    // Frames drawn per wait, frames after which the scene was complete before
    // the pixels were, and the longest single frame: the drawing thread's
    // longest stall, texture uploads included.
    void report(benchmark::State& state, int tiles) const
    {
        const double iterations = static_cast<double>(std::max<int64_t>(1, state.iterations()));
        state.counters["frames"] = frames / iterations;
        state.counters["pixel_lag_frames"] = pixelLag / iterations;
        state.counters["longest_frame_ms"] = 1000 * longestFrame;
        state.counters["tiles"] = tiles;
    }
};

// --- the benchmarks

// From handing the delegate a freshly mapped document to the first frame that
// shows page 0 fully. Each iteration opens the same file again, as the shell
// does for a second open: the previous document's pages go in the same call.
void BM_OpenToFullyLoadedPage(benchmark::State& state)
{
    if (!surfaceReady(state))
        return;
    const SampleFile& file = SampleFile::forTileSize(static_cast<int>(state.range(0)));
    const std::chrono::milliseconds interval(state.range(1));
    Reader reader;
    // A first open warms the GL driver and the worker threads.
    if (!showFirstPage(state, reader, file, interval))
        return;
    Waits waits;
    for (auto _ : state) {
        const boost::shared_ptr<OXLRMemoryMapped> document = openDocument(file.path());
        const Clock::time_point start = Clock::now();
        reader.setDocument(document);
        const Wait wait = drawUntilPageShown(reader, start, interval);
        if (!wait.loaded) {
            state.SkipWithError("the first page was not shown within 10 s");
            return;
        }
        state.SetIterationTime(wait.seconds);
        waits.add(wait);
    }
    waits.report(state, reader.tilesOfCentrePage());
}

// One frame of a page whose textures are all uploaded: clear, onRender, swap
// and glFinish. "render_ms" is the share of onRender (scene update and GL
// calls); the rest is llvmpipe rasterising on its own threads.
void BM_FrameOfALoadedPage(benchmark::State& state)
{
    if (!surfaceReady(state))
        return;
    const SampleFile& file = SampleFile::forTileSize(static_cast<int>(state.range(0)));
    Reader reader;
    if (!showFirstPage(state, reader, file, std::chrono::milliseconds(0)))
        return;
    Clock::duration inRender = Clock::duration::zero();
    for (auto _ : state)
        inRender += reader.timedFrame();
    if (!reader.pixelsShowPage())
        state.SkipWithError("the page was no longer shown after the frames");
    const double iterations = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["render_ms"] = 1000 * seconds(inRender) / iterations;
    state.counters["tiles"] = reader.tilesOfCentrePage();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// From setPageIndex(current + 1) to the first frame that shows the new page
// fully. The view keeps its neighbours loaded at their near side, so a turn
// finds part of the next page's tiles already there. At the last page the
// reader goes back to page 0 outside the measurement.
void BM_PageTurnToFullyLoaded(benchmark::State& state)
{
    if (!surfaceReady(state))
        return;
    const SampleFile& file = SampleFile::forTileSize(static_cast<int>(state.range(0)));
    const std::chrono::milliseconds interval(state.range(1));
    Reader reader;
    if (!showFirstPage(state, reader, file, interval))
        return;
    Waits waits;
    for (auto _ : state) {
        if (reader.pageIndex() + 1 >= reader.numberOfPages()) {
            reader.setPageIndex(0);
            if (!drawUntilPageShown(reader, Clock::now(), interval).loaded) {
                state.SkipWithError("page 0 was not shown again within 10 s");
                return;
            }
        }
        const int next = reader.pageIndex() + 1;
        const Clock::time_point start = Clock::now();
        reader.setPageIndex(next);
        const Wait wait = drawUntilPageShown(reader, start, interval);
        if (!wait.loaded) {
            state.SkipWithError("the next page was not shown within 10 s");
            return;
        }
        state.SetIterationTime(wait.seconds);
        waits.add(wait);
    }
    waits.report(state, reader.tilesOfCentrePage());
}

// --- the steps one tile goes through, for reading the figures above

// The compressed bytes of the first tile of page 0 at the finest level, the
// level a page fitted into the surface draws.
class FinestTile {
public:
    explicit FinestTile(int tileSize)
        : m_document(openDocument(SampleFile::forTileSize(tileSize).path()))
    {
        const boost::shared_ptr<oxlr::core::Page> page = m_document->pageAtIndex(0);
        if (!page || page->message().zoom_level_size() == 0)
            return;
        const KRMultiLayerRaster::Document_Page& message = page->message();
        const KRMultiLayerRaster::Document_ZoomLevel& level = message.zoom_level(message.zoom_level_size() - 1);
        if (level.tile_size() == 0)
            return;
        m_bytes = m_document->bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(level.tile(0).data()));
    }

    bool isValid() const { return m_bytes.data != nullptr && m_bytes.size > 0; }
    const oxlr::core::Buffer& bytes() const { return m_bytes; }

private:
    boost::shared_ptr<OXLRMemoryMapped> m_document;
    oxlr::core::Buffer m_bytes;
};

// Decoding the tile's PNG, as the page view's worker does.
void BM_TileDecode(benchmark::State& state)
{
    const FinestTile tile(static_cast<int>(state.range(0)));
    if (!tile.isValid()) {
        state.SkipWithError("no tile in the sample document");
        return;
    }
    for (auto _ : state) {
        const oxengine::core::MemoryImage image(tile.bytes().data, static_cast<int32_t>(tile.bytes().size));
        benchmark::DoNotOptimize(image.isValid());
    }
}

// Exporting the decoded tile as 8-bit RGBA, as a decompression worker does
// (the sides are powers of two already, so nothing is resampled).
void BM_TileToRGBA(benchmark::State& state)
{
    const FinestTile tile(static_cast<int>(state.range(0)));
    const oxengine::core::MemoryImage decoded(tile.bytes().data, static_cast<int32_t>(tile.bytes().size));
    if (!tile.isValid() || !decoded.isValid()) {
        state.SkipWithError("no tile in the sample document");
        return;
    }
    Magick::Image image = decoded.image();
    const size_t width = image.columns();
    const size_t height = image.rows();
    std::vector<unsigned char> pixels(width * height * 4);
    for (auto _ : state) {
        image.write(0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), "RGBA", Magick::CharPixel,
                    pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}

// Uploading one tile's pixels into a new texture with the tiles' filtering
// (mipmaps generated by the driver), as the drawing thread does per tile: a
// freshly written buffer each time, and the textures kept until the end, as a
// page keeps its tiles. Forty-eight iterations: the tiles of one page of
// 256-pixel tiles.
void BM_TileUpload(benchmark::State& state)
{
    if (!surfaceReady(state))
        return;
    const int side = static_cast<int>(state.range(0));
    const oxengine::renderer::TextureParameters parameters = FlatTile::textureParameters();
    std::vector<GLuint> names;
    for (auto _ : state) {
        std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 4, static_cast<unsigned char>(names.size()));
        const Clock::time_point start = Clock::now();
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        parameters.apply();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
        state.SetIterationTime(seconds(Clock::now() - start));
        names.push_back(name);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

void tileSizesAndPacing(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"tile", "pacing_ms"});
    for (int tile : {256, 512})
        for (int pacing : {0, 30})
            benchmark->Args({tile, pacing});
}

} // namespace

BENCHMARK(BM_OpenToFullyLoadedPage)
    ->Apply(tileSizesAndPacing)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameOfALoadedPage)
    ->ArgName("tile")
    ->Arg(256)
    ->Arg(512)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTurnToFullyLoaded)
    ->Apply(tileSizesAndPacing)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileDecode)->ArgName("tile")->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileToRGBA)->ArgName("tile")->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileUpload)
    ->ArgName("tile")
    ->Arg(256)
    ->Arg(512)
    ->UseManualTime()
    ->Iterations(48)
    ->Unit(benchmark::kMicrosecond);
