/*
 * devlink: management link to an Ethernet-over-coax adapter.
 *
 * Plain C interface. Every command returns a 32-bit result code: 0 for
 * success, MDIF_* library codes (top bit set), or the adapter's own negative
 * status word. mdif_InterpretErrorCode() names any of them.
 *
 * Records are filled in host byte order unless a field says otherwise; their
 * layout is part of the interface and pinned below.
 *
 * Links. The classic functions (mdif_Init, mdif_Attach, mdif_GetVersion,
 * ...) run on the process's default link and its one enable-parameter
 * block. mdif_LinkOpen() opens a further link on an interface and adapter
 * node and returns a handle; every command has an mdif_Link* form that
 * takes a handle first, runs the same code, and works on the handle's own
 * link, queues and enable-parameter block. A null handle names the default
 * link, so mdif_LinkGetVersion(NULL, &v) is mdif_GetVersion(&v).
 *
 * Threads. Calls on one link may come from any thread, but not at the same
 * time: one call at a time, as from one thread (the library does not
 * serialise concurrent callers of a link). Calls on different links share
 * nothing and may run at the same time on different threads. The one
 * exception is mdif_fwUpgrade(), a send-only command, which may run on
 * another thread while no other command sends on its link.
 * mdif_IsAttached(), mdif_LinkIsAttached(), mdif_LinkReadLog(),
 * mdif_LinkReadNotification(), mdif_LinkCancel(), mdif_LinkGetCounters(),
 * mdif_GetMdifLibVersion() and mdif_ntohl() may be called at any time; so may mdif_InterpretErrorCode(), whose
 * formatted texts (an unknown status) are kept per thread and overwritten by
 * the same thread's next text of that kind. Each link runs one receive
 * thread of its own per attach; its text callback is called on it (a read
 * error) or on the caller's thread (an attach that fails), never twice at
 * once. Every call returns: each exchange ends at its deadline (1 s for a
 * query or setting, 5 s for enable and disable), and no C++ exception
 * leaves the library.
 */
#ifndef DEVLINK_MDIF_H
#define DEVLINK_MDIF_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define MDIF_API __attribute__((visibility("default")))
#else
#define MDIF_API
#endif

#ifdef __cplusplus
#define MDIF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define MDIF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Library result codes. */
#define MDIF_UNKNOWN 0x80000000u
#define MDIF_TIMEOUT 0x80000001u
#define MDIF_NOT_ATTACHED 0x80000002u
#define MDIF_SEND_FAILED 0x80000003u
#define MDIF_WAIT_FAILED 0x80000004u
#define MDIF_INVALID_PARAMETERS 0x80000005u
#define MDIF_NOT_IMPLEMENTED 0x80000006u

/* Response codes that select the adapter's status vocabulary. */
#define MDIF_RESP_DISABLE 0x0281u
#define MDIF_RESP_ENABLE 0x0282u
#define MDIF_RESP_SETPARAM 0x0283u
#define MDIF_RESP_GETPARAM 0x0284u

/* Device node of the adapter's management agent, and "any device". */
#define MDIF_DEVICE_NODE 0xfcu
#define MDIF_ANY_DEVICE_NODE 0xffu

/* A link other than the process's default one (see "Links" above). */
typedef struct mdif_link mdif_link;

/* Bytes of a notification as the link queues it: the frame from offset 24. */
#define MDIF_NOTIFY_SIZE 532u

/* Levels of the lines a log sink receives: the queued log lines by their
 * level (the line carries its prefix, "INFO: " and so on), and the lines
 * the library would otherwise print on standard output. */
#define MDIF_LOG_PLAIN 0
#define MDIF_LOG_INFO 1
#define MDIF_LOG_WARNING 2
#define MDIF_LOG_ERROR 3
#define MDIF_LOG_FATAL 4
#define MDIF_LOG_CONSOLE 5

/* Log sink: called with each line on the thread that made it (a caller's or
 * the link's receive thread); the text stays valid only during the call.
 * It must not call into the library on the same link. */
typedef void (*mdif_log_fn)(void* user, int level, const char* line);

/* Message sink: called on the link's receive thread with each message an
 * adapter sends the link (a device message, a notification, a boot
 * request), whole from its destination address on, before the link queues
 * it; the bytes stay valid only during the call. It must not call into the
 * library on the same link. */
