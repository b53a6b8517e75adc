// Frames from the adapter, taken by the exports' own decoders.
//
// Input: one selector byte, then frames, each a 16-bit big-endian length
// followed by that many bytes (the top bit of the length marks a frame the
// capture cut: its wire length is one byte more than what was captured).
//
// Selector: bits 0-4 choose the export (24: the enable block's setters, with
// values from the frames); bit 7 sends the frames through the
// capture path first: they are written to a capture file, which the link's
// capture layer opens, filters as an attached link does and reads, so only
// what passes its filter and its cut-frame check reaches the exports; bit 6
// then ends the file in the middle of its last record. Bit 5 makes the link
// listen to any device node.
//
// Every line the link logs and every adapter message it hands on reach the
// sinks a program sets, and what is left in the queues is taken as a caller
// takes it; each must be whole and within its bound.
//
// The request "goes out" with the first frame dispatched as the receive
// thread would; every wait dispatches the next one before it looks, so an
// exchange that skips a wrong or stale answer waits on and may take the
// right one behind it. When the frames run out the wait ends at once.
#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "capture.hpp"
#include "coax/bytes.hpp"
#include "coax/mgmt_frame.hpp"
#include "device_messages.hpp"
#include "mdif.hpp"

namespace {

struct Frame {
    std::vector<std::uint8_t> bytes;
    bool cut = false;
};

class ReplayLink : public devlink::mdif {
public:
    ReplayLink() : mdif(nullptr, nullptr) {}
    bool IsAttached() override { return true; }
    bool SendFrame(const std::uint8_t*, std::size_t) override {
        // The answer "arrives" while the request goes out, as on a fast cable.
        dispatchNext();
        return true;
    }
    std::uint32_t WaitResponse(devlink::NpIf_Command& frame, std::uint16_t request, std::uint16_t response,
                               unsigned) override {
        dispatchNext();
        return mdif::WaitResponse(frame, request, response, 0);
    }
    void dispatchNext() {
        if (frames.empty()) return;
        dispatch(frames.front());
        frames.pop_front();
    }
    std::deque<std::vector<std::uint8_t>> frames;
};

void checkLine(const char* line) {
    // A level prefix ("WARNING: ") and a line of the formatter's length at most.
    if (!line || std::strlen(line) > devlink::kMaxLineLength + 16) std::abort();
}
void onLine(void*, int, const char* line) { checkLine(line); }
void onMessage(void* user, const std::uint8_t* frame, std::size_t length) {
    if ((length && !frame) || length > 0x7fff) std::abort();
    ++*static_cast<std::size_t*>(user);
}
std::size_t gMessages = 0;

ReplayLink* link() {
    static ReplayLink* l = [] {
        auto* created = new ReplayLink;
        devlink::setInstance(created);
        created->setLogSink(onLine, nullptr);
        created->setMessageSink(onMessage, &gMessages);
        return created;
    }();
    return l;
}

// Writes the frames as a capture file and reads them back through the
// link's capture layer; what it hands on replaces the frames.
void throughCapture(std::vector<Frame>& frames, bool endMidRecord, bool anyDevice) {
    static char path[] = "/tmp/devlink_capture_fuzzXXXXXX";
    static const int fd = mkstemp(path);
    if (fd < 0) return;
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = dead ? pcap_dump_open(dead, path) : nullptr;
    if (!dumper) {
        if (dead) pcap_close(dead);
        frames.clear();
        return;
    }
    for (const Frame& f : frames) {
        pcap_pkthdr header{};
        header.caplen = static_cast<bpf_u_int32>(f.bytes.size());
        header.len = header.caplen + (f.cut ? 1 : 0);
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, f.bytes.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    if (endMidRecord && !frames.empty() && !frames.back().bytes.empty()) {
        const off_t end = lseek(fd, 0, SEEK_END);
        if (end > 0 && ftruncate(fd, end - 1) != 0) return;
    }
    frames.clear();

    bool offline = false;
    std::string error;
    devlink::capture::Capture* capture = devlink::capture::open(path, offline, error);
    if (!capture) return;
    if (!offline) std::abort();  // a file is never opened live
    // The filter an attached link sets, for the adapter's usual node or any.
    const std::string host = coax::mgmt::nodeMacText(coax::mgmt::kHostNode);
    const std::string filter = anyDevice ? "ether[12:2]=0x8870 and ether dst " + host
                                         : "ether[12:2]=0x8870 and ether src " +
                                               coax::mgmt::nodeMacText(coax::mgmt::kDefaultDeviceNode) +
                                               " and ether dst " + host;
    if (!devlink::capture::setFilter(capture, filter, error)) std::abort();
    for (int reads = 0; reads < 4096; ++reads) {
        std::span<const std::uint8_t> frame;
        const devlink::capture::ReadResult r = devlink::capture::next(capture, frame, error);
        if (r == devlink::capture::ReadResult::Frame) {
            frames.push_back({{frame.begin(), frame.end()}, false});
            continue;
        }
        if (r == devlink::capture::ReadResult::Truncated) continue;
        break;  // End, Error; a file never times out
    }
    if (devlink::capture::dropped(capture) != 0) std::abort();  // a file drops nothing
    devlink::capture::close(capture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    ReplayLink* l = link();
    l->frames.clear();
    const std::uint8_t selector = data[0];
    std::vector<Frame> frames;
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint16_t word = coax::loadBe16(data + at);
        at += 2;
        const std::size_t take = std::min<std::size_t>(word & 0x7fff, size - at);
        frames.push_back({{data + at, data + at + take}, (word & 0x8000) != 0});
        at += take;
    }
    if (selector & 0x80) throughCapture(frames, selector & 0x40, selector & 0x20);
    for (auto& f : frames) l->frames.push_back(std::move(f.bytes));

    switch (selector & 0x1f) {
        case 0: {
            get_version_info v;
            mdif_GetVersion(&v);
            break;
        }
        case 1: {
            get_mac_ctrl m;
            mdif_GetMacControl(&m);
            break;
        }
        case 2: {
            get_fmr2 f;
            mdif_GetFullMeshRate(1, &f, sizeof f);
            break;
        }
        case 3: {
            std::uint8_t buffer[436];
            std::int32_t length = sizeof buffer;
            mdif_GetLinkProfiles(1, 0, 141, buffer, &length);
            break;
        }
        case 4: {
            std::uint32_t w[9];
            mdif_GetPhyControl(w);
            break;
        }
        case 5: {
            get_moca_phy p;
            mdif_ReadPHYRate(&p);
            break;
        }
        case 6: {
            std::uint8_t s[992];
            mdif_GetAllStats(s);
            break;
        }
        case 7: {
            std::uint32_t p[248];
            mdif_GetPowerState(p);
            break;
        }
        case 8: {
            enable_operation_request b;
            mdif_GetEnableParam(&b);
            break;
        }
        case 9: mdif_EnableInitWithEnaParamsOnFlash(); break;
        case 10: {
            std::uint8_t mac[6];
            int flags;
            mdif_GetFactoryCfg(true);
            mdif_EnableCheckMacOnFlash(mac, &flags);
            break;
        }
        case 11: {
            std::uint32_t v;
            mdif_GetFreqOffset(1, &v);
            mdif_GetRfCalibration(&v);
            break;
        }
        // The control commands: enable and disable wait once for their
        // answer, the radio test settings exchange SetParam.
        case 12: mdif_Disable(); break;
        case 13: {
            mdif_EnableInit();
            mdif_Enable();
            break;
        }
        case 14: {
            enable_operation_request b{};
            mdif_EnableWithPara(&b);
            break;
        }
        case 15: mdif_setWdg(30); break;
        case 16: mdif_SetContTx(1, 2, 3, 4, 5, 6, 7); break;
        case 17: mdif_TxMode(1, 0x12345678); break;
        case 18: mdif_CustSetContTx(1, 2, 3, 4); break;
        case 19: mdif_SetSpan(1, 2, 3, 4, "02:00:00:0a:08:01"); break;
        case 20: mdif_FrequencyControl(0x04b00514, 1, 2, "02:00:00:0a:08:02"); break;
        case 21: {
            mdif_fwUpgrade();
            mdif_ReclibrateRF();
            mdif_ReCalibrateNova();
            mdif_ReqCfgRecovery();
            break;
        }
        case 22: {
            mdif_SetFactoryCfg(true);
            mdif_SetMocaBand(1);
            char mac[] = "02:00:00:0a:08:03";
            mdif_EnableSetFactoryOnFlash(mac, 7);
            mdif_EnableSetMacOnFlash(mac, 1);
            break;
        }
        case 24: {
            // The enable block as a program fills it before an EnableOp: the
            // values come from the first frame, the texts (MAC address,
            // password) from the ones after it.
            std::vector<std::uint8_t> v = l->frames.empty() ? std::vector<std::uint8_t>{} : l->frames.front();
            v.resize(40, 0);
            auto word = [&v](std::size_t at) { return static_cast<int>(coax::loadBe32(v.data() + at)); };
            auto text = [l](std::size_t k) {
                return k < l->frames.size() ? std::string(l->frames[k].begin(), l->frames[k].end()) : std::string();
            };
            mdif_EnableInit();
            mdif_EnableSetMacAddress(text(1).c_str());
            mdif_EnableSetPassword(text(2).c_str());
            mdif_EnableSetTxQam256(v[0] & 1);
            mdif_EnableSetBeaconBackoff(word(0));
            mdif_EnableSetLof(word(4));
            mdif_EnableSetScan(static_cast<std::uint32_t>(word(8)));
            mdif_EnableSetPlan(static_cast<std::uint32_t>(word(12)));
            mdif_EnableSetBand(word(4), word(16), word(20), static_cast<std::uint32_t>(word(24)));
            mdif_EnableSetOffsetMask(static_cast<std::uint32_t>(word(28)));
            mdif_EnableSetConstantPower(v[1] & 1);
            mdif_EnableSetMaxPower(word(32));
            mdif_EnableSetDigOffset(word(36));
            mdif_EnableSetMode(word(0));
            mdif_EnableSetMocaMode(word(8));
            mdif_EnableSetUpdateLof(v[2]);
            mdif_EnableSetPerMode(v[3]);
            mdif_EnableSetPolicing(v[4]);
            mdif_EnableSetUpdateNvm(v[5]);
            mdif_EnableSetAttachId(v[6]);
            mdif_EnableSetListen(v[7], v[8]);
            mdif_EnableSetDualMap(v[9]);
            mdif_EnableSetUpdateToFlash(v[10] & 1);
            enable_operation_request b{};
            const char* password = nullptr;
            mdif_EnableGetParams(&b, &password);
            if (!password) std::abort();
            mdif_FrequencyControl(static_cast<std::uint32_t>(word(4)) % 2000, word(16), word(20), text(1).c_str());
            break;
        }
        default: {
            // The names of result codes, for words taken from the frames.
            for (const auto& f : l->frames) {
                if (f.size() < 8) continue;
                const char* text = mdif_InterpretErrorCode(coax::loadBe32(f.data()), coax::loadBe32(f.data() + 4));
                if (!text || std::strlen(text) > 64) std::abort();
            }
            break;
        }
    }
    // Whatever is left goes through the dispatch with nobody waiting.
    for (const auto& f : l->frames) l->dispatch(f);
    // The queues as a caller drains them, each line whole; an adapter
    // message is handed on at most once per frame handled.
    for (std::string line; l->takeLogLine(line);) checkLine(line.c_str());
    for (devlink::notify_event event; l->takeNotification(event);) {}
    if (gMessages > l->framesHandled()) std::abort();
    return 0;
}
