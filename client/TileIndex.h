#ifndef CLIENT_TILEINDEX_H
#define CLIENT_TILEINDEX_H

#include "oxengine/renderer/Node.h"

#include <boost/shared_ptr.hpp>
#include <Eigen/Core>

#include <cstdint>
#include <unordered_map>
#include <vector>

// Finds, without looking at every tile, whether a tile of a layer contains a
// point: the tiles are filed under the cells of a grid that they overlap. A
// layer's tiles are cut to one grid, so each overlaps a few cells; a tile
// that would fill many cells is kept apart and looked at every time.
class TileIndex {
public:
    // Cells of cellWidth x cellHeight view units; sizes that are not positive
    // and finite leave every tile apart.
    TileIndex(float cellWidth, float cellHeight);

    void add(const boost::shared_ptr<oxengine::renderer::Node>& tile);
    // A tile that has the point strictly inside it, or none.
    boost::shared_ptr<oxengine::renderer::Node> find(const Eigen::Vector2f& point) const;

private:
    typedef std::vector<boost::shared_ptr<oxengine::renderer::Node> > Tiles;

    bool p_cellOf(float x, float y, int64_t& column, int64_t& row) const;
    static uint64_t p_key(int64_t column, int64_t row);
    static bool p_contains(const oxengine::renderer::Node& tile, const Eigen::Vector2f& point);

    float m_cellWidth;
    float m_cellHeight;
    bool m_gridUsable;
    std::unordered_map<uint64_t, Tiles> m_cells;
    Tiles m_apart;
};

#endif
