#ifndef OXENGINE_RENDERER_FLATTILE_H
#define OXENGINE_RENDERER_FLATTILE_H

#include "oxengine/renderer/Node.h"
#include "oxengine/renderer/TextureParameters.h"

#include <boost/shared_ptr.hpp>

#include <Eigen/Core>

#include <memory>

namespace oxengine {
namespace renderer {

class Texture;
struct FlatTile_Impl;

// The scene's drawing leaf: a flat rectangle with one texture stretched over
// it. Every tile draws the same unit square from one vertex and one index
// buffer shared by the process, scaled to the tile's size by a matrix; a tile
// is skipped until its texture is loaded. Drawing happens on the drawing
// thread only; a tile may be built on a worker thread.
class FlatTile : public Node {
public:
    // Sets the texture's filtering to edge-clamped, mipmapped and trilinear,
    // applied when its pixels are uploaded. The texture must not be empty.
    FlatTile(Renderer* renderer, const Eigen::Vector2f& size, boost::shared_ptr<Texture> texture);
    // Shares the texture, so that it is uploaded once for both tiles.
    FlatTile(const FlatTile& other);
    ~FlatTile() override;

    // The filtering every tile gives its texture. Handed to the texture loader
    // with the image, it is in place before the first upload, which may come
    // from the drawing thread before the tile that will show it is made.
    static TextureParameters textureParameters();
    // Shared with every copy of the tile.
    const boost::shared_ptr<Texture>& texture() const;

    void update(double elapsed) override;
    // Called by the parent after it pushed the model-view matrix and applied
    // the tile's model matrix; the parent's pop removes the tile's scale again.
    void render() override;
    // The scale follows the size even when the node finds it unchanged.
    void setSize(const Eigen::Vector3f& size) override;
    virtual void setSize(const Eigen::Vector2f& size);
    boost::shared_ptr<Node> clone() override;
    bool isInBranch(boost::shared_ptr<Node> node) override;
    bool isChild(boost::shared_ptr<Node> node) override;
    bool isReady() override;

private:
    static void p_setFiltering(TextureParameters& parameters);
    void p_createSharedBuffersIfNeeded();

    std::unique_ptr<FlatTile_Impl> impl;
};

} // namespace renderer
} // namespace oxengine

#endif
