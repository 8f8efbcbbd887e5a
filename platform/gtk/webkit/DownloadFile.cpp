#include "DownloadFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>

#include "ConvenienceRules.h"
#include "Owned.h"

namespace vcl::webkit {
namespace {

constexpr int kRenameAttempts = 100;

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// The names in folder; none when it cannot be read, and then the rename
// without replacing still keeps every file there.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (const gtk::OwnedDir dir(g_dir_open(folder.c_str(), 0, nullptr)); dir) {
        while (const char* n = g_dir_read_name(dir.get())) names.emplace_back(n);
    }
    return names;
}

// The user's Downloads folder (XDG), or ~/Downloads when none is set.
std::string DownloadsFolder() {
    const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (xdg && *xdg) return xdg;
    return Join(g_get_home_dir(), "Downloads");
}

// A file that is already gone is no failure: the engine removes its own.
void Remove(const std::string& path) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return;
    const int err = errno;
    std::fprintf(stderr, "selvara-browser: cannot remove the partial download %s: %s\n", path.c_str(),
                 g_strerror(err));
}

// Moves from to to unless something already has that name: 0, or the system's error.
int MoveNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without that flag: a hard link fails just the same when the name is taken.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    Remove(from);
    return 0;
}

}  // namespace

std::string DownloadFile::Open(std::string_view suggested, const std::vector<std::string>& writing,
                               std::string& failure) {
    folder_ = DownloadsFolder();
    if (g_mkdir_with_parents(folder_.c_str(), 0755) != 0 || access(folder_.c_str(), W_OK | X_OK) != 0) {
        const int err = errno;
        failure = "Cannot write to " + folder_ + ": " + g_strerror(err);
        return {};
    }
    name_ = UniqueFileName(SafeFileName(suggested), Taken(writing));
    partial_ = Join(folder_, name_ + std::string(kPartialSuffix));
    gtk::OwnedError error;
    const gtk::GMemory<gchar> uri(g_filename_to_uri(partial_.c_str(), nullptr, error.Out()));
    if (!uri) {
        failure = "Cannot write to " + folder_ + ": " + gtk::MessageOf(error.get());
        partial_.clear();
        return {};
    }
    return uri.get();
}

int DownloadFile::Finish(const std::vector<std::string>& writing) {
    int err = 0;
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        err = MoveNoReplace(partial_, FinalPath());
        if (err != EEXIST) break;
        // Someone took the name meanwhile: the next free one.
        std::vector<std::string> taken = Taken(writing);
        taken.push_back(name_);
        name_ = UniqueFileName(name_, taken);
    }
    if (err != 0) Discard();
    return err;
}

void DownloadFile::Discard() {
    if (!partial_.empty()) Remove(partial_);
}

std::string DownloadFile::FinalPath() const { return Join(folder_, name_); }

// The names in the folder, and those of downloads still being written.
std::vector<std::string> DownloadFile::Taken(const std::vector<std::string>& writing) const {
    std::vector<std::string> names = FolderNames(folder_);
    names.insert(names.end(), writing.begin(), writing.end());
    return names;
}

}  // namespace vcl::webkit
