#ifndef OXENGINE_UTIL_LOG_H
#define OXENGINE_UTIL_LOG_H

namespace oxengine {
namespace util {

// Level prefixes, printed in front of every record. Every record goes to the
// system log at the same priority; the level is visible only as this text.
extern const char* const kLogDebug;
extern const char* const kLogInfo;
extern const char* const kLogWarning;
extern const char* const kLogError;

// The identifier every record is logged under.
extern const char* const kLogIdent;

// Writes one record to the system log: "<level><file>:<line>:<function> <format>",
// with the caller's arguments expanded by the system log itself. Never throws and
// never reports a failure; a record that cannot be built is dropped.
void log(const char* file, int line, const char* function, const char* level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

} // namespace util
} // namespace oxengine

#define OX_LOG(level, ...) ::oxengine::util::log(__FILE__, __LINE__, __func__, (level), __VA_ARGS__)
#define OX_LOG_DEBUG(...) OX_LOG(::oxengine::util::kLogDebug, __VA_ARGS__)
#define OX_LOG_INFO(...) OX_LOG(::oxengine::util::kLogInfo, __VA_ARGS__)
#define OX_LOG_WARNING(...) OX_LOG(::oxengine::util::kLogWarning, __VA_ARGS__)
#define OX_LOG_ERROR(...) OX_LOG(::oxengine::util::kLogError, __VA_ARGS__)

#endif
