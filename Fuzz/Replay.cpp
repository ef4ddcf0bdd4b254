// The fuzz targets in an ordinary build: `fuzz-replay <name> inputs...` runs every input file
// once through the named target, so that the seeds and the crashes kept as fixtures are replayed
// by the tests without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ReplayTargets.h"

namespace {

std::vector<std::filesystem::path> inputs(const std::filesystem::path &path)
{
    std::vector<std::filesystem::path> out;
    if (std::filesystem::is_directory(path)) {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(path))
            if (entry.is_regular_file())
                out.push_back(entry.path());
        std::sort(out.begin(), out.end());
    } else {
        out.push_back(path);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const ReplayTarget *target = nullptr;
    if (argc > 1)
        for (const ReplayTarget &t : replayTargets)
            if (std::strcmp(t.name, argv[1]) == 0)
                target = &t;
    if (!target) {
        std::fprintf(stderr, "Usage: fuzz-replay <target> files-or-folders...\nTargets:");
        for (const ReplayTarget &t : replayTargets)
            std::fprintf(stderr, " %s", t.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    std::size_t count = 0;
    for (int i = 2; i < argc; ++i) {
        if (!std::filesystem::exists(argv[i])) {
            std::fprintf(stderr, "No such input: %s\n", argv[i]);
            return 2;
        }
        for (const auto &path : inputs(argv[i])) {
            std::ifstream in(path, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::fprintf(stderr, "Running %s\n", path.c_str());
            target->run(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
            ++count;
        }
    }
    std::printf("Replayed %zu inputs\n", count);
    return 0;
}
