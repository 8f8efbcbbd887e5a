#pragma once
// The engine's SQLite stores in the profile, checked before the engine opens
// them: a damaged one is set aside beside itself, never deleted, and the
// engine makes a new one.
#include <functional>
#include <string>

namespace vcl::webkit {

// Checks every store in the profile folder on a thread of its own and then
// runs `then` from the main loop. A store of at most kDeepCheckLimit bytes
// also gets SQLite's quick check; a larger one only the look at its header
// and size, so that a big database never holds up the first page.
void CheckStoresThen(std::string folder, std::function<void()> then);

// What the check does with one store, synchronously: sets it aside when
// damaged (with one line on stderr), leaves it otherwise. Returns whether it
// was set aside.
bool CheckStore(const std::string& path, bool deep);

constexpr unsigned long long kDeepCheckLimit = 8ull << 20;

}  // namespace vcl::webkit
