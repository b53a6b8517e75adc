// Option parsing of the loader's argument vector; pure apart from the
// usage and version texts it prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace romloader::options {

enum Seen : std::uint32_t {
    SeenForce = 1u << 0,
    SeenFile = 1u << 1,
    SeenHelp = 1u << 2,
    SeenInterface = 1u << 3,
    SeenKeep = 1u << 4,
    SeenPriority = 1u << 5,
    SeenTarget = 1u << 6,
    SeenUpdate = 1u << 7,
    SeenVersion = 1u << 8,
};

enum class Format { Raw, Elf };

constexpr int kDefaultPriority = 5;
constexpr int kDefaultTarget = 1;
constexpr const char* kVersionText = "0.1.0.6 (pcap link layer)";

struct Options {
    std::uint32_t seen = 0;
    bool force = false;
    bool keep = false;
    std::string file;
    std::string interface = "eth0";
    int priority = kDefaultPriority;
    std::uint8_t target = kDefaultTarget;
    bool update = false;
    Format format = Format::Raw;
};

enum class Outcome { Ok, Error };

// Parses args (args[0] is the program name) into opts, which keeps what
// earlier calls set. seenNow receives the options recognised in this call.
Outcome parse(const std::vector<std::string>& args, Options& opts, std::uint32_t* seenNow);

// Image format by file name: ELF when it ends in "main".
Format formatOf(const std::string& file);

void printUsage();
void printVersion();

}  // namespace romloader::options
