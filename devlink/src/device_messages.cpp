#include "device_messages.hpp"

#include <cstdio>

#include "coax/bytes.hpp"
#include "coax/device_messages.hpp"
#include "coax/mgmt_frame.hpp"

namespace devlink {
namespace {

namespace dm = coax::device_messages;

constexpr std::array<const char*, 32> kCategories = {
    "Off",           "Fatal",          "Critical",       "Error",        "Warning",      "Notice",
    "Info",          "Debug",          "Retrans_Debug",  "Ofdma_Debug",  "Agc_Debug",    "Alloc_Debug",
    "Odl_Debug",     "Mod_Debug",      "Privacy_Debug",  "AutoIq_Debug", "Concat_Debug", "Lmo_Debug",
    "Cfo_Debug",     "Cam_Debug",      "BackupNc_Debug", "Delay_Debug",  "Taboo_Debug",  "ProfileSeq_Debug",
    "PwrMgmt_Debug", "ProbeBuf_Debug", "PQoS_Debug",     "Frag_Debug",   "L2me_Debug",   "RfCal_Debug",
    "Avb_Debug",     "T3Probe_Debug",
};

// Text from off up to its NUL, ending at limit or at the end of the frame.
std::string boundedText(std::span<const std::uint8_t> frame, std::size_t off, std::size_t limit) {
    std::string text;
    for (std::size_t i = off; i < limit && i < frame.size() && frame[i] != 0; ++i)
        text.push_back(static_cast<char>(frame[i]));
    return text;
}

std::string senderPrefix(std::span<const std::uint8_t> frame) {
    coax::Reader r(frame);
    char text[24];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x: ", r.u8(6), r.u8(7), r.u8(8), r.u8(9), r.u8(10),
                  r.u8(11));
    return text;
}

void cut(std::string& line) {
    if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to four decimal digits; more make the conversion literal.
bool readNumber(std::string_view f, std::size_t& i, int& value) {
    value = 0;
    std::size_t start = i;
    while (i < f.size() && isDigit(f[i])) {
        if (i - start >= 4) return false;
        value = value * 10 + (f[i] - '0');
        ++i;
    }
    return true;
}

}  // namespace

FrameKind classifyCtrl(std::uint16_t ctrl) {
    if (coax::mgmt::isResponse(ctrl)) return FrameKind::Response;
    if (coax::mgmt::isNotify(ctrl)) return FrameKind::Notify;
    switch (ctrl) {
        case coax::mgmt::DevText: return FrameKind::DevText;
        case coax::mgmt::DevLog: return FrameKind::DevLog;
        case coax::mgmt::BootReq: return FrameKind::BootReq;
        default: return FrameKind::Unknown;
    }
}

const char* devLogCategory(std::uint8_t index) {
    return index < kCategories.size() ? kCategories[index] : "Unknown_Debug";
}

std::string expandDeviceFormat(std::string_view f, const std::array<std::uint32_t, 4>& args) {
    std::string out;
    std::size_t next = 0;  // next argument word
    std::size_t i = 0;
    while (i < f.size() && out.size() <= kMaxLineLength) {
        if (f[i] != '%') {
            out.push_back(f[i++]);
            continue;
        }
        const std::size_t start = i++;
        if (i < f.size() && f[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        std::string spec = "%";
        while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) spec.push_back(f[i++]);
        int width = 0, precision = -1;
        bool sane = readNumber(f, i, width);
        if (sane && width > 0) spec += std::to_string(width);
        if (sane && i < f.size() && f[i] == '.') {
            ++i;
            sane = readNumber(f, i, precision);
            if (sane) spec += "." + std::to_string(precision);
        }
        int shortness = 0;  // 1 = h, 2 = hh
        if (sane && i < f.size() && f[i] == 'h') {
            ++i;
            shortness = 1;
            if (i < f.size() && f[i] == 'h') {
                ++i;
                shortness = 2;
            }
        } else if (sane && i < f.size() && f[i] == 'l') {
            ++i;  // a long is 32 bits on the adapter
            if (i < f.size() && f[i] == 'l') sane = false;
        }
        const char conv = i < f.size() ? f[i] : '\0';
        const bool isInteger = conv != '\0' && std::string_view("diouxX").find(conv) != std::string_view::npos;
        if (conv != '\0') ++i;
        if (!sane || !isInteger || next >= args.size() || width > 1023 || precision > 1023) {
            out.append(f.substr(start, i - start));
            continue;
        }
        spec.push_back(conv);
        const std::uint32_t word = args[next++];
        char buf[1100];
        if (conv == 'd' || conv == 'i') {
            long v = shortness == 2   ? static_cast<signed char>(word)
                     : shortness == 1 ? static_cast<short>(word)
                                      : static_cast<std::int32_t>(word);
            spec.insert(spec.size() - 1, "l");
            std::snprintf(buf, sizeof buf, spec.c_str(), v);
        } else {
            unsigned long v = shortness == 2   ? static_cast<unsigned char>(word)
                              : shortness == 1 ? static_cast<unsigned short>(word)
                                               : word;
            spec.insert(spec.size() - 1, "l");
            std::snprintf(buf, sizeof buf, spec.c_str(), v);
        }
        out += buf;
    }
    cut(out);
    return out;
}

std::string formatDevText(std::span<const std::uint8_t> frame, bool anyDevice) {
    coax::Reader r(frame);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x: ", r.be32(dm::TextCode));
    std::string line = anyDevice ? senderPrefix(frame) : std::string();
    line += code;
    line += boundedText(frame, dm::Text, frame.size());
    cut(line);
    return line;
}

std::string formatDevLog(std::span<const std::uint8_t> frame, bool anyDevice) {
    coax::Reader r(frame);
    const auto uptime = static_cast<std::int32_t>(r.be32(dm::LogUptime));
    const std::array<std::uint32_t, 4> args = {r.le32(dm::LogArgs), r.le32(dm::LogArgs + 4), r.le32(dm::LogArgs + 8),
                                               r.le32(dm::LogArgs + 12)};
    char head[128];
    std::snprintf(head, sizeof head, "%02d:%02d:%02d: 0x%08x: %s: ", uptime / 3600, (uptime % 3600) / 60, uptime % 60,
                  r.be32(dm::LogCode), devLogCategory(r.u8(dm::LogCategory)));
    std::string line = anyDevice ? senderPrefix(frame) : std::string();
    line += head;
    line += expandDeviceFormat(boundedText(frame, dm::LogFormat, dm::LogFormatEnd), args);
    cut(line);
    return line;
}

}  // namespace devlink
