#include "engine/tools/package/verified_file_write.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace kavo::tools {

bool WriteFileVerified(std::string_view path, std::string_view bytes) {
    const std::filesystem::path file{std::string(path)};
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            return false;
        }
        out.close();
        if (!out) {
            return false;
        }
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return !error && size == bytes.size();
}

}  // namespace kavo::tools
