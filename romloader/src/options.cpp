#include "options.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "log.hpp"
#include "romloader/mm.h"

namespace romloader::options {
namespace {

enum class Opt { Data, Force, File, Priority, Help, Interface, Srec, Update, Keep, Target, Version };

struct LongName {
    const char* name;
    Opt opt;
    bool takesValue;
};

// Matched in this order; the first name the text begins with wins.
constexpr LongName kLongNames[] = {
    {"data", Opt::Data, true},         {"force", Opt::Force, false},     {"file", Opt::File, true},
    {"priority", Opt::Priority, true}, {"help", Opt::Help, false},       {"interface", Opt::Interface, true},
    {"srec", Opt::Srec, false},        {"update", Opt::Update, false},   {"keep", Opt::Keep, false},
    {"target", Opt::Target, true},     {"version", Opt::Version, false},
};

struct ShortName {
    char letter;
    Opt opt;
    bool takesValue;
};

constexpr ShortName kShortNames[] = {
    {'F', Opt::Force, false},  {'f', Opt::File, true},     {'h', Opt::Help, false},  {'i', Opt::Interface, true},
    {'k', Opt::Keep, false},   {'p', Opt::Priority, true}, {'t', Opt::Target, true}, {'s', Opt::Srec, false},
    {'u', Opt::Update, false}, {'v', Opt::Version, false},
};

// A whole decimal number in the range of an int; anything else is refused
// with the option's name, so that "--target abc" does not become target 0.
bool decimal(const char* option, const std::string& v, long* out) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
        mm_log_Sys(log::Err, "%s: %s takes a decimal number, not '%s'\n", "mld_main", option, v.c_str());
        return false;
    }
    *out = n;
    return true;
}

// Applies one option; false ends parsing with an error.
bool apply(Opt opt, const std::string& value, Options& o, std::uint32_t& seen) {
    long n = 0;
    switch (opt) {
        case Opt::Data: return false;
        case Opt::Force:
            o.force = true;
            seen |= SeenForce;
            break;
        case Opt::File:
            o.file = value.substr(0, value.find_first_of("\r\n"));
            seen |= SeenFile;
            break;
        case Opt::Priority:
            if (!decimal("--priority", value, &n)) return false;
            o.priority = static_cast<int>(n);
            seen |= SeenPriority;
            break;
        case Opt::Help:
            seen |= SeenHelp;
            printUsage();
            return false;
        case Opt::Interface:
            o.interface = value.substr(0, value.find_first_of(" \t\r\n\v\f"));
            seen |= SeenInterface;
            break;
        case Opt::Srec: break;
        case Opt::Update:
            o.update = true;
            seen |= SeenUpdate;
            break;
        case Opt::Keep:
            o.keep = true;
            seen |= SeenKeep;
            break;
        case Opt::Target:
            if (!decimal("--target", value, &n)) return false;
            o.target = static_cast<std::uint8_t>(n & 0xFF);
            seen |= SeenTarget;
            break;
        case Opt::Version:
            seen |= SeenVersion;
            printVersion();
            return false;
    }
    o.format = formatOf(o.file);
    return true;
}

}  // namespace

Format formatOf(const std::string& file) {
    static constexpr std::string_view kElfSuffix = "main";
    return file.ends_with(kElfSuffix) ? Format::Elf : Format::Raw;
}

Outcome parse(const std::vector<std::string>& args, Options& opts, std::uint32_t* seenNow) {
    std::uint32_t seen = 0;
    Outcome outcome = Outcome::Ok;
    // A value is the next element, unless there is none or it is an option.
    auto nextValue = [&](std::size_t& i, std::string* value) {
        if (i + 1 >= args.size() || args[i + 1].starts_with("-")) return false;
        *value = args[++i];
        return true;
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.starts_with("--")) {
            std::string_view text = std::string_view(a).substr(2);
            const LongName* hit = nullptr;
            for (const LongName& n : kLongNames) {
                if (text.starts_with(n.name)) {
                    hit = &n;
                    break;
                }
            }
            if (!hit) break;
            std::string value;
            std::string_view after = text.substr(std::strlen(hit->name));
            if (hit->takesValue) {
                if (after.starts_with("=")) value = std::string(after.substr(1));
                else if (!nextValue(i, &value)) {
                    outcome = Outcome::Error;
                    break;
                }
            }
            if (!apply(hit->opt, value, opts, seen)) {
                outcome = Outcome::Error;
                break;
            }
            continue;
        }
        if (a.starts_with("-")) {
            if (a.size() == 1) {
                outcome = Outcome::Error;
                break;
            }
            bool stop = false;
            for (std::size_t k = 1; k < a.size() && !stop; ++k) {
                const ShortName* hit = nullptr;
                for (const ShortName& n : kShortNames)
                    if (n.letter == a[k]) hit = &n;
                std::string value;
                if (!hit || (hit->takesValue && !nextValue(i, &value)) || !apply(hit->opt, value, opts, seen))
                    stop = true;
            }
            if (stop) {
                outcome = Outcome::Error;
                break;
            }
            continue;
        }
        break;
    }
    opts.seen |= seen;
    if (seenNow) *seenNow = seen;
    return outcome;
}

void printUsage() {
    // Line by line: the console print cuts long texts.
    static constexpr const char* kLines[] = {
        "\n",
        "MLD(8)\n",
        "NAME\n",
        "    mld - download STxP70 program code\n",
        "SYNOPSIS\n",
        "    mld --help\n",
        "    mld --file name --interface device [--target ID]\n",
        "DESCRIPTION\n",
        "    This program downloads an image file to STxP70.\n",
        "OPTIONS\n",
        "    -F, --force     Force the STxP70 target to download.\n",
        "                    This is host initiated download, \n",
        "                    and works only if target supports this mode.\n",
        "                    Default is target initiated download.\n",
        "    -f, --file      Specify name of image file.  E.g. test.img.\n",
        "    -h, --help      Show this manual.\n",
        "    -i, --interface Specify the ethernet interface. If unspecified, a\n",
        "                    list of available interfaces is printed.\n",
        "    -k, --keep      Keep running after downloading is completed.\n",
        "                    Default is exit after download is completed.\n",
    };
    for (const char* line : kLines) mm_printf("%s", line);
    mm_printf("    -p, --priority  Specify log priority, %d..%d. Default is %d.\n", 0, 7, kDefaultPriority);
    mm_printf("    -t, --target    Specify the Target ID. This is the last nibble of\n");
    mm_printf("                    the target MAC address in decimal. Default is %d.\n", kDefaultTarget);
    mm_printf("    -s, --srec      File is SREC format to be flashed by Moca Loader\n");
    mm_printf("    -v, --version   Show software version and build date.\n\n");
}

void printVersion() { mm_printf("\nmld v%s %s %s\n\n", kVersionText, "Dec  1 2015", "22:13:19"); }

}  // namespace romloader::options
