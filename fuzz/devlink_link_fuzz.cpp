// Frames from the adapter, fed through the receive thread's dispatch and
// taken by the exports' own decoders.
//
// Input: one selector byte (which export to call), then frames, each a
// 16-bit big-endian length followed by that many bytes. Every frame is
// dispatched as the receive thread would when the export sends its request;
// answers that do not arrive end the wait at once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include "coax/bytes.hpp"
#include "mdif.hpp"

namespace {

class ReplayLink : public devlink::mdif {
public:
    ReplayLink() : mdif(nullptr, nullptr) {}
    bool IsAttached() override { return true; }
    bool SendFrame(const std::uint8_t*, std::size_t) override {
        // The answer "arrives" while the request goes out, as on a fast cable.
        for (int i = 0; i < 2 && !frames.empty(); ++i) {
            dispatch(frames.front());
            frames.pop_front();
        }
        return true;
    }
    std::uint32_t WaitResponse(devlink::NpIf_Command& frame, std::uint16_t request, std::uint16_t response,
                               unsigned) override {
        return mdif::WaitResponse(frame, request, response, 0);
    }
    std::deque<std::vector<std::uint8_t>> frames;
};

ReplayLink* link() {
    static ReplayLink* l = [] {
        auto* created = new ReplayLink;
        devlink::setInstance(created);
        return created;
    }();
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    ReplayLink* l = link();
    l->frames.clear();
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::size_t n = coax::loadBe16(data + at);
        at += 2;
        const std::size_t take = std::min(n, size - at);
        l->frames.emplace_back(data + at, data + at + take);
        at += take;
    }
    switch (data[0] % 12) {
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
        default: {
            std::uint32_t v;
            mdif_GetFreqOffset(1, &v);
            mdif_GetRfCalibration(&v);
            break;
        }
    }
    // Whatever is left goes through the dispatch with nobody waiting.
    for (const auto& f : l->frames) l->dispatch(f);
    return 0;
}
