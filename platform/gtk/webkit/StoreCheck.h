#pragma once
// The engine's SQLite stores in the profile, checked before the engine opens
// them: a damaged one is set aside beside itself, never deleted, and the
// engine makes a new one.
#include <cstdint>
#include <functional>
#include <string>

namespace vcl::webkit {

// Up to this size a store gets SQLite's quick check before the engine starts.
constexpr uint64_t kDeepCheckLimit = 8ull << 20;

// Checks the profile's stores on a thread of its own, then runs `then` from
// the main loop. IndexedDB's databases, which may be large, and any store
// over kDeepCheckLimit only get the look at their header and size here:
// CheckLargeStoresAfterStart does the rest.
void CheckStoresThen(std::string folder, std::function<void()> then);

// SQLite's quick check of every IndexedDB database, and of any other store
// too large for it before the start, on a thread of its own while the engine
// runs. One found damaged is set aside like any other. The engine is not
// asked to drop the site's data: WebKitGTK does so by deleting the site's
// whole IndexedDB folder, the copy set aside and the site's sound databases
// with it. A store the engine had already opened is new again at the next
// start; one it had not, at its first open.
void CheckLargeStoresAfterStart(std::string folder);

struct StoreOutcome {
    bool setAside = false;
    std::string line;  // what was set aside and why, for stderr
};

// One store, synchronously: set aside when damaged, left as it is otherwise
// (a line on stderr says when it cannot be read). deep: SQLite's quick check
// too, for a store of at most deepLimit bytes.
StoreOutcome CheckStore(const std::string& path, bool deep, uint64_t deepLimit = kDeepCheckLimit);

}  // namespace vcl::webkit
