/*
 * Exercises FlatTile, a node that draws a textured unit square scaled to its size. The tests cover
 * readiness that follows the texture's loaded flag, one-time creation of vertex and index buffers
 * shared for the whole process, the exact GL calls of a frame, texture binds only on change,
 * resizing, the texture parameters set at construction, and cloning. The fixture puts a
 * window-sized layer under the scene root, and all tiles use one BindingDelegate, so the bind
 * count adds up across tiles. drawLayer clears the GL capture before rendering, so each frame's
 * calls are seen alone, and it marks the process flag so that the first-draw test can skip when it
 * is not first.
 */
#include "oxengine/renderer/FlatTile.h"

#include "oxengine/renderer/Texture.h"
#include "oxengine/renderer/TextureParameters.h"
#include "oxengine/renderer/interface/TextureDelegate.h"

#include "SceneTestSupport.h"
#include "SyslogRecorder.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using oxengine::renderer::CompositeNode;
using oxengine::renderer::FlatTile;
using oxengine::renderer::Node;
using oxengine::renderer::Texture;
using oxengine::renderer::TextureParameters;
using oxplatform::GLESCall;
using oxplatform::GLESRecorder;
using ::testing::ElementsAre;

namespace {

// Stands in for the texture loader: remembers which texture is bound.
class BindingDelegate final : public oxengine::renderer::interface::TextureDelegate {
public:
    void bind(const boost::shared_ptr<Texture>& texture) override
    {
        // It is held weakly, so the delegate never keeps a texture alive.
        bound = texture;
        // It counts every bind, which lets the tests see whether a draw rebound its texture.
        ++binds;
    }
    // Once the last bound texture is gone, lock() yields null and no live texture compares as
    // bound.
    bool isBind(const boost::shared_ptr<Texture>& texture) override { return bound.lock() == texture; }
    void releaseTexture(Texture&) override {}

    boost::weak_ptr<Texture> bound;
    int binds = 0;
};

// The shared buffers live for the process: only the first draw of a process
// can show their creation.
bool gTileDrawnInThisProcess = false;

Eigen::Matrix4f matrixOf(const GLESCall& call) { return Eigen::Map<const Eigen::Matrix4f>(call.floats.data()); }

// Scales x and y and leaves z and w at 1, which is the form of a tile's scale matrix, since z
// never enters it.
Eigen::Matrix4f diagonal(float x, float y) { return Eigen::Vector4f(x, y, 1, 1).asDiagonal(); }

// The scale of the last tile drawn: the last matrix its frame multiplies in.
::testing::AssertionResult lastScaleIs(const Eigen::Matrix4f& expected)
{
    // Within a tile's frame the translation is multiplied in first and the scale last, so the
    // final glMultMatrixf of a frame is the last tile's scale.
    const std::vector<GLESCall> matrices = GLESRecorder::callsNamed("glMultMatrixf");
    if (matrices.empty())
        return ::testing::AssertionFailure() << "no matrix was multiplied in";
    const Eigen::Matrix4f scale = matrixOf(matrices.back());
    if (scale != expected)
        return ::testing::AssertionFailure() << "\n" << scale << "\nis not\n" << expected;
    return ::testing::AssertionSuccess();
}

class FlatTileTest : public ::testing::Test {
protected:
    FlatTileTest()
        : scene(320, 480)
        , delegate(boost::make_shared<BindingDelegate>())
        , layer(boost::make_shared<CompositeNode>(scene.renderer.get(), Eigen::Vector3f(320, 480, 0)))
    {
        scene.root->addNode(layer);
        oxtest::SyslogRecorder::clear();
    }

    boost::shared_ptr<Texture> texture(bool loaded)
    {
        // Every texture shares the fixture's delegate, so binds of different tiles are counted
        // together.
        boost::shared_ptr<Texture> result = boost::make_shared<Texture>(delegate);
        result->setLoaded(loaded);
        return result;
    }

    boost::shared_ptr<FlatTile> tile(const Eigen::Vector2f& size, bool loaded = true)
    {
        return boost::make_shared<FlatTile>(scene.renderer.get(), size, texture(loaded));
    }

    // Draws the layer, as the scene would, with only this frame's calls recorded.
    std::vector<GLESCall> drawLayer()
    {
        GLESRecorder::clear();
        layer->render();
        // It is set even when this draw created no buffers, because after any drawn frame the
        // first-draw test can no longer see creation.
        gTileDrawnInThisProcess = true;
        return GLESRecorder::calls();
    }

    static std::vector<std::string> namesOf(const std::vector<GLESCall>& calls)
    {
        std::vector<std::string> names;
        for (const GLESCall& call : calls)
            names.push_back(call.name);
        return names;
    }

