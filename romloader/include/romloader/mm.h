/* Utility layers of the firmware loader: raw-Ethernet link, timers, log. */
#ifndef ROMLOADER_MM_H
#define ROMLOADER_MM_H

#include <stdint.h>

#include "romloader/mld.h"

#ifdef __cplusplus
extern "C" {
#endif

struct pcap_if;

/* Link (own address 02:00:00:0a:08:<own_suffix>). The callback gets the
 * captured length and bytes of each accepted frame. */
typedef int (*mm_pcap_recv_fn)(int size, const unsigned char* frame);
MLD_API int mm_pcap_Init(const char* ifname, unsigned char own_suffix, mm_pcap_recv_fn recv_cb);
MLD_API int mm_pcap_Fini(void);
MLD_API int mm_pcap_Send(int unused, int size, const unsigned char* frame);
MLD_API int mm_pcap_CheckRecv(void);
MLD_API int mm_pcap_GetDevList(struct pcap_if** list);
MLD_API int mm_pcap_FreeDevList(struct pcap_if* list);
MLD_API int mm_pcap_SelectInterface(char* name, int length);
MLD_API int mm_eth_AddrToStr(const unsigned char* addr, char* text);
MLD_API int mm_eth_ShowStats(void);

/* One-shot timers, fired from mm_tmr_Expire on the caller's thread. */
typedef void (*mm_tmr_fn)(int handle);
struct mm_tmr_info {
    int32_t handle; /* out: handle of the started timer */
    int32_t id; /* timer ID, names the timer in messages */
    uint32_t timeout; /* microseconds, at least 1000 */
    mm_tmr_fn toutFunc; /* called once on expiry */
};
/* idInfo: a 32-bit count N followed by N + 1 names of 32 characters. */
MLD_API void mm_tmr_Init(const void* idInfo);
MLD_API int mm_tmr_Start(struct mm_tmr_info* info);
MLD_API int mm_tmr_Stop(int handle);
MLD_API int mm_tmr_Expire(void);
/* text must hold 32 characters. */
MLD_API void mm_tmr_IdToStr(int id, char* text);

/* Log: priorities 0 emerg .. 7 debug; a line is written when its priority
 * is at most the threshold. */
MLD_API int mm_log_Init(int priority, int enable);
MLD_API void mm_log_Fini(void);
MLD_API int mm_log_Sys(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
MLD_API int mm_log_GetPrior(void);
MLD_API void mm_log_SetPrior(int priority);
MLD_API int mm_log_GetEnable(void);
MLD_API int mm_log_SetEnable(int value);
MLD_API int mm_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
MLD_API int mm_sys_CatchSignal(int signum, void (*handler)(int), int unused);

#ifdef __cplusplus
}
#endif

#endif
