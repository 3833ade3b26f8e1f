#ifndef PLATFORM_PDL_PDLJSPARAMETERS_H
#define PLATFORM_PDL_PDLJSPARAMETERS_H

#include <string>
#include <vector>

// The record behind the opaque PDL_JSParameters of PDL.h: one decoded call.
struct PDL_JSParameters {
    std::string handler;
    std::vector<std::string> params;
};

#endif