    oxtest::Scene scene;
    boost::shared_ptr<BindingDelegate> delegate;
    boost::shared_ptr<CompositeNode> layer;
};

TEST_F(FlatTileTest, ATileWithoutLoadedTextureIsNotReadyAndDrawsNothing)
{
    boost::shared_ptr<FlatTile> waiting = tile(Eigen::Vector2f(256, 256), false);
    layer->addNode(waiting);

    EXPECT_FALSE(waiting->isReady());
    // An unready tile is skipped by the layer and leaves the GL capture empty.
    EXPECT_TRUE(drawLayer().empty());
    GLESRecorder::clear();
    waiting->render();
    // Rendering it directly also issues nothing and never asks the delegate to bind.
    EXPECT_TRUE(GLESRecorder::calls().empty());
    EXPECT_EQ(0, delegate->binds);
}

TEST_F(FlatTileTest, TheFirstDrawOfTheProcessCreatesTheSharedBuffers)
{
    // The buffers are created once per process and test order is not fixed, so only the first draw
    // of the process can check their creation.
    if (gTileDrawnInThisProcess)
        GTEST_SKIP() << "an earlier test of this process drew the first tile";
    layer->addNode(tile(Eigen::Vector2f(256, 128)));

    const std::vector<GLESCall> calls = drawLayer();

    ASSERT_EQ(2u, GLESRecorder::callsNamed("glGenBuffers").size());
    const std::vector<GLESCall> binds = GLESRecorder::callsNamed("glBindBuffer");
    ASSERT_EQ(2u, binds.size());
    // The array buffer is bound before the element buffer, one bind each.
    EXPECT_EQ(GL_ARRAY_BUFFER, binds[0].args[0]);
    EXPECT_EQ(GL_ELEMENT_ARRAY_BUFFER, binds[1].args[0]);
    const std::vector<GLESCall> data = GLESRecorder::callsNamed("glBufferData");
    ASSERT_EQ(2u, data.size());
    const int16_t square[24] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint16_t strip[4] = {0, 1, 2, 3};
    // 24 shorts are 48 bytes, which is 4 vertices at the 12-byte stride used by the pointer calls
    // below.
    ASSERT_EQ(48u, data[0].bytes.size());
    EXPECT_EQ(0, std::memcmp(square, data[0].bytes.data(), 48));
    // The vertex data is uploaded with GL_STATIC_DRAW as its last argument.
    EXPECT_EQ(GL_STATIC_DRAW, data[0].args.back());
    // Four unsigned short indices make 8 bytes.
    ASSERT_EQ(8u, data[1].bytes.size());
    EXPECT_EQ(0, std::memcmp(strip, data[1].bytes.data(), 8));
}

TEST_F(FlatTileTest, LaterDrawsOfAnyTileCreateAndBindNoBuffer)
{
    layer->addNode(tile(Eigen::Vector2f(256, 128)));
    drawLayer();
    layer->addNode(tile(Eigen::Vector2f(64, 64)));

    const std::vector<std::string> names = namesOf(drawLayer());

    for (const char* creation : {"glGenBuffers", "glBindBuffer", "glBufferData"})
        EXPECT_EQ(0, std::count(names.begin(), names.end(), creation)) << creation;
    // Each of the two tiles issues exactly one glDrawElements.
    EXPECT_EQ(2, std::count(names.begin(), names.end(), "glDrawElements"));
}

TEST_F(FlatTileTest, DrawsTheUnitSquareScaledToItsSizeAtItsPosition)
{
    boost::shared_ptr<FlatTile> drawn = tile(Eigen::Vector2f(256, 128));
    drawn->setPosition(Eigen::Vector3f(30, 40, 0));
    layer->addNode(drawn);
    // This first draw may create the buffers; the exact sequence is checked on the second draw.
    drawLayer(); // the shared buffers exist from here on

    const std::vector<GLESCall> calls = drawLayer();

    // Texture names are generated once; the strip is drawn from the bound buffers.
    ASSERT_THAT(namesOf(calls), ElementsAre("glPushMatrix", "glMultMatrixf", "glVertexPointer", "glTexCoordPointer",
                                            "glMultMatrixf", "glDrawElements", "glPopMatrix"));
    EXPECT_EQ(Eigen::Matrix4f(Eigen::Affine3f(Eigen::Translation3f(30, 40, 0)).matrix()), matrixOf(calls[1]));
    // Positions are 3 shorts per vertex, 12 bytes apart, starting at offset 0 of the bound array
    // buffer.
    EXPECT_EQ((std::vector<double>{3, GL_SHORT, 12, 0}), calls[2].args);
    // Texture coordinates are 2 shorts starting at offset 8 of each 12-byte vertex.
    EXPECT_EQ((std::vector<double>{2, GL_SHORT, 12, 8}), calls[3].args);
    EXPECT_EQ(diagonal(256, 128), matrixOf(calls[4]));
    // Four indices are drawn as one triangle strip from offset 0 of the element buffer.
    EXPECT_EQ((std::vector<double>{GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0}), calls[5].args);

    // Together the square covers (30, 40) to (286, 168) of the layer's frame.
    const Eigen::Matrix4f model = matrixOf(calls[1]) * matrixOf(calls[4]);
    EXPECT_EQ(Eigen::Vector4f(30, 40, 0, 1), model * Eigen::Vector4f(0, 0, 0, 1));
    // (1, 1) is scaled to (256, 128) and moved by (30, 40), which gives (286, 168).
    EXPECT_EQ(Eigen::Vector4f(286, 168, 0, 1), model * Eigen::Vector4f(1, 1, 0, 1));
}

TEST_F(FlatTileTest, BindsItsTextureOnlyWhenAnotherIsBound)
{
    layer->addNode(tile(Eigen::Vector2f(10, 10)));
    layer->addNode(tile(Eigen::Vector2f(10, 10)));

    drawLayer();
    // The two tiles have separate textures, so each finds the other's texture bound and binds its
    // own: 2 binds per frame.
    EXPECT_EQ(2, delegate->binds);
    drawLayer();
    EXPECT_EQ(4, delegate->binds);

    boost::shared_ptr<FlatTile> alone = tile(Eigen::Vector2f(10, 10));
    layer->removeAllSubnodes();
    layer->addNode(alone);
    drawLayer();
    drawLayer();
    // The lone tile's texture is not the one last bound, so its first draw binds it (5); its
    // second draw finds it bound and adds none.
    EXPECT_EQ(5, delegate->binds);
}

TEST_F(FlatTileTest, TheScaleFollowsEverySetSize)
{
    boost::shared_ptr<FlatTile> resized = tile(Eigen::Vector2f(256, 128));
    layer->addNode(resized);
    resized->dispatchUpdate(0.0);

    resized->setSize(Eigen::Vector2f(10, 20));
    EXPECT_EQ(Eigen::Vector3f(10, 20, 0), resized->size());
    // A changed size raises needsUpdate.
    EXPECT_TRUE(resized->needsUpdate());
    drawLayer();
    EXPECT_TRUE(lastScaleIs(diagonal(10, 20)));

    // z never enters the scale.
    resized->setSize(Eigen::Vector3f(30, 40, 5));
    EXPECT_EQ(Eigen::Vector3f(30, 40, 5), resized->size());
    drawLayer();
    EXPECT_TRUE(lastScaleIs(diagonal(30, 40)));

    // An unchanged size sets no flag.
    resized->setNeedsUpdate(false);
    resized->setSize(Eigen::Vector3f(30, 40, 5));
    // Setting the size it already has leaves the flag as it was.
    EXPECT_FALSE(resized->needsUpdate());
    drawLayer();
    EXPECT_TRUE(lastScaleIs(diagonal(30, 40)));
}

TEST_F(FlatTileTest, SetsEdgeClampedTrilinearFilteringOnItsTexture)
{
    // These nearest and repeat settings are replaced by what the FlatTile constructor sets.
    TextureParameters previous;
    previous.set(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    previous.set(GL_TEXTURE_WRAP_S, GL_REPEAT);
    previous.set(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    boost::shared_ptr<Texture> used = boost::make_shared<Texture>(delegate, previous);

    FlatTile made(scene.renderer.get(), Eigen::Vector2f(8, 8), used);
    GLESRecorder::clear();
    // Applying the parameters issues one glTexParameteri per setting, in the order checked below.
    used->parameters().apply();

    std::vector<std::vector<double>> settings;
    for (const GLESCall& call : GLESRecorder::callsNamed("glTexParameteri"))
        settings.push_back(call.args);
    EXPECT_THAT(settings, ElementsAre(std::vector<double>{GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR},
                                      std::vector<double>{GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR},
                                      std::vector<double>{GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
                                      std::vector<double>{GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE},
                                      std::vector<double>{GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1}));
    EXPECT_EQ("FlatTile", made.name());
    // A 2D size gives a z of 0.
    EXPECT_EQ(Eigen::Vector3f(8, 8, 0), made.size());
}

TEST_F(FlatTileTest, ACloneSharesTheTextureAndBelongsToNoParent)
{
    boost::shared_ptr<Texture> shared = texture(true);
    boost::shared_ptr<FlatTile> source = boost::make_shared<FlatTile>(scene.renderer.get(), Eigen::Vector2f(256, 128), shared);
    source->setPosition(Eigen::Vector3f(5, 6, 0));
    layer->addNode(source);
    const long owners = shared.use_count();

    boost::shared_ptr<Node> copy = source->clone();

    // The clone holds one more reference to the same texture rather than a new texture.
    EXPECT_EQ(owners + 1, shared.use_count());
    EXPECT_EQ(Eigen::Vector3f(256, 128, 0), copy->size());
    EXPECT_EQ(Eigen::Vector3f(5, 6, 0), copy->position());
    EXPECT_EQ("FlatTile", copy->name());
    EXPECT_FALSE(copy->parent());
    EXPECT_TRUE(copy->isReady());
    // The copy has no relation to the source, neither as a child nor anywhere in its branch.
    EXPECT_FALSE(copy->isChild(source));
    EXPECT_FALSE(copy->isInBranch(source));

    copy.reset();
    // Dropping the copy gives back exactly its one reference, and the source stays ready.
    EXPECT_EQ(owners, shared.use_count());
    EXPECT_TRUE(source->isReady());
}

} // namespace
