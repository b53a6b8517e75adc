// Writes, for one frame of every kind found in the input captures, the frame
// cut at every length: once as a short frame (captured and on-the-wire
// lengths both cut) and once as a frame the capture cut (only the captured
// length short). The dissectors must decode all of them without an error.
//   coax_cut_frames OUT.pcap IN.pcap...
#include <pcap/pcap.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Management frames of one kind share their control field and the four
// words after the header (operation, status, echoed operation, first
// argument); boot frames their length and frame type, and for ACKs whether
// the ACK is final.
std::string kindOf(const unsigned char* data, unsigned length) {
    auto bytes = [&](std::initializer_list<unsigned> offsets) {
        std::string kind;
        for (unsigned at : offsets) kind.push_back(at < length ? static_cast<char>(data[at]) : '\0');
        return kind;
    };
    const bool management = length >= 14 && data[12] == 0x88 && data[13] == 0x70;
    if (management) return bytes({12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31});
    const bool ack = length >= 16 && data[14] == 0 && data[15] == 4;
    return ack ? bytes({12, 13, 14, 15, 26, 27}) : bytes({12, 13, 14, 15});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.pcap IN.pcap...\n", argv[0]);
        return 2;
    }
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* out = dead ? pcap_dump_open(dead, argv[1]) : nullptr;
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::set<std::string> seen;
    unsigned written = 0;
    for (int i = 2; i < argc; ++i) {
        char error[PCAP_ERRBUF_SIZE] = {};
        pcap_t* in = pcap_open_offline(argv[i], error);
        if (!in) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error);
            return 1;
        }
        pcap_pkthdr* header = nullptr;
        const unsigned char* data = nullptr;
        while (pcap_next_ex(in, &header, &data) == 1) {
            if (!seen.insert(kindOf(data, header->caplen)).second) continue;
            const std::vector<unsigned char> frame(data, data + header->caplen);
            for (unsigned cut = 1; cut < frame.size(); ++cut) {
                pcap_pkthdr piece = *header;
                piece.caplen = cut;
                piece.len = cut;
                pcap_dump(reinterpret_cast<unsigned char*>(out), &piece, frame.data());
                piece.len = header->len;
                pcap_dump(reinterpret_cast<unsigned char*>(out), &piece, frame.data());
                written += 2;
            }
        }
        pcap_close(in);
    }
    pcap_dump_close(out);
    pcap_close(dead);
    std::printf("%zu kinds, %u cut frames\n", seen.size(), written);
    return seen.empty() ? 1 : 0;
}