typedef void (*mdif_message_fn)(void* user, const uint8_t* frame, size_t length);

/* Text sink for the few errors a caller must see at once. */
typedef void (*mdif_put_fn)(const char* text);
/* Prompt function; kept by the library, never called. */
typedef const char* (*mdif_get_fn)(const char* prompt);

/* Firmware version record (96 bytes; the library writes bytes 0..59). */
typedef struct get_version_info {
    uint32_t word0;
    uint32_t word1;
    /* bit 31 beta, bit 30 series ("G2" rendering), bits 29..16 and 15..0 the
     * two version numbers */
    uint32_t fw_version;
    uint32_t word3;
    uint32_t word4;
    uint32_t word5;
    uint32_t word6;
    uint8_t tail[32]; /* as received */
    uint8_t caller[36]; /* never written */
} get_version_info;

/* One node of the coax network (40 bytes). */
typedef struct mac_ctrl_node {
    uint8_t byte0;
    uint8_t node_id;
    uint8_t bytes2[2];
    uint32_t version_word; /* bits 31..24: 0x20 = 2.0, 0x11 = 1.1, 0x00 = 1.0 */
    uint8_t mac_addr[6]; /* as received */
    uint8_t bytes14[2];
    uint32_t phy_rate; /* bit/s */
    uint32_t word20;
    uint32_t word24;
    uint16_t half28;
    int16_t power_dbm;
    uint16_t half32;
    uint8_t bytes34[2];
    uint32_t word36;
} mac_ctrl_node;

/* MAC-control record (660 bytes): link state and node table. */
typedef struct get_mac_ctrl {
    uint32_t word0;
    uint32_t link_status; /* 0 = no link */
    uint32_t word8;
    uint8_t my_node_id;
    uint8_t nc_node_id;
    uint8_t bytes14[2];
    uint32_t node_count; /* as received, even above 16 */
    mac_ctrl_node nodes[16];
} get_mac_ctrl;

/* Preferred network-coordinator mode of the enable-parameter block. */
typedef int32_t eMoca_PreferredNC;

/*
 * The adapter's operating parameters (80 bytes). On the wire, and in the
 * library's current block, multi-byte numbers are big-endian; records that
 * mdif_GetEnableParam and mdif_EnableGetParams fill are in host order.
 * Channel masks: bit n is 1000 + 25n MHz in band D, 450 + 25n MHz in band E
 * (moca_band 3); lof is in 25 MHz units.
 */
typedef struct enable_operation_request {
    uint8_t mac_address[6];
    uint8_t tx_qam256;
    uint8_t beacon_backoff; /* 0..15 */
    uint32_t lof;
    uint32_t scan_mask;
    uint32_t plan;
    uint32_t offset_mask;
    uint8_t reserved24[4];
    uint32_t constant_power;
    uint16_t max_power;
    uint16_t dig_offset;
    uint32_t mode; /* eMoca_PreferredNC */
    uint32_t password_enabled;
    char password[18]; /* zero-padded, at most 17 characters */
    uint8_t moca_mode;
    uint8_t update_lof;
    uint8_t per_mode;
    uint8_t policing;
    uint8_t update_nvm;
    uint8_t attach_id;
    uint16_t listen_1;
    uint16_t listen_2;
    uint8_t dual_map;
    uint8_t update_to_flash; /* inverted: 0 = store in flash too */
    uint8_t factory_cfg; /* 0, 0xAC or 0x64 */
    uint8_t reserved75;
    uint8_t moca_band; /* 3 = band E, else band D */
    uint8_t reserved77[3];
} enable_operation_request;

/* One rate entry of a full-mesh-rate record (8 bytes). */
typedef struct fmr_entry {
    uint8_t byte0;
    uint8_t moca2; /* nonzero: a MoCA 2.0 link */
    uint8_t cp_len;
    uint8_t byte3;
    uint16_t bits_per_symbol;
    uint16_t half6;
} fmr_entry;

/* A full-mesh-rate record as the application reads it: 8-byte header and
 * up to 19 entries (160 bytes). Entry e describes node e. */
typedef struct fmr_record {
    uint8_t entry_count;
    uint8_t extra_count;
    uint8_t bytes2[2];
    uint32_t word4;
    fmr_entry entries[19];
} fmr_record;

