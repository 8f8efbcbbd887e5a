#pragma once
// Pure rules for the engine's SQLite stores in the profile: what their first
// bytes and size say, and the names of copies set aside. No file system, no
// clock: the caller reads the facts and the time.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vcl::webkit {

// SQLite's header is the file's first 100 bytes.
constexpr size_t kStoreHeaderSize = 100;

// What a look at a store's file found, before SQLite opens it.
enum class StoreLook {
    Sound,    // header and size agree: only SQLite's own check can say more
    Empty,    // zero length: SQLite takes it for a new, empty database
    Damaged,  // the engine would fail on it: set it aside
};

struct StoreVerdict {
    StoreLook look;
    std::string why;  // for Damaged: what is wrong, for the person reading stderr
};

// Judges a regular file of fileSize bytes whose first bytes are header (as
// many as the file has, up to kStoreHeaderSize). walHasData: a write-ahead
// log beside it holds frames, which may complete a file that looks short, so
// a short file is then left to SQLite's own check.
StoreVerdict LookAtStore(std::string_view header, uint64_t fileSize, bool walHasData);

// "cookies.sqlite.damaged-2026-12-13-193012" for a store named cookies.sqlite
// set aside at that UTC time; attempt > 1 adds "-<attempt>" for a second one
// in the same second.
std::string SetAsideName(std::string_view store, const std::tm& utc, int attempt = 1);

// Whether name is a copy of store set aside (SetAsideName's form), not one of
// SQLite's files beside such a copy (its "-wal", "-shm", "-journal").
bool IsSetAsideOf(std::string_view name, std::string_view store);

// Of the names in a folder, the copies of store set aside that go when at
// most `keep` are kept: the oldest first. The names sort by their time.
std::vector<std::string> SetAsideToRemove(const std::vector<std::string>& names, std::string_view store,
                                          size_t keep = 3);

// The files SQLite keeps beside a database: a copy set aside takes them along
// under its new name, or SQLite would lay an old log over a new store.
const std::vector<std::string>& StoreCompanionSuffixes();

}  // namespace vcl::webkit
