// Runs before the engine's context is made, on a thread of its own, so that
// the window never waits on the disk.
#include "StoreCheck.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "Environment.h"
#include "StoreRules.h"

namespace vcl::webkit {
namespace {

std::string Join(const std::string& a, std::string_view b) { return a + "/" + std::string(b); }

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return names;
    while (const dirent* e = readdir(dir.get())) {
        const std::string_view n(e->d_name);
        if (n != "." && n != "..") names.emplace_back(n);
    }
    return names;
}

bool IsFolder(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Where WebKitGTK keeps its SQLite stores under the profile: its fixed files,
// the legacy per-origin layout it uses with a base data folder, and the
// per-origin "storage" layout of newer versions.
std::vector<std::string> FindStores(const std::string& folder) {
    std::vector<std::string> stores{Join(folder, "cookies.sqlite"), Join(folder, "cache/hsts-storage.sqlite"),
                                    Join(folder, "itp/observations.db")};
    const std::string local = Join(folder, "localstorage");
    for (const auto& n : Entries(local))
        if (EndsWith(n, ".localstorage")) stores.push_back(Join(local, n));
    const std::string indexed = Join(folder, "databases/indexeddb/v1");
    for (const auto& origin : Entries(indexed))
        for (const auto& db : Entries(Join(indexed, origin)))
            stores.push_back(Join(Join(Join(indexed, origin), db), "IndexedDB.sqlite3"));
    const std::string storage = Join(folder, "storage");
    for (const auto& top : Entries(storage)) {
        if (!IsFolder(Join(storage, top))) continue;
        for (const auto& frame : Entries(Join(storage, top))) {
            const std::string origin = Join(Join(storage, top), frame);
            if (!IsFolder(origin)) continue;
            stores.push_back(Join(origin, "LocalStorage/localstorage.sqlite3"));
            for (const auto& db : Entries(Join(origin, "IndexedDB")))
                stores.push_back(Join(Join(Join(origin, "IndexedDB"), db), "IndexedDB.sqlite3"));
        }
    }
    return stores;
}

enum class Deep { Ok, Damaged, Busy, Unreadable, Unknown };

struct DeepResult {
    Deep result;
    std::string detail;
};

std::string FileUri(const std::string& path, const char* query) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (g_ascii_isalnum(c) || std::strchr("/-._~", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + query;
}

// The engine orders some columns by collations of its own; the quick check
// reads the pages' structure, not that order, so bytes stand in for them.
void StandInCollation(void*, sqlite3* db, int encoding, const char* name) {
    sqlite3_create_collation(db, name, encoding, nullptr, [](void*, int la, const void* a, int lb, const void* b) {
        const int c = std::memcmp(a, b, static_cast<size_t>(la < lb ? la : lb));
        return c != 0 ? c : la - lb;
    });
}

// SQLite's quick check, read-only: it never writes to the store or rolls a
// journal back; that stays the engine's to do. A store in write-ahead mode
// with no log beside it is open nowhere, and is read as it lies, so that the
// check leaves no files of SQLite's behind.
DeepResult QuickCheck(const std::string& path, bool walMode) {
    struct stat st{};
    const bool asItLies = walMode && lstat((path + "-wal").c_str(), &st) != 0 && errno == ENOENT;
    const std::string uri = FileUri(path, asItLies ? "?immutable=1" : "?mode=ro");
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (db) sqlite3_collation_needed(db.get(), nullptr, StandInCollation);
    const auto classify = [&](int rc) -> DeepResult {
        const std::string msg = db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc);
        switch (rc & 0xFF) {
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB: return {Deep::Damaged, msg};
            case SQLITE_BUSY:
            case SQLITE_LOCKED: return {Deep::Busy, msg};
            case SQLITE_PERM:
            case SQLITE_AUTH:
            case SQLITE_CANTOPEN:
            case SQLITE_READONLY: return {Deep::Unreadable, msg};
            default: return {Deep::Unknown, msg};
        }
    };
    if (opened != SQLITE_OK) return classify(opened);
    sqlite3_busy_timeout(db.get(), 200);
    sqlite3_stmt* rawStmt = nullptr;
    const int prepared = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(1)", -1, &rawStmt, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(rawStmt, sqlite3_finalize);
    if (prepared != SQLITE_OK) return classify(prepared);
    const int stepped = sqlite3_step(stmt.get());
    if (stepped != SQLITE_ROW) return classify(stepped);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const std::string verdict = text ? text : "";
    if (verdict == "ok") return {Deep::Ok, {}};
    return {Deep::Damaged, verdict};
}

bool Exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool MoveNoReplace(const std::string& from, const std::string& to) {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Copies beyond the newest few of this store go, with SQLite's files beside them.
void PruneSetAside(const std::string& folder, const std::string& store) {
    for (const auto& name : SetAsideToRemove(Entries(folder), store)) {
        const std::string path = Join(folder, name);
        struct stat st{};
        // A folder that stood in a store's place may hold anything: it stays.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        for (const auto& suffix : StoreCompanionSuffixes()) unlink((path + suffix).c_str());
        unlink(path.c_str());
    }
}

StoreOutcome SetAside(const std::string& path, const std::string& why) {
    const std::string folder = FolderOf(path), store = NameOf(path);
    std::tm utc{};
    const std::time_t now = std::time(nullptr);
    gmtime_r(&now, &utc);
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string target = Join(folder, SetAsideName(store, utc, attempt));
        bool taken = Exists(target);
        for (const auto& suffix : StoreCompanionSuffixes()) taken = taken || Exists(target + suffix);
        if (taken) continue;
        // SQLite's files go first: a log left behind would be laid over the
        // new store the engine makes in this one's place.
        std::vector<std::string> moved;
        for (const auto& suffix : StoreCompanionSuffixes())
            if (MoveNoReplace(path + suffix, target + suffix)) moved.push_back(suffix);
        if (!MoveNoReplace(path, target)) {
            const int error = errno;
            // The store stays where it is, and so do its files.
            for (const auto& suffix : moved) MoveNoReplace(target + suffix, path + suffix);
            errno = error;
            if (errno == EEXIST) continue;
            std::fprintf(stderr, "selvara-browser: the store %s is damaged (%s) but cannot be set aside: %s\n",
                         path.c_str(), why.c_str(), std::strerror(errno));
            return {};
        }
        chmod(target.c_str(), IsFolder(target) ? 0700 : 0600);
        for (const auto& suffix : moved) chmod((target + suffix).c_str(), 0600);
        PruneSetAside(folder, store);
        return {true, "selvara-browser: set aside the damaged store " + path + " as " + target + ": " + why};
    }
    std::fprintf(stderr, "selvara-browser: the store %s is damaged (%s) but has no free name to be set aside under\n",
                 path.c_str(), why.c_str());
    return {};
}

void LeftAsItIs(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "selvara-browser: cannot check the store %s (%s); left as it is\n", path.c_str(),
                 why.c_str());
}

}  // namespace

