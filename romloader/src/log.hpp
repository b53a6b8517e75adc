// Log layer internals beyond the exported mm_log_* / mm_printf.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace romloader::log {

enum Priority { Emerg = 0, Alert, Crit, Err, Warn, Note, Info, Debug };

// Longest line written as is; longer lines are cut here and end in "...\n".
constexpr std::size_t kLineCut = 154;
constexpr std::size_t kTextMax = 160;
constexpr std::size_t kDumpMax = 9014;
constexpr std::int64_t kRepeatSummaryMicros = 5 * 1000000;

// Where lines go (default standard output); tests point it at a memory stream.
void setOutput(std::FILE* out);
std::FILE* output();

// Where lines go instead while a library run is in progress: each line as
// its priority and text, without time stamp or line end. Console prints
// reach it with kConsoleLevel. Null restores the output stream.
using Sink = void (*)(void* user, int priority, const char* text);
constexpr int kConsoleLevel = Note;
void setSink(Sink sink, void* user);

// The layer's settings and repeat memory, saved and put back around a run
// so that a caller finds them as they were.
struct Saved;
Saved* save();
void restore(Saved* saved);

// Applies the line cut.
std::string cutLine(std::string line);

// Hex dump of a frame (priority debug only).
void dump(std::size_t length, const unsigned char* bytes);

}  // namespace romloader::log

extern "C" int mm_log_VSys(int priority, const char* format, va_list args);
