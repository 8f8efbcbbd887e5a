/*
 * Gives a test a fresh folder under the system temp directory for its lifetime: the constructor
 * tries random names until create_directory makes a new one, and the destructor restores owner
 * permissions so remove_all can delete everything, ignoring errors.
 */
#pragma once
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace selvara::test {

// A folder of the test's own, removed with everything in it.
struct TempFolder {
    TempFolder() {
        std::random_device random;
        for (;;) {
            path = std::filesystem::temp_directory_path() / ("selvara-perm-" + std::to_string(random()));
            if (std::filesystem::create_directory(path)) break;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path path;
};

}  // namespace selvara::test
