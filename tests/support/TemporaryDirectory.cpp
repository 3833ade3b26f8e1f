/*
 * Makes a fresh directory under the system's temporary directory on construction and removes it
 * with all its contents on destruction.
 */
#include "TemporaryDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace oxtest {

TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pagora-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so the string's own buffer is handed over
    // and afterwards holds the name created.
    if (mkdtemp(&pattern[0]) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

const std::string& TemporaryDirectory::path() const
{
    return m_path;
}

std::string TemporaryDirectory::file(const std::string& name) const
{
    return m_path + "/" + name;
}

} // namespace oxtest
