/*
 * Provides the C entry points of the bridge. Most forward to the single PDLBridge instance; the
 * two parameter getters read the call record directly.
 */
#include "platform/pdl/PDL.h"

#include "platform/pdl/PDLBridge.h"
#include "platform/pdl/PDLJSParameters.h"

using oxplatform::PDLBridge;

extern "C" {

// The flags are ignored.
PDL_Err PDL_Init(unsigned int)
{
    return PDLBridge::instance().init();
}

PDL_Err PDL_RegisterJSHandler(const char* name, PDL_JSHandlerFunc handler)
{
    return PDLBridge::instance().registerHandler(name, handler);
}

PDL_Err PDL_JSRegistrationComplete(void)
{
    return PDLBridge::instance().registrationComplete();
}

// A null record counts as having no parameters.
int PDL_GetNumJSParams(PDL_JSParameters* params)
{
    return params ? static_cast<int>(params->params.size()) : 0;
}

const char* PDL_GetJSParamString(PDL_JSParameters* params, int index)
{
    // The range check goes through PDL_GetNumJSParams, so a null record is also refused here,
    // returning null rather than an error code.
    if (!params || index < 0 || index >= PDL_GetNumJSParams(params)) {
        return nullptr;
    }
    return params->params[static_cast<size_t>(index)].c_str();
}

PDL_Err PDL_JSReply(PDL_JSParameters* params, const char* reply)
{
    return PDLBridge::instance().reply(params, reply);
}

PDL_Err PDL_CallJS(const char* function, const char** args, int count)
{
    return PDLBridge::instance().callJS(function, args, count);
}

PDL_Err PDL_Quit(void)
{
    return PDLBridge::instance().quit();
}

} // extern "C"
