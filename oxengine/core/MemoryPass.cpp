/*
 * Holds one image's room in memory: a shrink atomically lowers the count and hands the difference
 * to the give-back callback, and destruction shrinks to zero.
 */
#include "oxengine/core/MemoryPass.h"

namespace oxengine {
namespace core {

MemoryPass::MemoryPass(uint64_t bytes, const GiveBack& giveBack)
    : m_bytes(bytes)
    , m_giveBack(giveBack)
{
}

MemoryPass::~MemoryPass()
{
    shrinkTo(0);
}

void MemoryPass::shrinkTo(uint64_t bytes)
{
    uint64_t held = m_bytes.load();
    while (bytes < held) {
        // On failure held is reloaded, so a shrink that races another retries against its result;
        // holding 100, shrinking to 40 gives back 60 exactly once.
        if (m_bytes.compare_exchange_weak(held, bytes)) {
            if (m_giveBack)
                m_giveBack(held - bytes);
            return;
        }
    }
}

} // namespace core
} // namespace oxengine
