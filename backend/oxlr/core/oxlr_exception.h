#ifndef BACKEND_OXLR_CORE_OXLR_EXCEPTION_H
#define BACKEND_OXLR_CORE_OXLR_EXCEPTION_H

#include <exception>
#include <string>

namespace oxlr {
namespace core {

// The one error of the document reader: every fault of a container ends here.
class oxlr_exception : public std::exception {
public:
    explicit oxlr_exception(const std::string& message);
    virtual ~oxlr_exception() noexcept;
    virtual const char* what() const noexcept;

private:
    std::string m_message;
};

} // namespace core
} // namespace oxlr

#endif
