// Names of result codes: the library's own (top bit set) and the adapter's
// status words, whose vocabulary depends on the operation's response code.
#include <cstdint>
#include <cstdio>

#include "devlink/mdif.h"

namespace {

constexpr const char* _mdif_ErrorStrings[] = {
    "Unknown", "Timeout", "NotAttached", "SendFailed", "WaitFailed", "InvalidParameters", "NotImplemented",
};

struct StatusName {
    std::int32_t status;
    const char* name;
};

constexpr StatusName kDisableNames[] = {{0, "Success"}, {-1, "Failed"}};
constexpr StatusName kEnableNames[] = {{0, "Success"},         {-1, "Failed"},         {-2, "InvalidParameters"},
                                       {-3, "MocaPhyFailure"}, {-4, "MocaMacFailure"}, {-5, "AlreadyEnabled"}};
constexpr StatusName kGetParamNames[] = {
    {0, "Success"}, {-1, "Failed"}, {-2, "Unsupported"}, {-3, "InvalidParameter"}, {-4, "NotAvailable"}};

template <std::size_t N>
const char* lookup(const StatusName (&table)[N], std::uint32_t result) {
    for (const auto& entry : table)
        if (static_cast<std::uint32_t>(entry.status) == result) return entry.name;
    return nullptr;
}

// Each kind of formatted text has a buffer of its own in each thread; a
// later call of the same kind on the same thread overwrites it. Per thread,
// so that links on several threads can name their results at once.
thread_local char unknownDisable[64];
thread_local char unknownEnable[64];
thread_local char unknownGetParam[64];
thread_local char invalidCode[32];

}  // namespace

extern "C" MDIF_API const char* mdif_InterpretErrorCode(std::uint32_t response, std::uint32_t result) try {
    const std::uint32_t index = result & 0x7fffffffu;
    if ((result & 0x80000000u) && index <= 6) return _mdif_ErrorStrings[index];

    const char* name = nullptr;
    switch (response) {
        case MDIF_RESP_DISABLE:
            if ((name = lookup(kDisableNames, result))) return name;
            std::snprintf(unknownDisable, sizeof unknownDisable, "unknown DisableOp response: 0x%08x", result);
            return unknownDisable;
        case MDIF_RESP_ENABLE:
            if ((name = lookup(kEnableNames, result))) return name;
            std::snprintf(unknownEnable, sizeof unknownEnable, "unknown EnableOp response: 0x%08x", result);
            return unknownEnable;
        case MDIF_RESP_GETPARAM:
            if ((name = lookup(kGetParamNames, result))) return name;
            std::snprintf(unknownGetParam, sizeof unknownGetParam, "unknown GetParam response: 0x%08x", result);
            return unknownGetParam;
        default: std::snprintf(invalidCode, sizeof invalidCode, "InvalidErrorCode 0x%08x", result); return invalidCode;
    }
} catch (...) {
    return "";
}
