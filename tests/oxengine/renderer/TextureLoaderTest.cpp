/*
 * Exercises TextureLoader through a recording GL (GLESRecorder) and a recorded log
 * (SyslogRecorder): the worker count read from the settings store, loading before init(), uploads
 * run by onTextureLoad() on frames, binding, deletion, shutdown, and the upload queue fed straight
 * through onImageDecompressed(). SetUp writes a processor count of "2" before any loader exists
 * and TearDown removes it, so each test starts from the same store. Loaders built with make_shared
 * but without init() have no workers, which lets the queue tests decide exactly which results
 * arrive and when. shownTextures() stands for a page's own handles, since the loader drops the
 * pixels of a texture nobody else holds.
 */
#include "oxengine/renderer/TextureLoader.h"

#include "oxengine/core/CommonProperties.h"
#include "oxengine/core/ImageMemoryGate.h"
#include "oxengine/renderer/BlobLoadingTask.h"
#include "oxengine/renderer/Texture.h"
#include "oxengine/util/LockTimeout.h"
#include "platform/gles-recorder/GLESRecorder.h"

#include "Eventually.h"
#include "SyslogRecorder.h"

#include <Magick++.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using oxengine::core::CommonProperties;
using oxengine::core::ImageMemoryGate;
using oxengine::core::MemoryPass;
using oxengine::renderer::BlobLoadingTask;
using oxengine::renderer::Texture;
using oxengine::renderer::TextureLoader;
using oxengine::renderer::TextureParameters;
using oxplatform::GLESCall;
using oxplatform::GLESRecorder;
using oxtest::SyslogRecorder;
using ::testing::ElementsAre;

namespace {

// Bounds every wait: far beyond what a sanitizer build needs.
const std::chrono::seconds kPatience(60);

void initialiseImageLibrary()
{
    // The comma expression runs InitializeMagick and yields true; as a function-local static it is
    // initialised once per process, however many tests call this.
    static const bool initialised = (Magick::InitializeMagick(nullptr), true);
    (void)initialised;
}

// Every pixel is RGBA {red, 10, 20, 255}, so the first byte of an upload tells which image it came
// from; solid(2, 2, 0) gives 16 bytes.
Magick::Image solid(size_t width, size_t height, unsigned char red)
{
    initialiseImageLibrary();
    std::vector<unsigned char> pixels;
    for (size_t i = 0; i < width * height; ++i) {
        const unsigned char pixel[4] = {red, 10, 20, 255};
        pixels.insert(pixels.end(), pixel, pixel + 4);
    }
    // "RGBA" with CharPixel reads four bytes per pixel, in the order the loop wrote them.
    return Magick::Image(width, height, "RGBA", Magick::CharPixel, pixels.data());
}

// Writes or removes the processor count as the shell's start-up would.
void configureProcessors(const boost::optional<std::string>& value)
{
    CommonProperties* properties = CommonProperties::getInstance();
    // The settings store is shared with the loader's threads, so it is only written under its own
    // mutex, waited for up to the library's lock deadline.
    boost::unique_lock<boost::timed_mutex> lock(properties->mutex(), oxengine::util::lockDeadline());
    // An ASSERT inside a void helper fails the test but only returns from this function; the
    // caller keeps running.
    ASSERT_TRUE(lock.owns_lock());
    // With no value, the "num_conf_processors" entry under "system" is erased if that child
    // exists, so the loader finds the setting unconfigured and warns.
    if (value)
        properties->put(CommonProperties::kNumConfProcessorsKey, *value);
    else if (boost::optional<boost::property_tree::ptree&> system = properties->get_child_optional("system"))
        system->erase("num_conf_processors");
}

bool eventually(const std::function<bool()>& condition)
{
    // Every wait in this file goes through here and so is bounded by kPatience.
    return oxtest::eventually(condition, kPatience);
}

// Textures that a page shows besides the loader's queue: a texture that
// nobody else holds is not uploaded.
std::vector<boost::shared_ptr<Texture>>& shownTextures()
{
    // One vector for the whole process; TearDown clears it so textures held for one test never
    // reach the next.
    static std::vector<boost::shared_ptr<Texture>> shown;
    return shown;
}

class TextureLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialiseImageLibrary();
        SyslogRecorder::clear();
        GLESRecorder::clear();
        // Set before any loader is made, since the count is read when a loader initialises.
        configureProcessors(std::string("2"));
    }
    void TearDown() override
    {
        // Removed so that anything run after this suite finds the setting as if never written.
        configureProcessors(boost::none);
        shownTextures().clear();
    }

    boost::shared_ptr<TextureLoader> makeLoader()
    {
        boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
        // init() starts the workers; without it load() returns nothing.
        loader->init();
        return loader;
    }

    // Drives frames, as the drawing thread does, until every texture is loaded.
    static bool uploadAll(TextureLoader& loader, const std::vector<boost::shared_ptr<Texture>>& textures)
    {
        // Each poll runs one frame and then checks every texture; the result is false if kPatience
        // passes first.
        return eventually([&] {
            loader.onTextureLoad();
            for (const boost::shared_ptr<Texture>& texture : textures) {
                if (!texture->isLoaded())
                    return false;
            }
            return true;
        });
    }
};

