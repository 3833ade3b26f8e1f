#ifndef OXENGINE_CORE_MEMORYMAPPEDFILE_H
#define OXENGINE_CORE_MEMORYMAPPEDFILE_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace oxengine {
namespace core {

// One whole file mapped privately into memory, with the protection that an
// fopen-style mode implies. Writes through the mapping never reach the file.
// Every failure is logged and leaves the object unmapped; callers ask
// isLoaded() before data() and size().
class MemoryMappedFile {
public:
    MemoryMappedFile(const std::string& path, const std::string& mode);
    ~MemoryMappedFile();

    MemoryMappedFile(const MemoryMappedFile&) = delete;
    MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;

    bool isLoaded() const;
    void* data() const;
    uint32_t size() const;
    // Whether path names the file that is mapped, however it is spelt: the
    // same file through a relative path, symbolic links or another hard link.
    bool isSameFileAs(const std::string& path) const;

private:
    bool p_protectionForMode(const std::string& mode, int& protection) const;
    bool p_openAndMeasure(const std::string& mode, uint32_t& length);
    void p_map(uint32_t length, int protection);
    void p_closeStream();

    std::string m_path;
    void* m_data = nullptr;
    uint32_t m_size = 0;
    bool m_mapped = false;
    int m_descriptor = -1;
    FILE* m_stream = nullptr;
};

} // namespace core
} // namespace oxengine

#endif
