/*
 * Draws textured rectangles through the fixed-function pipeline. A tile applies its size as a
 * scale on the model-view matrix, then draws one unit-square triangle strip from vertex and index
 * buffers that the whole process shares. These buffers are made on the first render, on the
 * drawing thread. The constructor fixes the texture and sets its filtering.
 */
#include "oxengine/renderer/FlatTile.h"

#include "oxengine/renderer/Renderer.h"
#include "oxengine/renderer/Texture.h"

#include <GLES/gl.h>

#include <cstdint>

namespace oxengine {
namespace renderer {

namespace {

struct Vertex {
    // Three shorts of position plus one of padding put u and v at byte 8, the value of
    // kTexCoordOffset.
    int16_t x, y, z, padding;
    int16_t u, v;
};

// The unit square with y up. v runs opposite to y, so that the texture's first
// row, the image's top row, lies at the top of the tile.
const Vertex kSquare[4] = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 1}, {0, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 0}};
// The strip order 0,1,2,3 gives the triangles (0,1,2) and (2,1,3), which together cover the
// square.
const uint16_t kStrip[4] = {0, 1, 2, 3};

static_assert(sizeof(Vertex) == 12, "vertices are packed 16-bit fields");
static_assert(sizeof(kSquare) == 48 && sizeof(kStrip) == 8, "the shared buffers' sizes");

const GLsizei kStride = sizeof(Vertex);
const std::uintptr_t kTexCoordOffset = 8;

// Shared by every tile; created on the first draw and kept for the process.
// The buffers stay bound from their creation on, as nothing else binds one.
GLuint gVertexBuffer = 0;
GLuint gIndexBuffer = 0;

void createBufferIfNeeded(GLuint& name, GLenum target, GLsizeiptr size, const void* data)
{
    // glGenBuffers never returns 0 as a buffer name, so 0 marks a buffer not yet made.
    if (name != 0)
        return;
    glGenBuffers(1, &name);
    glBindBuffer(target, name);
    glBufferData(target, size, data, GL_STATIC_DRAW);
}

// Width 300 and height 200 send the unit corner (1,1) to (300,200). z keeps a scale of 1, since
// the square has no depth.
Eigen::Matrix4f scaleFor(float width, float height) { return Eigen::Vector4f(width, height, 1.f, 1.f).asDiagonal(); }

} // namespace

struct FlatTile_Impl {
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    Eigen::Matrix4f scale;
    boost::shared_ptr<Texture> texture;
};

const boost::shared_ptr<Texture>& FlatTile::texture() const
{
    return impl->texture;
}

FlatTile::FlatTile(Renderer* renderer, const Eigen::Vector2f& size, boost::shared_ptr<Texture> texture)
    : Node(renderer, Eigen::Vector3f(size.x(), size.y(), 0.f))
    , impl(new FlatTile_Impl{scaleFor(size.x(), size.y()), texture})
{
    setName("FlatTile");
    p_setFiltering(texture->parameters());
}

TextureParameters FlatTile::textureParameters()
{
    TextureParameters parameters;
    p_setFiltering(parameters);
    return parameters;
}

void FlatTile::p_setFiltering(TextureParameters& parameters)
{
    parameters.set(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    parameters.set(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Mipmaps generated at each upload give the trilinear minification filter the levels it
    // samples.
    parameters.set(GL_GENERATE_MIPMAP, 1);
    parameters.set(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    parameters.set(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

FlatTile::FlatTile(const FlatTile& other)
    : Node(other)
    , impl(new FlatTile_Impl(*other.impl))
{
}

FlatTile::~FlatTile() = default;

void FlatTile::update(double) {}

void FlatTile::render()
{
    if (!isReady())
        return;
    p_createSharedBuffersIfNeeded();
    // A null pointer here is a byte offset of 0 into the bound buffer, not client memory.
    glVertexPointer(3, GL_SHORT, kStride, nullptr);
    glTexCoordPointer(2, GL_SHORT, kStride, reinterpret_cast<const void*>(kTexCoordOffset));
    renderer()->gpu()->setMatrixMode(GL_MODELVIEW);
    // Multiplied after the parent's model matrix, so each vertex is scaled to the tile's size
    // first and then placed.
    glMultMatrixf(impl->scale.data());
    impl->texture->bind();
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
}

void FlatTile::setSize(const Eigen::Vector3f& size)
{
    Node::setSize(size);
    impl->scale = scaleFor(size.x(), size.y());
}

void FlatTile::setSize(const Eigen::Vector2f& size) { setSize(Eigen::Vector3f(size.x(), size.y(), 0.f)); }

boost::shared_ptr<Node> FlatTile::clone() { return boost::shared_ptr<Node>(new FlatTile(*this)); }

bool FlatTile::isInBranch(boost::shared_ptr<Node>) { return false; }

bool FlatTile::isChild(boost::shared_ptr<Node>) { return false; }

// A tile draws nothing until its texture has loaded; its parent skips it, and render returns
// early.
bool FlatTile::isReady() { return impl->texture->isLoaded(); }

void FlatTile::p_createSharedBuffersIfNeeded()
{
    createBufferIfNeeded(gVertexBuffer, GL_ARRAY_BUFFER, sizeof(kSquare), kSquare);
    createBufferIfNeeded(gIndexBuffer, GL_ELEMENT_ARRAY_BUFFER, sizeof(kStrip), kStrip);
}

} // namespace renderer
} // namespace oxengine
