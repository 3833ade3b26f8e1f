/*
 * Files each tile under the grid cells it overlaps, so that a lookup checks only the tiles of the
 * point's cell plus those kept apart. add maps a tile's bottom-left and top-right corners to cells
 * and files the tile under every cell between them. find checks the apart tiles first, then the
 * one cell holding the point.
 */
#include "client/TileIndex.h"

#include <cmath>

namespace {

// A tile of the grid's own size overlaps at most four cells; a few more allow
// for tiles of other pages of a spread.
const int64_t kMostCellsPerTile = 16;
// Cells further out than this from the origin are not worth a key.
const double kFurthestCell = 1e9;

} // namespace

TileIndex::TileIndex(float cellWidth, float cellHeight)
    : m_cellWidth(cellWidth)
    , m_cellHeight(cellHeight)
    , m_gridUsable(std::isfinite(cellWidth) && std::isfinite(cellHeight) && cellWidth > 0.f && cellHeight > 0.f)
{
}

void TileIndex::add(const boost::shared_ptr<oxengine::renderer::Node>& tile)
{
    const Eigen::Vector3f& position = tile->position();
    const Eigen::Vector3f& size = tile->size();
    int64_t firstColumn = 0, firstRow = 0, lastColumn = 0, lastRow = 0;
    // A tile is filed only when both corners map to cells and it spans at most kMostCellsPerTile
    // cells; e.g. with cells of 256, a tile at (100, 100) of size 256 reaches cells 0 to 1 each
    // way, four cells.
    const bool filed = m_gridUsable && p_cellOf(position.x(), position.y(), firstColumn, firstRow)
        && p_cellOf(position.x() + size.x(), position.y() + size.y(), lastColumn, lastRow)
        && lastColumn >= firstColumn && lastRow >= firstRow
        && (lastColumn - firstColumn + 1) * (lastRow - firstRow + 1) <= kMostCellsPerTile;
    if (!filed) {
        m_apart.push_back(tile);
        return;
    }
    for (int64_t column = firstColumn; column <= lastColumn; ++column) {
        for (int64_t row = firstRow; row <= lastRow; ++row)
            m_cells[p_key(column, row)].push_back(tile);
    }
}

boost::shared_ptr<oxengine::renderer::Node> TileIndex::find(const Eigen::Vector2f& point) const
{
    for (const boost::shared_ptr<oxengine::renderer::Node>& tile : m_apart) {
        if (p_contains(*tile, point))
            return tile;
    }
    int64_t column = 0, row = 0;
    // A point whose cell is out of reach can only lie in an apart tile, and those were already
    // checked.
    if (!m_gridUsable || !p_cellOf(point.x(), point.y(), column, row))
        return boost::shared_ptr<oxengine::renderer::Node>();
    const std::unordered_map<uint64_t, Tiles>::const_iterator cell = m_cells.find(p_key(column, row));
    if (cell == m_cells.end())
        return boost::shared_ptr<oxengine::renderer::Node>();
    for (const boost::shared_ptr<oxengine::renderer::Node>& tile : cell->second) {
        if (p_contains(*tile, point))
            return tile;
    }
    return boost::shared_ptr<oxengine::renderer::Node>();
}

bool TileIndex::p_cellOf(float x, float y, int64_t& column, int64_t& row) const
{
    const double c = std::floor(static_cast<double>(x) / m_cellWidth);
    const double r = std::floor(static_cast<double>(y) / m_cellHeight);
    // Written as a negated comparison so that a NaN or infinite coordinate also fails.
    if (!(std::fabs(c) < kFurthestCell) || !(std::fabs(r) < kFurthestCell))
        return false;
    column = static_cast<int64_t>(c);
    row = static_cast<int64_t>(r);
    return true;
}

uint64_t TileIndex::p_key(int64_t column, int64_t row)
{
    // Each index is cut to its low 32 bits, so negative ones keep distinct keys; indices within
    // 1e9 fit in 32 bits, so no two cells share a key.
    return (static_cast<uint64_t>(static_cast<uint32_t>(column)) << 32) | static_cast<uint32_t>(row);
}

bool TileIndex::p_contains(const oxengine::renderer::Node& tile, const Eigen::Vector2f& point)
{
    const Eigen::Vector3f& position = tile.position();
    const Eigen::Vector3f& size = tile.size();
    // Strict bounds: a point exactly on a tile's edge is in no tile, so a point on the line
    // between two tiles finds none.
    return position.x() < point.x() && point.x() < position.x() + size.x() && position.y() < point.y()
        && point.y() < position.y() + size.y();
}
