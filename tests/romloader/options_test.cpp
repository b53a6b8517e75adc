#include <gtest/gtest.h>

#include <functional>

#include "helpers.hpp"
#include "options.hpp"
#include "romloader/mm.h"

using namespace romloader::options;
using romtest::LogCapture;

namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    Outcome outcome;
    std::uint32_t seen;
    // Checks on the parsed options.
    std::function<void(const Options&)> check;
};

TEST(Options, ParseTable) {
    const Case cases[] = {
        // The application's vector.
        {"application",
         {"File", "-f", "img.bin", "-t", "252", "-p", "5", "-i", "cx0h"},
         Outcome::Ok,
         SeenFile | SeenTarget | SeenPriority | SeenInterface,
         [](const Options& o) {
             EXPECT_EQ(o.file, "img.bin");
             EXPECT_EQ(o.target, 252);
             EXPECT_EQ(o.priority, 5);
             EXPECT_EQ(o.interface, "cx0h");
             EXPECT_EQ(o.format, Format::Raw);
         }},
        // Long names, values after '=' or in the next element.
        {"long with =",
         {"mld", "--file=x_main"},
         Outcome::Ok,
         SeenFile,
         [](const Options& o) { EXPECT_EQ(o.format, Format::Elf); }},
        {"long then keep",
         {"mld", "--file", "x.bin", "--keep"},
         Outcome::Ok,
         SeenFile | SeenKeep,
         [](const Options& o) {
             EXPECT_EQ(o.file, "x.bin");
             EXPECT_TRUE(o.keep);
         }},
        {"long prefix match",
         {"mld", "--targetx", "300"},
         Outcome::Ok,
         SeenTarget,
         [](const Options& o) { EXPECT_EQ(o.target, 300 & 0xFF); }},
        {"interface to first blank",
         {"mld", "--interface", "eth1 extra"},
         Outcome::Ok,
         SeenInterface,
         [](const Options& o) { EXPECT_EQ(o.interface, "eth1"); }},
        {"file to line end",
         {"mld", "-f", "my image.bin\nrest"},
         Outcome::Ok,
         SeenFile,
         [](const Options& o) { EXPECT_EQ(o.file, "my image.bin"); }},
        // Short letters, grouped.
        {"group",
         {"mld", "-kF"},
         Outcome::Ok,
         SeenKeep | SeenForce,
         [](const Options& o) {
             EXPECT_TRUE(o.keep);
             EXPECT_TRUE(o.force);
         }},
        {"group with value",
         {"mld", "-ft", "a.bin", "7"},
         Outcome::Ok,
         SeenFile | SeenTarget,
         [](const Options& o) {
             EXPECT_EQ(o.file, "a.bin");
             EXPECT_EQ(o.target, 7);
         }},
        {"update and srec",
         {"mld", "-u", "-s"},
         Outcome::Ok,
         SeenUpdate,
         [](const Options& o) { EXPECT_TRUE(o.update); }},
        // Ends of parsing without error.
        {"unknown long ends", {"mld", "--quiet", "-q"}, Outcome::Ok, 0, nullptr},
        {"double dash ends", {"mld", "-k", "--", "-q"}, Outcome::Ok, SeenKeep, nullptr},
        {"plain word ends", {"mld", "word", "-q"}, Outcome::Ok, 0, nullptr},
        // Errors.
        {"-f last", {"mld", "-f"}, Outcome::Error, 0, nullptr},
        {"-f then option", {"mld", "-f", "-k"}, Outcome::Error, 0, nullptr},
        {"--file then option", {"mld", "--file", "--keep"}, Outcome::Error, 0, nullptr},
        {"unknown letter", {"mld", "-q"}, Outcome::Error, 0, nullptr},
        {"lone dash", {"mld", "-"}, Outcome::Error, 0, nullptr},
        {"data", {"mld", "--data=1"}, Outcome::Error, 0, nullptr},
        {"help", {"mld", "-k", "-h", "-F"}, Outcome::Error, SeenKeep | SeenHelp, nullptr},
        {"version", {"mld", "--version"}, Outcome::Error, SeenVersion, nullptr},
        // Not one of the loader's long names: parsing ends there, silently.
        {"wait", {"mld", "--wait", "60", "-k"}, Outcome::Ok, 0, [](const Options& o) { EXPECT_FALSE(o.keep); }},
        // Numbers are whole decimal numbers; anything else is refused and
        // leaves the option as it was.
        {"target not a number",
         {"mld", "--target", "abc"},
         Outcome::Error,
         0,
         [](const Options& o) { EXPECT_EQ(o.target, kDefaultTarget); }},
        {"target with letters after",
         {"mld", "-t", "12x"},
         Outcome::Error,
         0,
         [](const Options& o) { EXPECT_EQ(o.target, kDefaultTarget); }},
        {"target out of range", {"mld", "-t", "99999999999"}, Outcome::Error, 0, nullptr},
        {"empty priority",
         {"mld", "--priority="},
         Outcome::Error,
         0,
         [](const Options& o) { EXPECT_EQ(o.priority, kDefaultPriority); }},
        {"priority in hexadecimal", {"mld", "-p", "0x7"}, Outcome::Error, 0, nullptr},
        {"target after a refused priority",
         {"mld", "-p", "x", "-t", "7"},
         Outcome::Error,
         0,
         [](const Options& o) { EXPECT_EQ(o.target, kDefaultTarget); }},
    };
    for (const Case& c : cases) {
        LogCapture cap;
        Options o;
        std::uint32_t seen = 0;
        EXPECT_EQ(parse(c.args, o, &seen), c.outcome) << c.name;
        EXPECT_EQ(seen, c.seen) << c.name;
        if (c.check) c.check(o);
    }
}

TEST(Options, HelpAndVersionTexts) {
    {
        LogCapture cap;
        Options o;
        parse({"mld", "--help"}, o, nullptr);
        std::string t = cap.text();
        EXPECT_EQ(cap.count("MLD(8)\n"), 1);
        EXPECT_NE(t.find("    -F, --force     Force the STxP70 target to download.\n"
                         "                    This is host initiated download, \n"
                         "                    and works only if target supports this mode.\n"
                         "                    Default is target initiated download.\n"),
                  std::string::npos);
        EXPECT_EQ(cap.count("    -p, --priority  Specify log priority, 0..7. Default is 5.\n"), 1);
        EXPECT_EQ(cap.count("the target MAC address in decimal. Default is 1.\n"), 1);
        EXPECT_TRUE(t.ends_with("    -v, --version   Show software version and build date.\n\n"));
    }
    LogCapture cap;
    Options o;
    parse({"mld", "-v"}, o, nullptr);
    EXPECT_EQ(cap.text(), "\nmld v0.1.0.6 (pcap link layer) Dec  1 2015 22:13:19\n\n");
}

TEST(Options, EarlierCallsCarryOver) {
    Options o;
    parse({"mld", "-k", "-f", "first_main", "-i", "a0"}, o, nullptr);
    parse({"mld", "-f", "second.bin"}, o, nullptr);
    EXPECT_TRUE(o.keep);
    EXPECT_EQ(o.interface, "a0");
    EXPECT_EQ(o.file, "second.bin");
    EXPECT_EQ(o.format, Format::Raw);
    EXPECT_EQ(o.seen, SeenKeep | SeenFile | SeenInterface);
}

}  // namespace
