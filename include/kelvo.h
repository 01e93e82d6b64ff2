/* System Dump Conversion Tool for QB310/QB320/TERN5/QB330: public C API. */
#ifndef KELVO_H
#define KELVO_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KELVO_API __declspec(dllexport)
#else
#define KELVO_API __attribute__((visibility("default")))
#endif

/* Option word bits of ConvertSystemDump. */
#define KELVO_OPT_GUM 0x1u
#define KELVO_OPT_SM 0x2u
#define KELVO_OPT_PM 0x4u
#define KELVO_OPT_LM 0x8u
#define KELVO_OPT_SYS 0x10u
#define KELVO_OPT_LCP 0x20u
#define KELVO_OPT_SAS 0x40u
#define KELVO_OPT_WCHK1 0x80u
#define KELVO_OPT_RAPID 0x100u
#define KELVO_OPT_SM_RESTRICTED 0x1000u
#define KELVO_OPT_CONFIG 0x10000u
#define KELVO_OPT_COMPRESS 0x1000000u
#define KELVO_OPT_TRACE 0x2000000u

/* The three functions share process-wide state (the return code and the
 * execution-log settings). They may be called from several threads: a call
 * waits until the one running in another thread has returned, so calls never
 * overlap. A call must not be made from inside another (for example from a
 * signal handler interrupting one). */

/* Copies "Version 3.7.0" and its NUL (14 bytes) into version. */
KELVO_API void GetKelvoVersion(char* version);

/* 0 when the file is a system dump (model stored), -1 otherwise (return code stored). */
KELVO_API int CheckSystemDump(char* path, int* model, int* returnCode);

/* 0 on success, -1 on failure (return code stored). */
KELVO_API int ConvertSystemDump(const char* path, char* outputDirectory, unsigned int options, char* archiveName,
                                char* logName, int* returnCode);

#ifdef __cplusplus
}
#endif

#endif /* KELVO_H */
