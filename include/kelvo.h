/* System Dump Conversion Tool for QB310/QB320/TERN5/QB330: public C API.
 *
 * libkelvo checks and converts a controller's system dump: one container file
 * of data records whose payloads may be zlib, gzip or lz4 compressed. A
 * conversion rebuilds one dump file per dump type and unit below
 * <output directory>/dkc200/dump and, on request, cuts the configuration tables
 * out of the SM dumps into <output directory>/dkc200/config.
 *
 * Build with  cc prog.c $(pkg-config --cflags --libs kelvo)  or, in CMake,
 * find_package(kelvo) and the target kelvo::kelvo.
 *
 * The library prints nothing. Each function reports through its result and,
 * on failure, a return code (table below); ConvertSystemDump can also write an
 * execution log that records every step.
 *
 * Return codes (written through the returnCode argument, on failure only):
 *    1  Failed to load libz.so.          (a zlib record met, zlib missing)
 *    3-6  zlib1.dll:: Failed in the function pointer acquisition of ...
 *    7  Failed to load tar32.dll.        (packing asked for, archiver missing)
 *   10  Failed to make the directory.
 *   11  Failed in the acquisition of the file size.
 *   12  Illegal option set.              (an argument the library refuses)
 *   14  The specified file is not system dump file.
 *   15  The data header is invalid.
 *   16  Failed to open the file.
 *   17  Failed to read the file.         (also: the container is cut off)
 *   18  Failed to create the file.
 *   19  Failed to write the file.
 *   20  Insufficient memory.
 *   21  The specified file does not have effective data.
 *   22  Failed to seek the file.
 * The execution log names the file and the system's reason of each failure.
 */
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

/* Option word bits of ConvertSystemDump (other bits are ignored). With no
 * dump-type bit set no dump type is converted: every data record is skipped. */
#define KELVO_OPT_GUM 0x1u              /* convert the GUM dump (gumdump1.tar, gumdump2.tar) */
#define KELVO_OPT_SM 0x2u               /* convert the SM dumps (dkcsmNN.dmp) */
#define KELVO_OPT_PM 0x4u               /* convert the PM dumps (dkcpmNN_NN.dmp) */
#define KELVO_OPT_LM 0x8u               /* convert the LM dumps (dkclmNN.dmp) */
#define KELVO_OPT_SYS 0x10u             /* convert the System Trace dumps (sysNN.dmp) */
#define KELVO_OPT_LCP 0x20u             /* convert the LCP dumps (lcpNN.dmp) */
#define KELVO_OPT_SAS 0x40u             /* convert the SAS dumps (sasNN.dmp) */
#define KELVO_OPT_WCHK1 0x80u           /* convert the WCHK1 dumps (dkcwchk1-NN_NN.dmp) */
#define KELVO_OPT_RAPID 0x100u          /* convert the Rapid dumps (dkcrapidNNNN.dmp) */
#define KELVO_OPT_SM_RESTRICTED 0x1000u /* only the SM dumps 0x01 and 0x0E; no config directory */
#define KELVO_OPT_CONFIG 0x10000u       /* then cut the configuration files out of the SM dumps */
#define KELVO_OPT_COMPRESS 0x1000000u   /* then pack into tgz archives; archiveName names one */
#define KELVO_OPT_TRACE 0x2000000u      /* write the execution log to logName */

/* The three functions share process-wide state (the return code and the
 * execution-log settings). They may be called from several threads: a call
 * waits until the one running in another thread has returned, so calls never
 * overlap. A call must not be made from inside another (for example from a
 * signal handler interrupting one). */

/* Copies the version text, "Version " and the library's major.minor.patch
 * version, and its NUL (14 bytes) into version, which must hold at least 14
 * bytes. */
KELVO_API void GetKelvoVersion(char* version);

/* Checks that path is a system dump: reads its 64-byte file header only.
 * Returns 0 and stores the controller model (1 to 3, 11 to 15, 21 or 31) in
 * *model; or returns -1, stores the return code in *returnCode (14 not a
 * system dump, 16 cannot be opened) and leaves *model alone. model and
 * returnCode may be null: nothing is stored through a null pointer. */
KELVO_API int CheckSystemDump(char* path, int* model, int* returnCode);

/* Converts the system dump path into outputDirectory/dkc200 (the directory
 * itself must exist; an empty or null name is the current directory).
 * options: KELVO_OPT_* bits. archiveName: read only with KELVO_OPT_COMPRESS;
 * a relative name lies below outputDirectory (not the current directory), and
 * an archive that cannot be made there fails the packing with code 19.
 * logName: read only with KELVO_OPT_TRACE; a relative name lies below the
 * current directory (not outputDirectory). A log that cannot be opened (its
 * directory missing, a directory of that name, a read-only file system, a
 * part of the name too long) is not refused: its lines are lost silently and
 * the conversion goes on, with result 0 when nothing else fails. Either name
 * may be null when its bit is not set. Refused with code 12 before
 * anything is read or written: KELVO_OPT_COMPRESS with a null or empty
 * archiveName, KELVO_OPT_TRACE with a null or empty logName (no log is
 * written then), a log or archive below outputDirectory/dkc200 (the log is
 * not written then either), a log or archive that is the dump, an archive
 * that is the log, a dump inside outputDirectory/dkc200/dump or config, an
 * output directory name too long for the tree. One conversion at a time
 * writes into an output directory: while one holds it (in any process), a
 * conversion into the same directory is refused with code 10 before anything
 * is read or written (the log names the directory as in use). Files of an
 * earlier run in the same directory are left in place but never packed or
 * read as this dump's.
 * Returns 0 on success (*returnCode untouched), or -1 with the return code in
 * *returnCode; returnCode may be null, and nothing is stored then. The first
 * failure ends the conversion; files written so far stay on disk and are
 * incomplete. A result of 0 says every step ran; a damaged dump (a payload
 * that could not be decoded, missing records, a container cut short inside a
 * record of a type not converted) still converts. The execution log records
 * every record read and every writer decision and the error of a payload that
 * could not be decoded; it does not sum up what a dump file lacks (records
 * that never came, a missing last record) nor a container cut inside a record
 * of a type not converted, which ends the log as a whole one does. A cut
 * inside a record that is converted fails with code 17. */
KELVO_API int ConvertSystemDump(const char* path, char* outputDirectory, unsigned int options, char* archiveName,
                                char* logName, int* returnCode);

#ifdef __cplusplus
}
#endif

#endif /* KELVO_H */
