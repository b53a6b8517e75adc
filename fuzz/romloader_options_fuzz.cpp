// The loader's argument vector: words split at NUL bytes of the input,
// parsed twice into the same options to exercise the carry-over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = {"mld"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (!word.empty()) args.push_back(word);
    // Help and version print; the parser's decision is what is fuzzed.
    for (auto& a : args)
        if (a == "-h" || a == "--help" || a == "-v" || a == "--version") a = "-k";
    romloader::options::Options opts;
    std::uint32_t seen = 0;
    romloader::options::parse(args, opts, &seen);
    romloader::options::parse(args, opts, &seen);
    romloader::options::formatOf(opts.file);
    return 0;
}
