// The OpenGL ES 1.1 entry points the engine uses, defined with the signatures of
// GLES/gl.h so that a test program linking them needs no other GL library.
#include "platform/gles-recorder/GLESRecorder.h"

#include <GLES/gl.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

using oxplatform::GLESCall;
using oxplatform::GLESRecorder;

namespace {

// The scalars are copied into args in the order given, so each entry point lists them in the order
// of its C signature.
GLESCall makeCall(const char* name, std::initializer_list<double> args)
{
    GLESCall call;
    call.name = name;
    call.args = args;
    return call;
}

void recordScalars(const char* name, std::initializer_list<double> args)
{
    GLESRecorder::record(makeCall(name, args));
}

// The pointer's address is stored as a number. For an offset into a bound buffer this is the small
// integer the engine passed, for example 8 for the second vertex field.
double offsetOf(const void* pointer)
{
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Exactly 16 floats are copied from a non-null matrix. A null matrix is still recorded, with
// floats left empty.
void recordMatrix(const char* name, const GLfloat* m)
{
    GLESCall call = makeCall(name, {});
    if (m) {
        call.floats.assign(m, m + 16);
    }
    GLESRecorder::record(std::move(call));
}

// args holds n first and then each name handed out, and the names are written back into the
// caller's array. A null array or an n of 0 or less records the count alone. While name generation
// is failing, each name recorded is 0.
void recordGeneratedNames(const char* name, GLsizei n, GLuint* names, unsigned (*next)())
{
    GLESCall call = makeCall(name, {static_cast<double>(n)});
    for (GLsizei i = 0; names && i < n; ++i) {
        names[i] = next();
        call.args.push_back(names[i]);
    }
    GLESRecorder::record(std::move(call));
}

// Any type other than GL_UNSIGNED_BYTE counts as 2 bytes a pixel. With unsigned bytes, formats not
// listed (single-channel ones) count as 1.
size_t bytesPerPixel(GLenum format, GLenum type)
{
    if (type != GL_UNSIGNED_BYTE) {
        return 2; // the packed 16-bit types
    }
    switch (format) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 1;
    }
}

// Rows start on 4-byte boundaries: the library's default unpack alignment,
// which the engine never changes.
size_t imageSize(GLsizei width, GLsizei height, GLenum format, GLenum type)
{
    // Zero or negative sizes give 0, so glTexImage2D copies no bytes for them.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const size_t row = static_cast<size_t>(width) * bytesPerPixel(format, type);
    const size_t stride = (row + 3) / 4 * 4;
    // The last row is not padded. Example: width 3, height 2, GL_RGB, unsigned bytes gives a row
    // of 9, a stride of 12, and 12 × 1 + 9 = 21 bytes.
    return stride * static_cast<size_t>(height - 1) + row;
}

// Fixed answers for the four names the engine asks for. Any other name gives a null pointer.
const char* stringFor(GLenum name)
{
    switch (name) {
    case GL_VERSION: return "OpenGL ES-CM 1.1 recorder";
    case GL_VENDOR: return "PagoraReader tests";
    case GL_RENDERER: return "GLES call recorder";
    case GL_EXTENSIONS: return "";
    default: return nullptr;
    }
}

} // namespace

extern "C" {

void glMatrixMode(GLenum mode) { recordScalars("glMatrixMode", {double(mode)}); }
void glPushMatrix(void) { recordScalars("glPushMatrix", {}); }
void glPopMatrix(void) { recordScalars("glPopMatrix", {}); }
void glLoadMatrixf(const GLfloat* m) { recordMatrix("glLoadMatrixf", m); }
void glMultMatrixf(const GLfloat* m) { recordMatrix("glMultMatrixf", m); }

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    recordScalars("glViewport", {double(x), double(y), double(width), double(height)});
}

void glClear(GLbitfield mask) { recordScalars("glClear", {double(mask)}); }

void glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    recordScalars("glClearColor", {red, green, blue, alpha});
}

void glEnableClientState(GLenum array) { recordScalars("glEnableClientState", {double(array)}); }
void glEnable(GLenum cap) { recordScalars("glEnable", {double(cap)}); }
void glDisable(GLenum cap) { recordScalars("glDisable", {double(cap)}); }
void glBlendFunc(GLenum sfactor, GLenum dfactor) { recordScalars("glBlendFunc", {double(sfactor), double(dfactor)}); }

// The query is recorded like any other call, so a test can check which strings were asked for.
const GLubyte* glGetString(GLenum name)
{
    recordScalars("glGetString", {double(name)});
    return reinterpret_cast<const GLubyte*>(stringFor(name));
}

// Always reports no error, so the code under test never takes its error path from here.
GLenum glGetError(void)
{
    recordScalars("glGetError", {});
    return GL_NO_ERROR;
}

void glGenTextures(GLsizei n, GLuint* textures)
{
    recordGeneratedNames("glGenTextures", n, textures, &GLESRecorder::nextTextureName);
}

void glBindTexture(GLenum target, GLuint texture) { recordScalars("glBindTexture", {double(target), double(texture)}); }

void glTexParameteri(GLenum target, GLenum pname, GLint param)
{
    recordScalars("glTexParameteri", {double(target), double(pname), double(param)});
}

// A non-null pixels pointer has imageSize bytes copied out. A null one, which only reserves
// storage, records the eight scalars alone.
void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels)
{
    GLESCall call = makeCall("glTexImage2D", {double(target), double(level), double(internalformat), double(width),
                                              double(height), double(border), double(format), double(type)});
    if (pixels) {
        const unsigned char* bytes = static_cast<const unsigned char*>(pixels);
        call.bytes.assign(bytes, bytes + imageSize(width, height, format, type));
    }
    GLESRecorder::record(std::move(call));
}

// The names given are appended after the count. The recorder's counters are not touched, so a
// deleted name is never handed out again.
void glDeleteTextures(GLsizei n, const GLuint* textures)
{
    GLESCall call = makeCall("glDeleteTextures", {double(n)});
    for (GLsizei i = 0; textures && i < n; ++i) {
        call.args.push_back(textures[i]);
    }
    GLESRecorder::record(std::move(call));
}

void glGenBuffers(GLsizei n, GLuint* buffers)
{
    recordGeneratedNames("glGenBuffers", n, buffers, &GLESRecorder::nextBufferName);
}

void glBindBuffer(GLenum target, GLuint buffer) { recordScalars("glBindBuffer", {double(target), double(buffer)}); }

// Bytes are copied only for non-null data and a positive size. A negative size is recorded in args
// with no bytes.
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage)
{
    GLESCall call = makeCall("glBufferData", {double(target), double(size), double(usage)});
    if (data && size > 0) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        call.bytes.assign(bytes, bytes + size);
    }
    GLESRecorder::record(std::move(call));
}

// The pointer is kept as its value: with a buffer bound it is an offset into that buffer.
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    recordScalars("glVertexPointer", {double(size), double(type), double(stride), offsetOf(pointer)});
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    recordScalars("glTexCoordPointer", {double(size), double(type), double(stride), offsetOf(pointer)});
}

// indices is recorded as its value, an offset into the bound element buffer.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    recordScalars("glDrawElements", {double(mode), double(count), double(type), offsetOf(indices)});
}

} // extern "C"