/* Full-mesh rates (324 bytes): records are stored back to back from
 * offset 4; with a single-node mask there is one. */
typedef struct get_fmr2 {
    uint32_t record_count;
    fmr_record records[2];
} get_fmr2;

/* PHY rate of each node in Mbit/s, element n for node n (64 bytes). */
typedef struct get_moca_phy {
    uint32_t rate_mbps[16];
} get_moca_phy;

MDIF_STATIC_ASSERT(sizeof(enable_operation_request) == 80, "enable_operation_request is 80 bytes");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, tx_qam256) == 6, "tx_qam256 at 6");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, lof) == 8, "lof at 8");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, scan_mask) == 12, "scan_mask at 12");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, plan) == 16, "plan at 16");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, offset_mask) == 20, "offset_mask at 20");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, constant_power) == 28, "constant_power at 28");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, max_power) == 32, "max_power at 32");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, dig_offset) == 34, "dig_offset at 34");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, mode) == 36, "mode at 36");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, password_enabled) == 40, "password_enabled at 40");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, password) == 44, "password at 44");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, moca_mode) == 62, "moca_mode at 62");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, attach_id) == 67, "attach_id at 67");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, listen_1) == 68, "listen_1 at 68");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, listen_2) == 70, "listen_2 at 70");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, dual_map) == 72, "dual_map at 72");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, update_to_flash) == 73, "update_to_flash at 73");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, factory_cfg) == 74, "factory_cfg at 74");
MDIF_STATIC_ASSERT(offsetof(enable_operation_request, moca_band) == 76, "moca_band at 76");
MDIF_STATIC_ASSERT(sizeof(fmr_entry) == 8, "fmr_entry is 8 bytes");
MDIF_STATIC_ASSERT(offsetof(fmr_entry, bits_per_symbol) == 4, "bits_per_symbol at 4");
MDIF_STATIC_ASSERT(sizeof(fmr_record) == 160, "fmr_record is 160 bytes");
MDIF_STATIC_ASSERT(offsetof(fmr_record, entries) == 8, "entries at 8");
MDIF_STATIC_ASSERT(sizeof(get_fmr2) == 324, "get_fmr2 is 324 bytes");
MDIF_STATIC_ASSERT(offsetof(get_fmr2, records) == 4, "records at 4");
MDIF_STATIC_ASSERT(sizeof(get_moca_phy) == 64, "get_moca_phy is 64 bytes");

MDIF_STATIC_ASSERT(sizeof(get_version_info) == 96, "get_version_info is 96 bytes");
MDIF_STATIC_ASSERT(offsetof(get_version_info, fw_version) == 8, "fw_version at 8");
MDIF_STATIC_ASSERT(offsetof(get_version_info, tail) == 28, "version tail at 28");
MDIF_STATIC_ASSERT(offsetof(get_version_info, caller) == 60, "caller bytes at 60");
MDIF_STATIC_ASSERT(sizeof(mac_ctrl_node) == 40, "node entry is 40 bytes");
MDIF_STATIC_ASSERT(offsetof(mac_ctrl_node, node_id) == 1, "node_id at 1");
MDIF_STATIC_ASSERT(offsetof(mac_ctrl_node, version_word) == 4, "version_word at 4");
MDIF_STATIC_ASSERT(offsetof(mac_ctrl_node, mac_addr) == 8, "mac_addr at 8");
MDIF_STATIC_ASSERT(offsetof(mac_ctrl_node, phy_rate) == 16, "phy_rate at 16");
MDIF_STATIC_ASSERT(offsetof(mac_ctrl_node, half28) == 28, "half word at 28");
MDIF_STATIC_ASSERT(offsetof(mac_ctrl_node, power_dbm) == 30, "power_dbm at 30");
MDIF_STATIC_ASSERT(offsetof(mac_ctrl_node, half32) == 32, "half word at 32");
MDIF_STATIC_ASSERT(offsetof(mac_ctrl_node, word36) == 36, "word at 36");
MDIF_STATIC_ASSERT(sizeof(get_mac_ctrl) == 660, "get_mac_ctrl is 660 bytes");
MDIF_STATIC_ASSERT(offsetof(get_mac_ctrl, link_status) == 4, "link_status at 4");
MDIF_STATIC_ASSERT(offsetof(get_mac_ctrl, my_node_id) == 12, "my_node_id at 12");
MDIF_STATIC_ASSERT(offsetof(get_mac_ctrl, nc_node_id) == 13, "nc_node_id at 13");
MDIF_STATIC_ASSERT(offsetof(get_mac_ctrl, node_count) == 16, "node_count at 16");
MDIF_STATIC_ASSERT(offsetof(get_mac_ctrl, nodes) == 20, "nodes at 20");