// --- workers

TEST_F(TextureLoaderTest, WorkerCountFollowsTheSettingsStore)
{
    struct Case {
        boost::optional<std::string> value;
        unsigned workers;
        bool warned;
    };
    // The absent, non-numeric, fractional, negative and zero values, and 4294967296 (2^32, beyond
    // 32 bits), each fall back to one worker with the warning; surrounding spaces, as in " 3 ",
    // are accepted.
    const Case cases[] = {{boost::none, 1, true},           {std::string("4"), 4, false},
                          {std::string(" 3 "), 3, false},   {std::string("many"), 1, true},
                          {std::string("2.5"), 1, true},    {std::string("-1"), 1, true},
                          {std::string("0"), 1, true},
                          {std::string("4294967296"), 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : std::string("absent"));
        SyslogRecorder::clear();
        configureProcessors(c.value);

        // Creating and destroying the loader at once logs both the start and the stop of each
        // worker, so the counts below cover whole worker lifetimes.
        makeLoader().reset();

        EXPECT_EQ(SyslogRecorder::count("The number of processor available is not configured."), c.warned ? 1u : 0u);
        EXPECT_EQ(SyslogRecorder::count(":init Initialisation of TextureLoader with " + std::to_string(c.workers) +
                                        " decompression threads."),
                  1u);
        // With 3 workers this expects "Creating 1/3", "2/3" and "3/3", each exactly once.
        for (unsigned i = 1; i <= c.workers; ++i)
            EXPECT_EQ(SyslogRecorder::count("Creating " + std::to_string(i) + "/" + std::to_string(c.workers) +
                                            " decompression threads."),
                      1u);
        EXPECT_EQ(SyslogRecorder::count("Start texture loader decompression worker thread"), c.workers);
        EXPECT_EQ(SyslogRecorder::count("Stop image decompression worker thread."), c.workers);
    }
}

TEST_F(TextureLoaderTest, LoadBeforeInitGivesNothing)
{
    boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();

    EXPECT_FALSE(loader->load(solid(2, 2, 0)));
    loader.reset();

    EXPECT_EQ(SyslogRecorder::count(":load Texture loader is not initialized, must call init() before use."), 1u);
    // No worker thread is started or stopped when init() was never called.
    EXPECT_EQ(SyslogRecorder::count("decompression worker thread"), 0u);
}

// --- upload

