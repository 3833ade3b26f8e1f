/*
 * Keeps a map of texture parameter settings behind a timed lock, so a worker thread can set values
 * while the drawing thread reads them. Every read goes through p_settings, which copies the map
 * under the lock and releases the lock before returning; callers then work on the copy. A lock
 * that times out is logged and the step is skipped: a write is lost, and a read sees an empty set.
 */
#include "oxengine/renderer/TextureParameters.h"

#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/thread/locks.hpp>

namespace oxengine {
namespace renderer {

namespace {
typedef boost::unique_lock<boost::timed_mutex> Lock;
}

TextureParameters::TextureParameters() {}

// The new object cannot yet be reached by another thread, so only the source is locked.
TextureParameters::TextureParameters(const TextureParameters& other)
    : m_settings(other.p_settings())
{
}

TextureParameters& TextureParameters::operator=(const TextureParameters& other)
{
    if (this == &other)
        return *this;
    // The copy is taken under the source's lock, and this object is locked only afterwards. The
    // two locks are never held together, so threads assigning a to b and b to a cannot wait on
    // each other.
    const Settings settings = other.p_settings();
    Lock lock(m_mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "operator=");
        return *this;
    }
    m_settings = settings;
    return *this;
}

void TextureParameters::set(GLenum name, GLint value)
{
    Lock lock(m_mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "set");
        return;
    }
    m_settings[name] = value;
}

bool TextureParameters::generatesMipmaps() const
{
    const Settings settings = p_settings();
    const Settings::const_iterator found = settings.find(GL_GENERATE_MIPMAP);
    // A missing entry, or one set to GL_FALSE, means no mipmaps; any other value, such as GL_TRUE,
    // means mipmaps.
    return found != settings.end() && found->second != GL_FALSE;
}

void TextureParameters::apply() const
{
    // GL calls are made outside the lock, on a copy: a writer on another
    // thread never waits for the driver.
    const Settings settings = p_settings();
    for (Settings::const_iterator it = settings.begin(); it != settings.end(); ++it)
        glTexParameteri(GL_TEXTURE_2D, it->first, it->second);
}

TextureParameters::Settings TextureParameters::p_settings() const
{
    Lock lock(m_mutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", "p_settings");
        return Settings();
    }
    return m_settings;
}

} // namespace renderer
} // namespace oxengine