/* Link and attach. */
MDIF_API bool mdif_Init(mdif_put_fn put, mdif_get_fn get);
MDIF_API bool mdif_Attach(const char* adapter, uint8_t device_node);
MDIF_API void mdif_Detach(void);
MDIF_API int mdif_IsAttached(void);
MDIF_API int mdif_GetMdifLibVersion(void);
MDIF_API uint32_t mdif_ntohl(uint32_t value);

/* Result names. */
MDIF_API const char* mdif_InterpretErrorCode(uint32_t response_code, uint32_t result);

/* Status queries. */
MDIF_API uint32_t mdif_GetVersion(get_version_info* info);
MDIF_API uint32_t mdif_GetMacControl(get_mac_ctrl* ctrl);
MDIF_API uint32_t mdif_GetFullMeshRate(uint32_t node_mask, get_fmr2* fmr, uint32_t size);
MDIF_API uint32_t mdif_GetLinkProfiles(uint32_t node_id, uint32_t selector, uint32_t profile, void* data,
                                       int32_t* length);
MDIF_API uint32_t mdif_GetPhyControl(uint32_t words[9]);
MDIF_API uint32_t mdif_ReadPHYRate(get_moca_phy* phy);
MDIF_API uint32_t mdif_GetAllStats(void* stats992);
MDIF_API uint32_t mdif_GetFreqOffset(uint32_t argument, uint32_t* offset);
MDIF_API uint32_t mdif_GetPowerState(uint32_t* count_and_words);
MDIF_API uint32_t mdif_GetRfCalibration(uint32_t* calibration);

/* Control commands. The send-only ones return 1 when the frame was sent,
 * 0 when the driver refused it. */
MDIF_API uint32_t mdif_Enable(void);
MDIF_API uint32_t mdif_EnableWithPara(const enable_operation_request* wire_block);
MDIF_API uint32_t mdif_Disable(void);
MDIF_API uint32_t mdif_fwUpgrade(void);
MDIF_API uint32_t mdif_setWdg(uint32_t value);
MDIF_API uint32_t mdif_ReclibrateRF(void);
MDIF_API uint32_t mdif_ReCalibrateNova(void);
MDIF_API uint32_t mdif_ReqCfgRecovery(void);
MDIF_API uint32_t mdif_SetContTx(int32_t a1, uint32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7);
MDIF_API uint32_t mdif_TxMode(int32_t a1, uint32_t a2);
MDIF_API uint32_t mdif_CustSetContTx(int32_t a1, uint32_t a2, int32_t a3, int32_t a4);
MDIF_API uint32_t mdif_SetSpan(unsigned char f1, unsigned char f2, int32_t a3, int32_t a4, const char* mac);
MDIF_API uint32_t mdif_FrequencyControl(uint32_t frequency, int32_t first, int32_t last, const char* mac);

/* The enable-parameter block. */
MDIF_API uint32_t mdif_GetEnableParam(enable_operation_request* block);
MDIF_API bool mdif_EnableGetParams(enable_operation_request* block, const char** password);
MDIF_API void mdif_EnableInit(void);
MDIF_API void mdif_EnableSetMacAddress(const char* mac);
MDIF_API void mdif_EnableSetTxQam256(bool on);
MDIF_API void mdif_EnableSetBeaconBackoff(int value);
MDIF_API void mdif_EnableSetLof(int mhz);
MDIF_API void mdif_EnableSetScan(uint32_t mask);
MDIF_API void mdif_EnableSetPlan(uint32_t mask);
MDIF_API bool mdif_EnableSetBand(int lof, int first, int last, uint32_t step);
MDIF_API void mdif_EnableSetOffsetMask(uint32_t mask);
MDIF_API void mdif_EnableSetConstantPower(bool on);
MDIF_API void mdif_EnableSetMaxPower(int value);
MDIF_API void mdif_EnableSetDigOffset(int value);
MDIF_API void mdif_EnableSetMode(eMoca_PreferredNC mode);
MDIF_API bool mdif_EnableSetPassword(const char* password);
MDIF_API bool mdif_EnableSetMocaMode(int mode);
MDIF_API void mdif_EnableSetUpdateLof(int value);
MDIF_API void mdif_EnableSetPerMode(int value);
MDIF_API void mdif_EnableSetPolicing(int value);
MDIF_API void mdif_EnableSetUpdateNvm(int value);
MDIF_API void mdif_EnableSetAttachId(int value);
MDIF_API void mdif_EnableSetListen(int first, int second);
MDIF_API void mdif_EnableSetDualMap(int value);
MDIF_API void mdif_EnableSetUpdateToFlash(bool update);

