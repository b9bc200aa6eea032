// Stand-alone driver for the fuzz targets in the test build: feeds every file
// named on the command line (or found directly in a named folder) to the
// target's LLVMFuzzerTestOneInput once, so each corpus, crash reproducers
// included, runs under the sanitizers on every change without libFuzzer.
//   fuzz_<name> <file or folder>...
// Exits 1 when no input was found, so a corpus that went missing fails.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CollectInputs(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (fs::directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec)) {
                if (it->is_regular_file(ec)) {
                    files.push_back(it->path());
                }
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(arg, ec)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "fuzz replay: no such input: %s\n", argv[i]);
        }
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<fs::path> inputs = CollectInputs(argc, argv);
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: no inputs\n");
        return 1;
    }
    for (const fs::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // An exactly sized heap copy, so a read one byte past the input is a
        // sanitizer finding as it would be under libFuzzer.
        const std::size_t size = bytes.size();
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[size == 0 ? 1 : size]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::printf("replay %s (%zu bytes)\n", path.filename().c_str(), size);
        std::fflush(stdout);
        (void)LLVMFuzzerTestOneInput(size == 0 ? nullptr : data.get(), size);
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
