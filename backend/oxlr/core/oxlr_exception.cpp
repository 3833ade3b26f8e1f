/*
 * Stores the formatted message as a string; what() answers that string's buffer, valid while the
 * exception lives.
 */
#include "backend/oxlr/core/oxlr_exception.h"

namespace oxlr {
namespace core {

oxlr_exception::oxlr_exception(const std::string& message)
    : m_message(message)
{
}

oxlr_exception::~oxlr_exception() noexcept = default;

const char* oxlr_exception::what() const noexcept
{
    return m_message.c_str();
}

} // namespace core
} // namespace oxlr
