#include "MesaDriverPin.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace oxtest {

namespace {

bool isMesaDriver(const char* path)
{
    const char* suffix = "_dri.so";
    const size_t length = std::strlen(path);
    return length > std::strlen(suffix) && std::strcmp(path + length - std::strlen(suffix), suffix) == 0;
}

int pinIfDriver(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name && isMesaDriver(info->dlpi_name)) {
        // Another reference that is never closed, to a library that is never unloaded.
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}

} // namespace

void MesaDriverPin::pinLoadedDrivers()
{
    dl_iterate_phdr(pinIfDriver, nullptr);
}

} // namespace oxtest
