/* Firmware loader entry: downloads an image into the adapter's boot ROM. */
#ifndef ROMLOADER_MLD_H
#define ROMLOADER_MLD_H

#include <stdint.h>

#if defined(__GNUC__)
#define MLD_API __attribute__((visibility("default")))
#else
#define MLD_API
#endif

#ifdef __cplusplus
extern "C" {
enum UpgradeStatus : int32_t { Upgrading = 0, Pass = 1, Fail = 2 };
#else
enum UpgradeStatus { Upgrading = 0, Pass = 1, Fail = 2 };
#endif

typedef void (*mld_status_fn)(enum UpgradeStatus status);
typedef void (*mld_progress_fn)(int32_t percent);

/* What mld_main returns besides the status: 0 when it ran (the status tells
 * the outcome; version text shown), MLD_SHOWN_HELP when it printed the usage
 * because it was asked to, MLD_REFUSED_ARGS when it refused the vector (an
 * unknown option, a missing value, a value that is not a number, or nothing
 * to do; the reason or the usage is printed). */
#define MLD_SHOWN_HELP 1
#define MLD_REFUSED_ARGS 2

/* Runs one download from a command-line style vector (argv[0] is skipped).
 * The outcome is reported once through status_cb (Pass or Fail) just before
 * returning; progress_cb (may be null) sees 20..89 once per Program frame.
 * Without --wait SECONDS it waits for the boot ROM's first Request until
 * interrupted. Calls must not overlap: the loader state is process-wide. */
MLD_API int32_t mld_main(int32_t argc, char* argv[], mld_status_fn status_cb, mld_progress_fn progress_cb);

/* Library version number (3). */
MLD_API int32_t mld_GetMldLibVersion(void);

#ifdef __cplusplus
}
#endif

#endif
