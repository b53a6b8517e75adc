/*
 * devlink: management link to an Ethernet-over-coax adapter.
 *
 * Plain C interface. Every command returns a 32-bit result code: 0 for
 * success, MDIF_* library codes (top bit set), or the adapter's own negative
 * status word. mdif_InterpretErrorCode() names any of them.
 *
 * Records are filled in host byte order unless a field says otherwise; their
 * layout is part of the interface and pinned below.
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

/* Text sink for the few errors a caller must see at once. */
typedef void (*mdif_put_fn)(const char *text);
/* Prompt function; kept by the library, never called. */
typedef const char *(*mdif_get_fn)(const char *prompt);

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
    uint8_t mac_addr[6];   /* as received */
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
MDIF_API bool mdif_Attach(const char *adapter, uint8_t device_node);
MDIF_API void mdif_Detach(void);
MDIF_API int mdif_IsAttached(void);
MDIF_API int mdif_GetMdifLibVersion(void);
MDIF_API uint32_t mdif_ntohl(uint32_t value);

/* Result names. */
MDIF_API const char *mdif_InterpretErrorCode(uint32_t response_code, uint32_t result);

/* Status queries. */
MDIF_API uint32_t mdif_GetVersion(get_version_info *info);
MDIF_API uint32_t mdif_GetMacControl(get_mac_ctrl *ctrl);

#ifdef __cplusplus
}
#endif

#endif /* DEVLINK_MDIF_H */