/* The block's copy in the adapter's flash, and the block's markers. */
MDIF_API uint32_t mdif_EnableInitWithEnaParamsOnFlash(void);
MDIF_API uint32_t mdif_EnableSetFactoryOnFlash(char* mac, int serial);
MDIF_API uint32_t mdif_EnableSetMacOnFlash(char* mac, int value);
MDIF_API uint32_t mdif_EnableCheckMacOnFlash(uint8_t mac[6], int* flags);
MDIF_API uint8_t mdif_SetFactoryCfg(bool on);
MDIF_API uint8_t mdif_GetFactoryCfg(bool on);
MDIF_API uint8_t mdif_SetMocaBand(int band);

/*
 * Link handles. mdif_LinkOpen() opens the interface (live, or a capture
 * file) for the adapter at device_node and starts the link's receive
 * thread; null when it cannot (the reason goes to put, as for
 * mdif_Attach). A handle's live capture takes only the frames that arrive
 * on the interface, never those sent from this machine: an adapter's answer
 * leaving another interface of the machine (a bridge, a simulator's end of
 * a cable) is no answer to this link. mdif_LinkClose() stops the thread, closes the capture and
 * frees the handle; no call on the handle may run or follow. A link whose
 * interface goes away stays open but no longer counts as attached; its
 * commands answer MDIF_NOT_ATTACHED until it is closed. A process that
 * may not capture (no CAP_NET_RAW) reaches the interface through the
 * capture helper, coax-capture-helper ($COAX_CAPTURE_HELPER when set), for
 * mdif_Attach and link handles alike; when the helper ends, the link is
 * lost as when its interface goes away.
 */
MDIF_API mdif_link* mdif_LinkOpen(const char* adapter, uint8_t device_node, mdif_put_fn put);
/* How mdif_LinkOpenWith opens its link; zero fields are the defaults. */
typedef struct mdif_link_options {
    /* The kernel's ring for the frames a live capture takes, in bytes (the
     * kernel keeps it resident while the link is open); 0: 1 MiB, room for
     * a burst of some 500 device messages. A link that only asks, such as
     * one of a search over many interfaces, needs a few kilobytes. Through
     * the capture helper it does not apply: the helper keeps its own. */
    uint32_t ring_bytes;
    uint32_t reserved[3]; /* zero */
} mdif_link_options;
MDIF_STATIC_ASSERT(sizeof(mdif_link_options) == 16, "mdif_link_options is 16 bytes");
/* As mdif_LinkOpen, with options (null: the defaults). */
MDIF_API mdif_link* mdif_LinkOpenWith(const char* adapter, uint8_t device_node, mdif_put_fn put,
                                      const mdif_link_options* options);
MDIF_API void mdif_LinkClose(mdif_link* link);
MDIF_API int mdif_LinkIsAttached(mdif_link* link);
/* The oldest of the link's queued log lines (at most 256 are kept, the
 * oldest dropped first): 1 and the line, cut to size - 1 characters and
 * NUL-terminated, or 0 when none is queued. */
MDIF_API int mdif_LinkReadLog(mdif_link* link, char* line, size_t size);
/* The oldest of the link's queued notifications (at most 16 are kept):
 * 1 and its MDIF_NOTIFY_SIZE bytes, or 0 when none is queued. */
