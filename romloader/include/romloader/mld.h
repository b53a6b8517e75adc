/* Firmware loader entries: download an image into the adapter's boot ROM. */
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

/* Runs one download from a command-line style vector (argv[0] is skipped)
 * and prints its log on standard output. The outcome is reported once
 * through status_cb (Pass or Fail) just before returning; progress_cb (may
 * be null) sees 20..89 once per Program frame. Returns 0. Its SIGINT handler
 * ends the process with status 0. Programs use mld_run instead. */
MLD_API int32_t mld_main(int32_t argc, char* argv[], mld_status_fn status_cb, mld_progress_fn progress_cb);

/* Library version number (3). */
MLD_API int32_t mld_GetMldLibVersion(void);

/* ---- The loader as a library call ---- */

/* How a run ended. */
enum mld_outcome { MLD_OUTCOME_PASS = 1, MLD_OUTCOME_FAIL = 2, MLD_OUTCOME_CANCELLED = 3 };

/* Why a run failed (MLD_CAUSE_NONE for a pass or a cancel). */
enum mld_cause {
    MLD_CAUSE_NONE = 0,
    MLD_CAUSE_BUSY = 1, /* another run is in progress; this one did nothing */
    MLD_CAUSE_BAD_REQUEST = 2, /* a field of the request is missing or out of range */
    MLD_CAUSE_LINK_FAILED = 3, /* the capture on the interface could not be opened */
    MLD_CAUSE_IMAGE_REFUSED = 4, /* the image file is not one the loader sends; detail says why */
    MLD_CAUSE_NO_REQUEST = 5, /* no Request from the boot ROM within the wait */
    MLD_CAUSE_OTHER_TARGET = 6, /* a boot ROM answers, but from another target address */
    MLD_CAUSE_CHECKSUM_FAILED = 7, /* the boot ROM reported a failing checksum */
    MLD_CAUSE_ROM_SILENT = 8, /* the boot ROM stopped answering after a Program frame */
    MLD_CAUSE_ENDED_EARLY = 9, /* the boot ROM ended the download before every frame went out */
    MLD_CAUSE_ABORTED = 10, /* the download was aborted */
    MLD_CAUSE_INTERFACE_GONE = 11, /* the interface went away */
    MLD_CAUSE_SEND_FAILED = 12, /* a frame could not be sent */
    MLD_CAUSE_RETRIES_EXHAUSTED = 13, /* the boot ROM never answered the Init */
    MLD_CAUSE_NO_MEMORY = 14
};

/* What the boot ROM said about the checksum of the image it received. */
enum mld_rom_checksum { MLD_ROM_CHECKSUM_NONE = 0, MLD_ROM_CHECKSUM_PASS = 1, MLD_ROM_CHECKSUM_FAIL = 2 };

struct mld_request {
    const char* image_path; /* raw image, or an ELF program when the name ends in "main" */
    const char* interface_name;
    uint8_t target; /* the boot ROM answers from 02:00:00:0a:08:<target> */
    uint8_t force; /* non-zero: host-initiated download, no Request awaited */
    uint8_t reserved[2]; /* zero */
    int32_t wait_seconds; /* for the boot ROM's first Request; 0: until cancelled */
    int32_t log_priority; /* 0 emerg .. 7 debug: lines up to it reach the log callback */
};

struct mld_result {
    int32_t outcome; /* enum mld_outcome */
    int32_t cause; /* enum mld_cause */
    char detail[160]; /* the cause in words, NUL-terminated; empty for a pass */
    uint32_t frames_sent; /* distinct Program frames that went out */
    uint32_t frames_total; /* Program frames in the image (0 when it was not read) */
    int32_t rom_checksum; /* enum mld_rom_checksum */
    uint8_t rom_heard; /* non-zero once a frame of the boot ROM at the target arrived */
    uint8_t other_target; /* the target byte of a boot ROM heard at another address */
    uint8_t reserved[2];
};

/* Called on the thread of mld_run; each may be null. */
struct mld_callbacks {
    void* user;
    void (*progress)(void* user, uint32_t frames_sent, uint32_t frames_total);
    void (*log)(void* user, int32_t level, const char* text);
    void (*outcome)(void* user, const struct mld_result* result);
};

/* Runs one download and returns its outcome (enum mld_outcome); *result,
 * when given, receives the whole result, which the outcome callback also
 * sees just before the return. The run writes nothing to standard output or
 * standard error, installs no signal handler, never ends the process and
 * leaves the log priority as it found it. A second run while one is in
 * progress fails at once with MLD_CAUSE_BUSY. */
MLD_API int32_t mld_run(const struct mld_request* request, const struct mld_callbacks* callbacks,
                        struct mld_result* result);

/* Reads and checks an image file as mld_run would before its first frame
 * (size, layout words; for ELF the machine, the sections and their sizes),
 * with no link and no output. Returns 0 and the image's frame count in
 * *frames (may be null); otherwise -1 and the reason in why (may be null).
 * Refused with a reason while a run is in progress. */
MLD_API int32_t mld_check_image(const char* image_path, uint32_t* frames, char* why, uint32_t why_size);

/* Ends the run in progress as cancelled within 100 ms, its capture closed
 * and its image released; does nothing when no run is in progress. Safe
 * from any thread and from a signal handler. */
MLD_API void mld_cancel(void);

/* ---- Hearing a boot ROM ----
 *
 * A boot ROM that waits for a download is not asked: it repeats a Request
 * to the loader's address every 250 ms, and is heard. A listener is a
 * capture of its own on one interface, apart from any run: several may be
 * open at once, on different interfaces and threads. */
typedef struct mld_listener mld_listener;

/* Opens a listener on the interface; null when the capture cannot be opened,
 * with the capture library's reason in why (may be null). Requests are kept
 * from this moment, so one that arrives before the wait still counts. */
MLD_API mld_listener* mld_listen_open(const char* interface_name, char* why, uint32_t why_size);

/* Waits at most wait_ms for a boot ROM's Request: 1 when one was heard, with
 * the target byte of the boot ROM's address (02:00:00:0a:08:<target>) in
 * *target (may be null); 0 when the time ran out or the listener was
 * cancelled; -1 when the capture failed (the interface went away), the
 * reason in why (may be null). */
MLD_API int32_t mld_listen_wait(mld_listener* listener, int32_t wait_ms, uint8_t* target, char* why, uint32_t why_size);

/* Ends the listener's wait in progress at once, and makes every later wait
 * return 0 without waiting. Safe from any thread and from a signal handler
 * while the listener is open. */
MLD_API void mld_listen_cancel(mld_listener* listener);

/* Closes the capture and frees the listener; no call on it may run or
 * follow. */
MLD_API void mld_listen_close(mld_listener* listener);

#ifdef __cplusplus
}
#endif

#endif
