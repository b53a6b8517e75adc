#include "log.hpp"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

#include "clock.hpp"
#include "romloader/mm.h"

namespace romloader::log {
namespace {

constexpr const char* kPriorityNames[] = {"emerg", "alert", "crit", "err", "warn", "note", "info", "debug"};

struct LogCtx {
    int threshold = Err;
    int enable = 0;
    int repeat = 0;
    int repeatPriority = 0;
    std::int64_t lastWritten = 0;  // monotonic microseconds of the last line written
    bool haveLast = false;
    char last[kTextMax] = {};
};

LogCtx g_log;
std::FILE* g_out = nullptr;
Sink g_sink = nullptr;
void* g_sinkUser = nullptr;

// Hands text to the sink line by line; empty lines carry nothing there.
void toSink(int priority, const std::string& text) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        if (end > from) g_sink(g_sinkUser, priority, text.substr(from, end - from).c_str());
        from = end + 1;
    }
}

std::string vformat(const char* format, va_list args) {
    // Most lines fit the stack buffer; one formatting pass then suffices.
    char small[256];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

std::string timeStamp() {
    // Wall-clock local time for people reading the log.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The calendar conversion is redone only when the second changes.
    static time_t cachedSecond = -1;
    static std::tm tm{};
    if (ts.tv_sec != cachedSecond) {
        localtime_r(&ts.tv_sec, &tm);
        cachedSecond = ts.tv_sec;
    }
    unsigned micros = static_cast<unsigned>(ts.tv_nsec / 1000000) * 1000u;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u:%06u ", static_cast<unsigned>(tm.tm_hour),
                  static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec), micros);
    return buf;
}

int writeRaw(const std::string& line, bool flush) {
    std::FILE* out = output();
    std::fwrite(line.data(), 1, line.size(), out);
    if (flush) std::fflush(out);
    return static_cast<int>(line.size());
}

int writeStamped(int priority, const std::string& text) {
    if (g_sink) {
        g_log.lastWritten = clock::monotonicMicros();
        toSink(priority, text);
        return static_cast<int>(text.size());
    }
    std::string line = timeStamp() + kPriorityNames[priority] + " " + text;
    g_log.lastWritten = clock::monotonicMicros();
    return writeRaw(cutLine(std::move(line)), false);
}

void writeRepeatSummary() {
    char buf[64];
    std::snprintf(buf, sizeof buf, "last message repeated %d times\n", g_log.repeat);
    writeStamped(g_log.repeatPriority, buf);
    g_log.repeat = 0;
}

}  // namespace

void setOutput(std::FILE* out) { g_out = out; }

void setSink(Sink sink, void* user) {
    g_sink = sink;
    g_sinkUser = user;
}

struct Saved {
    LogCtx ctx;
};

Saved* save() { return new (std::nothrow) Saved{g_log}; }

void restore(Saved* saved) {
    if (!saved) return;
    g_log = saved->ctx;
    delete saved;
}
std::FILE* output() { return g_out ? g_out : stdout; }

std::string cutLine(std::string line) {
    if (line.size() >= kLineCut) {
        line.resize(kLineCut);
        line += "...\n";
    }
    return line;
}

void dump(std::size_t length, const unsigned char* bytes) {
    if (length == 0 || bytes == nullptr || g_log.threshold < Debug) return;
    std::size_t n = length;
    if (n > kDumpMax) {
        mm_log_Sys(Err, "%s: only dump first %d of %d octets\n", "mm_log_Dump", static_cast<int>(kDumpMax),
                   static_cast<int>(length));
        n = kDumpMax;
    }
    for (std::size_t row = 0; row < n; row += 16) {
        std::string line;
        char cell[32];
        std::snprintf(cell, sizeof cell, "  %08x  ",
                      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(bytes + row)));
        line += cell;
        std::size_t end = row + 16 < n ? row + 16 : n;
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i < end) {
                std::snprintf(cell, sizeof cell, "%02x ", bytes[i]);
                line += cell;
            } else {
                line += "   ";
            }
        }
        for (std::size_t i = row; i < end; ++i) line += (bytes[i] >= 0x20 && bytes[i] < 0x7f) ? char(bytes[i]) : '.';
        line += "\n";
        // A library run hands dump lines on as the debug lines they are.
        if (g_sink) toSink(Debug, line);
        else mm_printf("%s", line.c_str());
    }
}

}  // namespace romloader::log

using namespace romloader::log;

extern "C" {

MLD_API int mm_log_Init(int priority, int enable) {
    g_log = LogCtx{};
    g_log.threshold = priority;
    g_log.enable = enable;
    return priority;
}

MLD_API void mm_log_Fini(void) {}

MLD_API int mm_log_GetPrior(void) { return g_log.threshold; }

MLD_API void mm_log_SetPrior(int priority) {
    if (priority < Emerg || priority > Debug) {
        mm_log_Sys(Err, "%s() bad priority %d\n", "mm_log_SetPrior", priority);
        return;
    }
    g_log.threshold = priority;
}

MLD_API int mm_log_GetEnable(void) { return g_log.enable; }

MLD_API int mm_log_SetEnable(int value) {
    g_log.enable = value;
    return value;
}

int mm_log_VSys(int priority, const char* format, va_list args) {
    // A priority without a name (below 0 or above 7) is not written: the
    // threshold itself is not range-checked and may let it through.
    if (priority > g_log.threshold || priority < Emerg || priority > Debug) return -1;
    std::string text = vformat(format, args);
    // Repeats are compared on the caller's text as the 160-byte buffer held it.
    char cmp[kTextMax] = {};
    std::strncpy(cmp, text.c_str(), kTextMax - 1);
    if (g_log.haveLast && std::strncmp(cmp, g_log.last, kTextMax) == 0) {
        ++g_log.repeat;
        g_log.repeatPriority = priority;
        // A message that keeps repeating is still reported now and then.
        if (romloader::clock::monotonicMicros() - g_log.lastWritten >= kRepeatSummaryMicros) writeRepeatSummary();
        return -1;
    }
    if (g_log.repeat > 0) writeRepeatSummary();
    std::memcpy(g_log.last, cmp, kTextMax);
    g_log.haveLast = true;
    g_log.repeat = 0;
    return writeStamped(priority, text);
}

MLD_API int mm_log_Sys(int priority, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = mm_log_VSys(priority, format, args);
    va_end(args);
    return n;
}

MLD_API int mm_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    if (g_sink) {
        toSink(kConsoleLevel, text);
        return static_cast<int>(text.size());
    }
    return writeRaw(cutLine(std::move(text)), true);
}

MLD_API int mm_sys_CatchSignal(int signum, void (*handler)(int), int) {
    std::signal(signum, handler);
    return 0;
}

}  // extern "C"
