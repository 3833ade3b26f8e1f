#ifndef OXENGINE_RENDERER_TEXTURE_H
#define OXENGINE_RENDERER_TEXTURE_H

#include "oxengine/core/MemoryPass.h"
#include "oxengine/renderer/TextureParameters.h"
#include "oxengine/renderer/interface/TextureDelegate.h"

#include <GLES/gl.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>

namespace oxengine {
namespace renderer {

// One OpenGL ES texture object. It never binds, queries or releases by itself:
// it asks its delegate, the loader that made it, which is the only caller of
// glBindTexture and so knows which texture is bound. Always owned through
// shared pointers, since binding hands the delegate a shared pointer to it.
//
// Everything that leads to a GL call runs on the drawing thread; the
// destructor may run on any thread and makes no GL call. The flags may be
// read on any thread: a page view's worker asks which tiles have arrived.
class Texture : public boost::enable_shared_from_this<Texture>, private boost::noncopyable {
public:
    explicit Texture(const boost::weak_ptr<interface::TextureDelegate>& delegate);
    Texture(const boost::weak_ptr<interface::TextureDelegate>& delegate, const TextureParameters& parameters);
    ~Texture();

    bool isGenerated() const { return (m_flags & kGenerated) != 0; }
    bool isLoaded() const { return (m_flags & kLoaded) != 0; }
    // Its image could not be turned into pixels: it will never be loaded.
    bool hasFailed() const { return (m_flags & kFailed) != 0; }
    // A flag once set stays set: false changes nothing.
    void setGenerated(bool generated) { p_setFlag(kGenerated, generated); }
    void setLoaded(bool loaded) { p_setFlag(kLoaded, loaded); }
    void setFailed(bool failed) { p_setFlag(kFailed, failed); }

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    // The pixels the texture holds once uploaded, known from the moment its
    // image was handed to the loader: what its owner is charged for it.
    uint64_t plannedPixelCount() const { return m_plannedPixelCount; }
    void setPlannedSize(uint32_t width, uint32_t height)
    {
        m_plannedPixelCount = static_cast<uint64_t>(width) * height;
    }

    TextureParameters& parameters() { return m_parameters; }

    // The room its pixels hold in the process's account of image memory,
    // kept as long as the texture: given back when it goes.
    void keepMemoryPass(const boost::shared_ptr<core::MemoryPass>& pass) { m_memoryPass = pass; }

    void generateIfNeeded();
    // The GL name, generated first if needed; 0 when generation failed.
    GLuint id();
    bool isBind();
    void bindIfNeeded();
    void bind() { bindIfNeeded(); }
    // Fills the texture with width × height RGBA pixels of 8 bits per sample,
    // top row first.
    void upload(const void* pixels, uint32_t width, uint32_t height);

private:
    static const uint8_t kGenerated = 1 << 0;
    static const uint8_t kLoaded = 1 << 1;
    static const uint8_t kFailed = 1 << 2;

    void p_setFlag(uint8_t flag, bool set)
    {
        if (set)
            m_flags.fetch_or(flag);
    }

    // Set on the drawing thread; page views read them on their workers to
    // learn whether a tile is drawn yet.
    std::atomic<uint8_t> m_flags;
    uint32_t m_width;
    uint32_t m_height;
    uint64_t m_plannedPixelCount = 0;
    GLuint m_name;
    TextureParameters m_parameters;
    boost::weak_ptr<interface::TextureDelegate> m_delegate;
    boost::shared_ptr<core::MemoryPass> m_memoryPass;
};

} // namespace renderer
} // namespace oxengine

#endif
