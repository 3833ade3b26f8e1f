#ifndef OXENGINE_CORE_MEMORYPASS_H
#define OXENGINE_CORE_MEMORYPASS_H

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include <atomic>
#include <cstdint>

namespace oxengine {
namespace core {

// The room in memory that one image holds on its way from the document to a
// texture and for the texture's life. It goes with the image through every
// stage (decoded, converted, uploaded) and shrinks as the image needs less:
// a texture takes far fewer bytes than the decoded image it was made from.
// The last of it is given back when the pass goes.
//
// Shared: whoever keeps the image keeps the pass. Any thread may shrink it or
// let it go.
class MemoryPass : private boost::noncopyable {
public:
    typedef boost::function<void(uint64_t)> GiveBack;

    // giveBack takes the bytes given back, as they are given back.
    MemoryPass(uint64_t bytes, const GiveBack& giveBack);
    ~MemoryPass();

    uint64_t bytes() const { return m_bytes; }
    // Keeps no more than bytes; never grows, since growing would have to wait
    // for room.
    void shrinkTo(uint64_t bytes);

private:
    std::atomic<uint64_t> m_bytes;
    GiveBack m_giveBack;
};

} // namespace core
} // namespace oxengine

#endif