StoreOutcome CheckStore(const std::string& path, bool deep, uint64_t deepLimit) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) LeftAsItIs(path, std::strerror(errno));
        return {};
    }
    // A link is the person's own arrangement, not the engine's file.
    if (S_ISLNK(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return SetAside(path, "a folder stands in its place");
    if (!S_ISREG(st.st_mode)) return SetAside(path, "not a regular file");

    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        LeftAsItIs(path, std::strerror(errno));
        return {};
    }
    char header[kStoreHeaderSize];
    const ssize_t got = pread(fd, header, sizeof header, 0);
    const int readError = errno;
    struct stat opened{};
    const bool sized = fstat(fd, &opened) == 0;
    close(fd);
    if (got < 0 || !sized) {
        LeftAsItIs(path, std::strerror(got < 0 ? readError : errno));
        return {};
    }
    struct stat wal{};
    // A log's own header is 32 bytes; anything past it is frames.
    const bool walHasData = stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 32;
    const StoreVerdict v =
        LookAtStore(std::string_view(header, static_cast<size_t>(got)), static_cast<uint64_t>(opened.st_size), walHasData);
    if (v.look == StoreLook::Damaged) return SetAside(path, v.why);
    if (v.look == StoreLook::Empty || !deep) return {};
    const uint64_t total = static_cast<uint64_t>(opened.st_size) + (walHasData ? static_cast<uint64_t>(wal.st_size) : 0);
    if (total > deepLimit) return {};
    const DeepResult r = QuickCheck(path, got >= 19 && header[18] == 2);
    switch (r.result) {
        case Deep::Ok: return {};
        case Deep::Damaged: return SetAside(path, "SQLite finds it damaged: " + r.detail);
        // In use by another instance, or not ours to read: not damaged.
        case Deep::Busy:
        case Deep::Unreadable:
        case Deep::Unknown: LeftAsItIs(path, r.detail); return {};
    }
    return {};
}

namespace {

bool IsIndexedDb(const std::string& path) { return NameOf(path) == "IndexedDB.sqlite3"; }

// Runs work on a thread of its own; should no thread be had, on this one.
void OnAThread(std::function<void()> work) {
    const auto guarded = [](const std::function<void()>& w) {
        try {
            w();
        } catch (...) {
            ReportCaughtException("cannot check the profile's stores");
        }
    };
    try {
        std::thread([work, guarded] { guarded(work); }).detach();
    } catch (...) {
        guarded(work);
    }
}

}  // namespace

void CheckStoresThen(std::string folder, std::function<void()> then) {
    OnAThread([folder = std::move(folder), then = std::move(then)] {
        try {
            for (const auto& store : FindStores(folder)) {
                const StoreOutcome o = CheckStore(store, !IsIndexedDb(store));
                if (o.setAside) std::fprintf(stderr, "%s\n", o.line.c_str());
            }
        } catch (...) {
            ReportCaughtException("cannot check the profile's stores");
        }
        PostToMainLoop(then);
    });
}

void CheckLargeStoresAfterStart(std::string folder) {
    OnAThread([folder = std::move(folder)] {
        for (const auto& store : FindStores(folder)) {
            struct stat st{};
            const bool large = lstat(store.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kDeepCheckLimit;
            if (!IsIndexedDb(store) && !large) continue;
            const StoreOutcome o = CheckStore(store, true, UINT64_MAX);
            if (o.setAside) std::fprintf(stderr, "%s\n", o.line.c_str());
        }
    });
}

}  // namespace vcl::webkit