TEST_F(TextureLoaderTest, ALoadedImageIsUploadedOnTheNextFrameWithItsSettingsFirst)
{
    boost::shared_ptr<TextureLoader> loader = makeLoader();

    // 300 x 200 becomes a 512 x 256 texture: each side is raised to the next power of two.
    const boost::shared_ptr<Texture> texture = loader->load(solid(300, 200, 77));
    ASSERT_TRUE(texture);
    EXPECT_FALSE(texture->isLoaded());
    // Set after load() but before any frame has run, so it must still come before glTexImage2D.
    texture->parameters().set(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    ASSERT_TRUE(uploadAll(*loader, {texture}));

    EXPECT_THAT(GLESRecorder::names(), ElementsAre("glGenTextures", "glBindTexture", "glTexParameteri", "glTexImage2D"));
    const GLESCall image = GLESRecorder::callsNamed("glTexImage2D")[0];
    EXPECT_THAT(image.args, ElementsAre(GL_TEXTURE_2D, 0, GL_RGBA, 512, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE));
    ASSERT_EQ(image.bytes.size(), 512u * 256 * 4);
    // The last sample carries the image's colour, so the pixels are scaled to fill 512 x 256
    // rather than padded with zeros.
    EXPECT_THAT(std::vector<unsigned char>(image.bytes.end() - 4, image.bytes.end()), ElementsAre(77, 10, 20, 255));
    EXPECT_EQ(texture->width(), 512u);
    EXPECT_EQ(texture->height(), 256u);
    EXPECT_EQ(SyslogRecorder::count("Error:"), 0u);
}

TEST_F(TextureLoaderTest, SettingsGivenWithTheImageArePartOfTheFirstUpload)
{
    boost::shared_ptr<TextureLoader> loader = makeLoader();
    oxengine::renderer::TextureParameters parameters;
    parameters.set(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    parameters.set(GL_GENERATE_MIPMAP, 1);

    // Nothing is set on the texture after the load: the upload may come first.
    const boost::shared_ptr<Texture> texture = loader->load(solid(64, 64, 5), parameters);
    ASSERT_TRUE(texture);
    ASSERT_TRUE(uploadAll(*loader, {texture}));

    // One glTexParameteri per parameter, issued in the order they were set.
    EXPECT_THAT(GLESRecorder::names(), ElementsAre("glGenTextures", "glBindTexture", "glTexParameteri",
                                                   "glTexParameteri", "glTexImage2D"));
    std::vector<std::vector<double>> settings;
    for (const GLESCall& call : GLESRecorder::callsNamed("glTexParameteri"))
        settings.push_back(call.args);
    EXPECT_THAT(settings, ElementsAre(std::vector<double>{GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR},
                                      std::vector<double>{GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1}));
}

TEST_F(TextureLoaderTest, EveryImageOfABurstReachesItsOwnTexture)
{
    // Three workers may finish in any order, so uploads are matched by width, not by position.
    configureProcessors(std::string("3"));
    boost::shared_ptr<TextureLoader> loader = makeLoader();
    std::vector<boost::shared_ptr<Texture>> textures;
    // Widths 1, 2, 4, ... tell the uploads apart; the red sample tells whose
    // pixels they carry.
    for (unsigned i = 0; i < 10; ++i)
        textures.push_back(loader->load(solid(size_t(1) << i, 3, static_cast<unsigned char>(20 * i))));

    ASSERT_TRUE(uploadAll(*loader, textures));

    const std::vector<GLESCall> uploads = GLESRecorder::callsNamed("glTexImage2D");
    ASSERT_EQ(uploads.size(), 10u);
    std::map<unsigned, unsigned> redByWidth;
    for (const GLESCall& upload : uploads) {
        // Argument 4 of glTexImage2D is the height and argument 3 the width; the widths run from 1
        // to 512.
        ASSERT_EQ(upload.args.at(4), 4); // 3 rows stretched to 4
        redByWidth[static_cast<unsigned>(upload.args.at(3))] = upload.bytes.at(0);
    }
    for (unsigned i = 0; i < 10; ++i) {
        // Reds run 0, 20, ..., 180 and all fit an unsigned char.
        EXPECT_EQ(redByWidth[1u << i], 20 * i) << "width " << (1u << i);
        EXPECT_EQ(textures[i]->width(), 1u << i);
    }
}

// --- binding

TEST_F(TextureLoaderTest, BindingTheBoundTextureAgainMakesNoGLCall)
{
    boost::shared_ptr<TextureLoader> loader = makeLoader();
    const boost::shared_ptr<Texture> first = loader->load(solid(1, 1, 1));
    const boost::shared_ptr<Texture> second = loader->load(solid(1, 1, 2));
    ASSERT_TRUE(uploadAll(*loader, {first, second}));
    // Whichever was uploaded last is bound now; start from a known one.
    second->bind();
    GLESRecorder::clear();

    first->bind();
    first->bind();
    second->bind();
    second->bind();

    const std::vector<GLESCall> binds = GLESRecorder::callsNamed("glBindTexture");
    // Repeated binds of the texture already bound are absorbed: four bind() calls give two GL
    // calls.
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_THAT(binds[0].args, ElementsAre(GL_TEXTURE_2D, first->id()));
    EXPECT_THAT(binds[1].args, ElementsAre(GL_TEXTURE_2D, second->id()));
    EXPECT_TRUE(loader->isBind(second));
    EXPECT_FALSE(loader->isBind(first));
}

// --- deletion

TEST_F(TextureLoaderTest, NamesOfTexturesDroppedOnAnyThreadAreDeletedTogetherOnTheNextFrame)
{
    boost::shared_ptr<TextureLoader> loader = makeLoader();
    std::vector<boost::shared_ptr<Texture>> textures = {loader->load(solid(2, 2, 1)), loader->load(solid(2, 2, 2)),
                                                        loader->load(solid(2, 2, 3))};
    ASSERT_TRUE(uploadAll(*loader, textures));
    // The last one uploaded stays bound, and the loader keeps it alive.
    std::vector<GLuint> expected;
    for (const boost::shared_ptr<Texture>& texture : textures) {
        // The bound texture is kept alive by the loader, so its name is not deleted when the
        // test's handles go.
        if (!loader->isBind(texture))
            expected.push_back(texture->id());
    }
    ASSERT_EQ(expected.size(), 2u);
    GLESRecorder::clear();

    // Dropping the last handles on another thread makes no GL call there; the names wait for the
    // drawing thread.
    std::thread pageWorker([&textures] { textures.clear(); });
    pageWorker.join();
    EXPECT_TRUE(GLESRecorder::calls().empty());

    loader->onTextureLoad();

    const std::vector<GLESCall> deletions = GLESRecorder::callsNamed("glDeleteTextures");
    ASSERT_EQ(deletions.size(), 1u);
    // The first argument is the count of names, here 2, followed by the two names in either order.
    EXPECT_THAT(deletions[0].args, ::testing::UnorderedElementsAre(2, expected[0], expected[1]));
    GLESRecorder::clear();
    // A second frame finds nothing more to delete.
    loader->onTextureLoad();
    EXPECT_TRUE(GLESRecorder::calls().empty());
}

// --- shutdown

TEST_F(TextureLoaderTest, DestroyingTheLoaderWhileWorkersAreBusyStopsAndJoinsThem)
{
    boost::shared_ptr<TextureLoader> loader = makeLoader();
    std::vector<boost::shared_ptr<Texture>> textures;
    // Twenty 300 x 300 images keep the two workers busy while the loader is destroyed.
    for (int i = 0; i < 20; ++i)
        textures.push_back(loader->load(solid(300, 300, static_cast<unsigned char>(i))));

    loader.reset();

    // Both workers are stopped and joined by the loader's destruction, with work still queued.
    EXPECT_EQ(SyslogRecorder::count("Stop image decompression worker thread."), 2u);
    for (const boost::shared_ptr<Texture>& texture : textures)
        EXPECT_FALSE(texture->isLoaded());
    // No frame ran, so nothing reached GL and no texture is loaded.
    EXPECT_TRUE(GLESRecorder::calls().empty());
}

TEST_F(TextureLoaderTest, ATextureOutlivingItsLoaderNeitherBindsNorDeletesItsName)
{
    boost::shared_ptr<TextureLoader> loader = makeLoader();
    boost::shared_ptr<Texture> texture = loader->load(solid(4, 4, 9));
    ASSERT_TRUE(uploadAll(*loader, {texture}));
    SyslogRecorder::clear();
    GLESRecorder::clear();

    // A worker may still hold the loader for a moment after its hand-over.
    const boost::weak_ptr<TextureLoader> gone = loader;
    loader.reset();
    // Waits until no thread holds the loader any longer, so the texture really finds it gone.
    ASSERT_TRUE(eventually([&gone] { return gone.expired(); }));
    texture->bind();
    texture.reset();

    EXPECT_TRUE(GLESRecorder::calls().empty());
    // Only the texture's destructor logs the missing loader; bind() stays silent and both make no
    // GL call.
    EXPECT_EQ(SyslogRecorder::count(":~Texture Unable to acquire texture loader delegate shared pointer."), 1u);
}

// --- the upload queue, fed through the workers' callback

// Finished pixels as a worker hands them over: width x height RGBA samples
// whose first is red, for a new texture of the loader that a page shows.
boost::shared_ptr<BlobLoadingTask> finishedPixels(const boost::shared_ptr<TextureLoader>& loader, unsigned char red,
                                                  uint32_t width = 2, uint32_t height = 2,
                                                  const boost::shared_ptr<MemoryPass>& pass = boost::shared_ptr<MemoryPass>())
{
    // Samples are zero except the first, which carries the red that uploadedReds() reports.
    std::vector<unsigned char> samples(static_cast<size_t>(width) * height * 4, 0);
    samples[0] = red;
    const boost::shared_ptr<Texture> texture = boost::make_shared<Texture>(loader);
    // Held here so the loader counts the texture as shown and uploads it; a null pass puts the
    // pixels outside any memory account.
    shownTextures().push_back(texture);
    return boost::make_shared<BlobLoadingTask>(texture, Magick::Blob(samples.data(), samples.size()), width, height,
                                               pass);
}

std::vector<int> uploadedReds()
{
    std::vector<int> reds;
    for (const GLESCall& call : GLESRecorder::callsNamed("glTexImage2D"))
        reds.push_back(call.bytes.empty() ? -1 : call.bytes[0]);
    return reds;
}

// Acts on the first upload the recording GL sees, once, then lets later calls pass.
class DuringFirstUpload {
public:
    explicit DuringFirstUpload(std::function<void()> action)
    {
        // The observer sees every recorded GL call; exchange(true) returns the earlier flag, so
        // only the first glTexImage2D runs the action, on the thread doing that upload.
        GLESRecorder::setObserver([this, action](const GLESCall& call) {
            if (call.name == "glTexImage2D" && !m_acted.exchange(true))
                action();
        });
    }
    // The object must outlive the frame it watches; its destructor removes the observer.
    ~DuringFirstUpload() { GLESRecorder::setObserver(nullptr); }

private:
    std::atomic<bool> m_acted{false};
};

TEST_F(TextureLoaderTest, OneFrameUploadsEveryPendingResultInTheOrderTheyCame)
{
    // No workers: the results come only through the callback.
    const boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
    const std::vector<boost::shared_ptr<BlobLoadingTask>> results = {finishedPixels(loader, 11), finishedPixels(loader, 12),
                                                                     finishedPixels(loader, 13)};
    for (const boost::shared_ptr<BlobLoadingTask>& result : results)
        loader->onImageDecompressed(result);

    // A single frame empties the queue when uploads are quick.
    loader->onTextureLoad();

    EXPECT_THAT(uploadedReds(), ElementsAre(11, 12, 13));
    for (const boost::shared_ptr<BlobLoadingTask>& result : results)
        EXPECT_TRUE(result->texture->isLoaded());
}

TEST_F(TextureLoaderTest, SlowUploadsAreSpreadOverFramesAtLeastOneAFrameInTheOrderTheyCame)
{
    const boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
    std::vector<boost::shared_ptr<BlobLoadingTask>> results;
    for (int red = 41; red <= 45; ++red) {
        results.push_back(finishedPixels(loader, red));
        loader->onImageDecompressed(results.back());
    }
    // Each upload takes longer than a frame may spend on uploads.
    GLESRecorder::setObserver([](const GLESCall& call) {
        // 60 ms per upload is more than a frame may spend on uploads.
        if (call.name == "glTexImage2D")
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
    });

    loader->onTextureLoad();
    // The first frame still uploads one result, so a slow queue always advances.
    EXPECT_THAT(uploadedReds(), ElementsAre(41));
    EXPECT_FALSE(results[1]->texture->isLoaded());
    // Four more frames upload the remaining four, one each.
    for (int frame = 0; frame < 4; ++frame)
        loader->onTextureLoad();
    GLESRecorder::setObserver(nullptr);

    EXPECT_THAT(uploadedReds(), ElementsAre(41, 42, 43, 44, 45));
    for (const boost::shared_ptr<BlobLoadingTask>& result : results)
        EXPECT_TRUE(result->texture->isLoaded());
}

// The entry's texture is all that is left of a page turned away from: its
// pixels go without an upload, and their room with them; an uploaded texture
// keeps its room for as long as it lives.
TEST_F(TextureLoaderTest, PixelsOfATextureNobodyShowsAreDroppedAndAnUploadedTextureKeepsItsRoom)
{
    // The gate accounts 1 MiB; the two results are admitted 1000 and 3000 bytes.
    ImageMemoryGate gate(1 << 20);
    const boost::posix_time::ptime patience =
        boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(60);
    const boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
    loader->onImageDecompressed(finishedPixels(loader, 61, 2, 2, gate.admit(1000, patience)));
    loader->onImageDecompressed(finishedPixels(loader, 62, 2, 2, gate.admit(3000, patience)));
    const boost::weak_ptr<Texture> shown = shownTextures()[0];
    const boost::weak_ptr<Texture> turnedAway = shownTextures()[1];
    // Drops the only handle besides the queue's on the second texture.
    shownTextures().pop_back();

    loader->onTextureLoad();

    EXPECT_THAT(uploadedReds(), ElementsAre(61));
    // The frame dropped the second entry's pixels without uploading them, which released its
    // texture and its 3000 bytes.
    EXPECT_TRUE(turnedAway.expired());
    {
        const boost::shared_ptr<Texture> uploaded = shown.lock();
        ASSERT_TRUE(uploaded);
        EXPECT_TRUE(uploaded->isLoaded());
    }
    // The uploaded texture keeps its 1000 bytes while it lives.
    EXPECT_EQ(gate.heldBytes(), 1000u);
    shownTextures().clear();
    // The loader holds the bound texture; both that hold and the page's must go before the room
    // returns.
    loader->releaseBoundTexture();
    EXPECT_EQ(gate.heldBytes(), 0u);
}

// The image's room follows it through the workers and the upload into the
// texture: dropped on the way, the images queued at busy workers and the
// textures themselves would be held outside the account.
TEST_F(TextureLoaderTest, AnImagesRoomIsKeptByItsTextureAtTheTexturesSizeUntilTheTextureGoes)
{
    ImageMemoryGate gate(1ull << 30);
    const boost::shared_ptr<TextureLoader> loader = makeLoader();
    boost::shared_ptr<Texture> texture = loader->load(
        solid(300, 200, 9), TextureParameters(),
        gate.admit(ImageMemoryGate::bytesToDecode(300, 200),
                   boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(60)));
    ASSERT_TRUE(texture);

    ASSERT_TRUE(uploadAll(*loader, {texture}));

    // After the upload the room is re-sized to what the texture takes.
    EXPECT_EQ(gate.heldBytes(), ImageMemoryGate::bytesOfTexture(300, 200, false));
    texture.reset();
    loader->releaseBoundTexture();
    // The worker's thread lets go of its own handle on the result just after
    // the hand-over.
    EXPECT_TRUE(eventually([&gate] { return gate.heldBytes() == 0; }));
}

// The drawing thread asks after each frame whether to draw the next one at
// once: what a frame left in the queue is pending, what it emptied is not.
TEST_F(TextureLoaderTest, TellsWhetherResultsStillWaitForUploadAfterEachFrame)
{
    const boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
    // A loader that has received nothing reports no pending uploads.
    EXPECT_FALSE(loader->hasPendingUploads()) << "nothing has come yet";
    for (int red = 61; red <= 63; ++red)
        loader->onImageDecompressed(finishedPixels(loader, red));
    EXPECT_TRUE(loader->hasPendingUploads()) << "three results came";
    // Each upload takes longer than a frame may spend on uploads.
    GLESRecorder::setObserver([](const GLESCall& call) {
        if (call.name == "glTexImage2D")
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
    });

    std::vector<bool> pendingAfterFrame;
    for (int frame = 0; frame < 4; ++frame) {
        loader->onTextureLoad();
        pendingAfterFrame.push_back(loader->hasPendingUploads());
    }
    GLESRecorder::setObserver(nullptr);

    EXPECT_THAT(uploadedReds(), ElementsAre(61, 62, 63));
    // Frames one and two leave results behind; frame three uploads the last of them, and frame
    // four finds none.
    EXPECT_THAT(pendingAfterFrame, ElementsAre(true, true, false, false));
}

TEST_F(TextureLoaderTest, ResultsThatArriveWhileAFrameUploadsAreUploadedInThatFrame)
{
    const boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
    const boost::shared_ptr<BlobLoadingTask> first = finishedPixels(loader, 21);
    const boost::shared_ptr<BlobLoadingTask> late = finishedPixels(loader, 22);
    loader->onImageDecompressed(first);
    // A worker finishes its image while the drawing thread uploads the first.
    const DuringFirstUpload arrival([&loader, &late] {
        // The worker thread is joined inside the upload, so the late result is queued before the
        // first upload returns.
        std::thread worker([&loader, &late] { loader->onImageDecompressed(late); });
        worker.join();
    });

    loader->onTextureLoad();

    // A frame keeps taking entries that arrived while it was uploading.
    EXPECT_THAT(uploadedReds(), ElementsAre(21, 22));
    EXPECT_TRUE(late->texture->isLoaded());
}

struct BadEntry {
    // Names the instantiation, so the tests read as Null, ShortBlob and NoTexture.
    const char* name;
    std::function<boost::shared_ptr<BlobLoadingTask>(const boost::shared_ptr<TextureLoader>&)> make;
    // The message expected after ":onTextureLoad " in the log.
    const char* record;
};

// Lets gtest print the parameter by name instead of as raw bytes.
void PrintTo(const BadEntry& entry, std::ostream* out)
{
    *out << entry.name;
}

class TextureLoaderBadEntryTest : public TextureLoaderTest, public ::testing::WithParamInterface<BadEntry> {};

// An entry that cannot be uploaded is logged once and leaves the queue; the
// entries behind it are not held up for good.
TEST_P(TextureLoaderBadEntryTest, IsLoggedOnceAndLeavesTheQueueForTheEntriesBehindIt)
{
    const boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
    // The bad entry goes in first, so the good one only gets through if the bad one leaves the
    // queue.
    loader->onImageDecompressed(GetParam().make(loader));
    const boost::shared_ptr<BlobLoadingTask> good = finishedPixels(loader, 31);
    loader->onImageDecompressed(good);

    // Three frames: if the bad entry stayed at the head, the good one would never upload.
    for (int frame = 0; frame < 3; ++frame)
        loader->onTextureLoad();

    EXPECT_THAT(uploadedReds(), ElementsAre(31));
    EXPECT_TRUE(good->texture->isLoaded());
    EXPECT_EQ(SyslogRecorder::count(std::string("Error:")), 1u);
    EXPECT_EQ(SyslogRecorder::count(std::string(":onTextureLoad ") + GetParam().record), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TextureLoaderBadEntryTest,
    ::testing::Values(
        BadEntry{"Null", [](const boost::shared_ptr<TextureLoader>&) { return boost::shared_ptr<BlobLoadingTask>(); },
                 "Selected blob to load is invalid"},
        BadEntry{"ShortBlob",
                 [](const boost::shared_ptr<TextureLoader>& loader) {
                     const boost::shared_ptr<BlobLoadingTask> entry = finishedPixels(loader, 41);
                     // A 2 x 4 texture needs 2 * 4 * 4 = 32 bytes, but the blob holds 2 * 2 * 4 =
                     // 16.
                     entry->height = 4; // 2 x 2 samples for a 2 x 4 texture
                     return entry;
                 },
                 "Texture blob has invalid size."},
        BadEntry{"NoTexture",
                 [](const boost::shared_ptr<TextureLoader>& loader) {
                     const boost::shared_ptr<BlobLoadingTask> entry = finishedPixels(loader, 42);
                     // The texture stays in shownTextures; only the entry loses its handle.
                     entry->texture.reset();
                     return entry;
                 },
                 "Texture is empty."}),
    [](const ::testing::TestParamInfo<BadEntry>& info) { return info.param.name; });

TEST_F(TextureLoaderTest, AnUploadedEntryThatLeftTheQueueMeanwhileIsACriticalErrorAndTheQueueGoesOn)
{
    const boost::shared_ptr<TextureLoader> loader = boost::make_shared<TextureLoader>();
    const boost::shared_ptr<BlobLoadingTask> first = finishedPixels(loader, 51);
    const boost::shared_ptr<BlobLoadingTask> second = finishedPixels(loader, 52);
    loader->onImageDecompressed(first);
    loader->onImageDecompressed(second);
    // A nested frame, run from inside the first upload, takes the whole queue.
    const DuringFirstUpload nested([&loader] { loader->onTextureLoad(); });

    loader->onTextureLoad();

    // The outer frame then misses the entry it had just uploaded, logs this once, and goes on.
    EXPECT_EQ(SyslogRecorder::count(":onTextureLoad CRITICAL ERROR: Current loaded texture disappeared from blob queue."),
              1u);
    // The nested frame uploaded the second entry.
    EXPECT_TRUE(second->texture->isLoaded());
    GLESRecorder::clear();
    loader->onTextureLoad();
    // A later frame finds the queue empty, so the missing entry left nothing behind.
    EXPECT_THAT(uploadedReds(), ::testing::IsEmpty()) << "the queue was left with an entry";
}

} // namespace