MDIF_API int mdif_LinkReadNotification(mdif_link* link, uint8_t event[MDIF_NOTIFY_SIZE]);
/* Ends the exchange waiting on the link at once, and makes every later
 * command that would wait for an answer return at once without sending;
 * both answer MDIF_TIMEOUT. For a caller that no longer needs the answers
 * (a search over many interfaces that has what it needs). May be called
 * from any thread at any time while the handle is open; the link stays open
 * for its queues and for mdif_LinkClose. A null handle does nothing: the
 * default link is never cancelled. */
MDIF_API void mdif_LinkCancel(mdif_link* link);
/* What a link has received that answered nothing, counted since it was
 * opened: answers that ended no exchange (late, repeated, or to a request
 * the link never made) and answers captured shorter than the data they
 * carry. Tells a silent adapter from one whose answers went astray. */
typedef struct mdif_link_counters {
    uint32_t unmatched_answers;
    uint32_t cut_answers;
} mdif_link_counters;
MDIF_STATIC_ASSERT(sizeof(mdif_link_counters) == 8, "mdif_link_counters is 8 bytes");
/* Fills *counters; 1, or 0 when there is no link (the default one before
 * mdif_Init) or counters is null. */
MDIF_API int mdif_LinkGetCounters(mdif_link* link, mdif_link_counters* counters);
/* Takes the link's log through sink: every line it queues (it is still
 * queued too) and, instead of standard output, its console lines. A null
 * sink puts standard output back. The default link's sink can be set once
 * mdif_Init has created the link. */
MDIF_API void mdif_LinkSetLogSink(mdif_link* link, mdif_log_fn sink, void* user);

/* Hands every message an adapter sends the link to sink as it arrives,
 * with the bytes it came in (its sender, its kind): for a program that shows
 * each one, whatever node sent it, without waiting on the queues. A null
 * sink stops it; a null handle does nothing. */
MDIF_API void mdif_LinkSetMessageSink(mdif_link* link, mdif_message_fn sink, void* user);

/* The log line of an adapter's device message (a DevText or DevLog frame,
 * given whole from its destination address on) exactly as a link queues
 * it; any_device nonzero puts the sender's address first, as a link to
 * MDIF_ANY_DEVICE_NODE does. The line is cut to size - 1 characters and
 * NUL-terminated; returns its whole length, or -1 (line untouched) when the
 * frame is no device message. */
MDIF_API int mdif_FormatDeviceMessage(const uint8_t* frame, size_t length, int any_device, char* line, size_t size);

/* Status queries. */
MDIF_API uint32_t mdif_LinkGetVersion(mdif_link* link, get_version_info* info);
MDIF_API uint32_t mdif_LinkGetMacControl(mdif_link* link, get_mac_ctrl* ctrl);
MDIF_API uint32_t mdif_LinkGetFullMeshRate(mdif_link* link, uint32_t node_mask, get_fmr2* fmr, uint32_t size);
MDIF_API uint32_t mdif_LinkGetLinkProfiles(mdif_link* link, uint32_t node_id, uint32_t selector, uint32_t profile,
                                           void* data, int32_t* length);
MDIF_API uint32_t mdif_LinkGetPhyControl(mdif_link* link, uint32_t words[9]);
MDIF_API uint32_t mdif_LinkReadPHYRate(mdif_link* link, get_moca_phy* phy);
MDIF_API uint32_t mdif_LinkGetAllStats(mdif_link* link, void* stats992);
MDIF_API uint32_t mdif_LinkGetFreqOffset(mdif_link* link, uint32_t argument, uint32_t* offset);
MDIF_API uint32_t mdif_LinkGetPowerState(mdif_link* link, uint32_t* count_and_words);
MDIF_API uint32_t mdif_LinkGetRfCalibration(mdif_link* link, uint32_t* calibration);

/* Control commands. */
MDIF_API uint32_t mdif_LinkEnable(mdif_link* link);
MDIF_API uint32_t mdif_LinkEnableWithPara(mdif_link* link, const enable_operation_request* wire_block);
MDIF_API uint32_t mdif_LinkDisable(mdif_link* link);
MDIF_API uint32_t mdif_LinkFwUpgrade(mdif_link* link);
MDIF_API uint32_t mdif_LinkSetWdg(mdif_link* link, uint32_t value);
MDIF_API uint32_t mdif_LinkReclibrateRF(mdif_link* link);
MDIF_API uint32_t mdif_LinkReCalibrateNova(mdif_link* link);
MDIF_API uint32_t mdif_LinkReqCfgRecovery(mdif_link* link);
MDIF_API uint32_t mdif_LinkSetContTx(mdif_link* link, int32_t a1, uint32_t a2, int32_t a3, int32_t a4, int32_t a5,
                                     int32_t a6, int32_t a7);
