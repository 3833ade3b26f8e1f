/*
 * Wraps one GL texture name that is created lazily, with binding and release handed to a weakly
 * held texture delegate. The name is generated the first time it is needed, whether by id, binding
 * or upload. An upload binds the texture, applies its parameters, sends RGBA bytes, and records
 * the size and the loaded state. The destructor gives a generated name back through the delegate;
 * if the delegate is gone, it only logs.
 */
#include "oxengine/renderer/Texture.h"

#include "oxengine/util/Log.h"

#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>

namespace oxengine {
namespace renderer {

Texture::Texture(const boost::weak_ptr<interface::TextureDelegate>& delegate)
    : m_flags(0)
    , m_width(0)
    , m_height(0)
    , m_name(0)
    , m_delegate(delegate)
{
}

// Like the first constructor, except that the parameters applied on each upload are given here
// rather than default-constructed.
Texture::Texture(const boost::weak_ptr<interface::TextureDelegate>& delegate, const TextureParameters& parameters)
    : m_flags(0)
    , m_width(0)
    , m_height(0)
    , m_name(0)
    , m_parameters(parameters)
    , m_delegate(delegate)
{
}

Texture::~Texture()
{
    // Without a generated name there is nothing for GL to delete.
    if (!isGenerated())
        return;
    try {
        boost::shared_ptr<interface::TextureDelegate> delegate = m_delegate.lock();
        if (!delegate) {
            OX_LOG_ERROR("Unable to acquire texture loader delegate shared pointer.");
            return;
        }
        // The delegate is handed the texture to release its name; this class never calls
        // glDeleteTextures itself.
        delegate->releaseTexture(*this);
    } catch (const boost::bad_weak_ptr& e) {
        OX_LOG_ERROR("Unable to acquire texture loader delegate weak pointer in %s: %s", "~Texture", e.what());
    }
}

void Texture::generateIfNeeded()
{
    if (isGenerated())
        return;
    glGenTextures(1, &m_name);
    if (m_name == 0) {
        // Left ungenerated, so that the next step that needs the name tries again.
        OX_LOG_ERROR("Unable to generate texture.");
        return;
    }
    setGenerated(true);
}

// Can still return 0 when GL fails to generate a name.
GLuint Texture::id()
{
    generateIfNeeded();
    return m_name;
}

bool Texture::isBind()
{
    try {
        boost::shared_ptr<interface::TextureDelegate> delegate = m_delegate.lock();
        if (!delegate) {
            OX_LOG_ERROR("Unable to acquire texture loader delegate weak pointer in %s", "isBind");
            return false;
        }
        // shared_from_this throws bad_weak_ptr when no shared pointer owns this texture; the catch
        // below turns that case into false.
        return delegate->isBind(shared_from_this());
    } catch (const boost::bad_weak_ptr& e) {
        OX_LOG_ERROR("Unable to acquire texture loader delegate weak pointer in %s: %s", "isBind", e.what());
        return false;
    }
}

void Texture::bindIfNeeded()
{
    generateIfNeeded();
    // An already bound texture makes no delegate call.
    if (isBind())
        return;
    try {
        boost::shared_ptr<interface::TextureDelegate> delegate = m_delegate.lock();
        if (!delegate) {
            OX_LOG_ERROR("Unable to acquire texture loader delegate shared pointer.");
            return;
        }
        delegate->bind(shared_from_this());
    } catch (const boost::bad_weak_ptr& e) {
        OX_LOG_ERROR("Unable to acquire texture loader delegate weak pointer in %s: %s", "bindIfNeeded", e.what());
    }
}

void Texture::upload(const void* pixels, uint32_t width, uint32_t height)
{
    generateIfNeeded();
    bindIfNeeded();
    // Settings first, so that a GL_GENERATE_MIPMAP among them acts on this upload.
    m_parameters.apply();
    // Level 0 with four bytes per pixel: a 256 by 128 upload reads 131072 bytes from pixels.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
    // The size and the loaded state are recorded without checking GL for an error.
    m_width = width;
    m_height = height;
    setLoaded(true);
}

} // namespace renderer
} // namespace oxengine
