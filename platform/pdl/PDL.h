#ifndef PLATFORM_PDL_PDL_H
#define PLATFORM_PDL_PDL_H

/*
 * The bridge between the native application and its JavaScript side. On the
 * desktop the JavaScript side is whatever drives the program's standard input
 * and reads its standard output; README.md in this folder gives the line format.
 */

#ifdef __cplusplus
extern "C" {
#endif

typedef int PDL_Err;
typedef int PDL_bool;

#define PDL_NOERROR 0
#define PDL_EINVALIDINPUT 1 /* a null name, text or record, or a negative count */
#define PDL_ESTATE 2        /* the bridge is not initialised */
#define PDL_EIO 3           /* the line could not be written */

#define PDL_FALSE 0
#define PDL_TRUE 1

/* One JavaScript call as a handler receives it; valid for the handler call only. */
typedef struct PDL_JSParameters PDL_JSParameters;

/* Returns PDL_TRUE when it did its work, PDL_FALSE when it refused. */
typedef PDL_bool (*PDL_JSHandlerFunc)(PDL_JSParameters* params);

PDL_Err PDL_Init(unsigned int flags);
/* A later registration under the same name replaces the earlier one. */
PDL_Err PDL_RegisterJSHandler(const char* name, PDL_JSHandlerFunc handler);
/* From now on JavaScript calls are read and run, on the main thread, from inside SDL_WaitEvent. */
PDL_Err PDL_JSRegistrationComplete(void);
int PDL_GetNumJSParams(PDL_JSParameters* params);
/* Null for an index outside [0, PDL_GetNumJSParams). */
const char* PDL_GetJSParamString(PDL_JSParameters* params, int index);
PDL_Err PDL_JSReply(PDL_JSParameters* params, const char* reply);
/* args may be null when count is 0. */
PDL_Err PDL_CallJS(const char* function, const char** args, int count);
PDL_Err PDL_Quit(void);

#ifdef __cplusplus
}
#endif

#endif