MDIF_API uint32_t mdif_LinkTxMode(mdif_link* link, int32_t a1, uint32_t a2);
MDIF_API uint32_t mdif_LinkCustSetContTx(mdif_link* link, int32_t a1, uint32_t a2, int32_t a3, int32_t a4);
MDIF_API uint32_t mdif_LinkSetSpan(mdif_link* link, unsigned char f1, unsigned char f2, int32_t a3, int32_t a4,
                                   const char* mac);
MDIF_API uint32_t mdif_LinkFrequencyControl(mdif_link* link, uint32_t frequency, int32_t first, int32_t last,
                                            const char* mac);

/* The enable-parameter block. */
MDIF_API uint32_t mdif_LinkGetEnableParam(mdif_link* link, enable_operation_request* block);
MDIF_API bool mdif_LinkEnableGetParams(mdif_link* link, enable_operation_request* block, const char** password);
MDIF_API void mdif_LinkEnableInit(mdif_link* link);
MDIF_API void mdif_LinkEnableSetMacAddress(mdif_link* link, const char* mac);
MDIF_API void mdif_LinkEnableSetTxQam256(mdif_link* link, bool on);
MDIF_API void mdif_LinkEnableSetBeaconBackoff(mdif_link* link, int value);
MDIF_API void mdif_LinkEnableSetLof(mdif_link* link, int mhz);
MDIF_API void mdif_LinkEnableSetScan(mdif_link* link, uint32_t mask);
MDIF_API void mdif_LinkEnableSetPlan(mdif_link* link, uint32_t mask);
MDIF_API bool mdif_LinkEnableSetBand(mdif_link* link, int lof, int first, int last, uint32_t step);
MDIF_API void mdif_LinkEnableSetOffsetMask(mdif_link* link, uint32_t mask);
MDIF_API void mdif_LinkEnableSetConstantPower(mdif_link* link, bool on);
MDIF_API void mdif_LinkEnableSetMaxPower(mdif_link* link, int value);
MDIF_API void mdif_LinkEnableSetDigOffset(mdif_link* link, int value);
MDIF_API void mdif_LinkEnableSetMode(mdif_link* link, eMoca_PreferredNC mode);
MDIF_API bool mdif_LinkEnableSetPassword(mdif_link* link, const char* password);
MDIF_API bool mdif_LinkEnableSetMocaMode(mdif_link* link, int mode);
MDIF_API void mdif_LinkEnableSetUpdateLof(mdif_link* link, int value);
MDIF_API void mdif_LinkEnableSetPerMode(mdif_link* link, int value);
MDIF_API void mdif_LinkEnableSetPolicing(mdif_link* link, int value);
MDIF_API void mdif_LinkEnableSetUpdateNvm(mdif_link* link, int value);
MDIF_API void mdif_LinkEnableSetAttachId(mdif_link* link, int value);
MDIF_API void mdif_LinkEnableSetListen(mdif_link* link, int first, int second);
MDIF_API void mdif_LinkEnableSetDualMap(mdif_link* link, int value);
MDIF_API void mdif_LinkEnableSetUpdateToFlash(mdif_link* link, bool update);

/* The block's flash copy and its markers. */
MDIF_API uint32_t mdif_LinkEnableInitWithEnaParamsOnFlash(mdif_link* link);
MDIF_API uint32_t mdif_LinkEnableSetFactoryOnFlash(mdif_link* link, char* mac, int serial);
MDIF_API uint32_t mdif_LinkEnableSetMacOnFlash(mdif_link* link, char* mac, int value);
MDIF_API uint32_t mdif_LinkEnableCheckMacOnFlash(mdif_link* link, uint8_t mac[6], int* flags);
MDIF_API uint8_t mdif_LinkSetFactoryCfg(mdif_link* link, bool on);
MDIF_API uint8_t mdif_LinkGetFactoryCfg(mdif_link* link, bool on);
MDIF_API uint8_t mdif_LinkSetMocaBand(mdif_link* link, int band);

#ifdef __cplusplus
}
#endif

#endif /* DEVLINK_MDIF_H */
