#ifndef OXENGINE_RENDERER_TEXTUREPARAMETERS_H
#define OXENGINE_RENDERER_TEXTUREPARAMETERS_H

#include <GLES/gl.h>

#include <boost/thread/mutex.hpp>

#include <map>

namespace oxengine {
namespace renderer {

// The glTexParameteri settings a texture applies whenever its pixels are
// uploaded, issued in ascending order of the parameter name.
//
// A flat tile fills the set on a page view's worker thread right after the
// loader handed out the texture, while the drawing thread may already be
// uploading it; the set therefore guards its map with a lock of its own.
class TextureParameters {
public:
    TextureParameters();
    TextureParameters(const TextureParameters& other);
    TextureParameters& operator=(const TextureParameters& other);

    // Inserts the setting, or overwrites the value of a name already present.
    void set(GLenum name, GLint value);
    // Whether an upload with these settings makes mipmaps besides the image.
    bool generatesMipmaps() const;
    // Issues the settings to the texture bound to GL_TEXTURE_2D: one call per
    // name, none for an empty set. Drawing thread only.
    void apply() const;

private:
    typedef std::map<GLenum, GLint> Settings;

    Settings p_settings() const;

    mutable boost::timed_mutex m_mutex;
    Settings m_settings;
};

} // namespace renderer
} // namespace oxengine

#endif
