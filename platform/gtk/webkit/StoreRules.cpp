/*
 * Judges a store's file by its first bytes and size, and names, recognises and orders the copies
 * of damaged stores set aside beside it. LookAtStore reads SQLite's header fields at fixed offsets
 * and returns the first fault it finds, or Sound. SetAsideName builds the name that IsSetAsideOf
 * parses back, and SetAsideToRemove uses that parse to pick old copies, oldest first. Nothing here
 * touches files or the clock.
 */
#include "StoreRules.h"

#include <algorithm>
#include <cstdio>

namespace vcl::webkit {
namespace {

constexpr std::string_view kMagic("SQLite format 3\0", 16);
constexpr std::string_view kMarker = ".damaged-";

// Reads width bytes from at as an unsigned big-endian number; the caller keeps the range inside
// bytes and width at most 4.
uint32_t BigEndian(std::string_view bytes, size_t at, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

StoreVerdict Damaged(std::string why) { return {StoreLook::Damaged, std::move(why)}; }

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

StoreVerdict LookAtStore(std::string_view header, uint64_t fileSize, bool walHasData) {
    // A zero-length file whose log holds frames is passed on as Sound, since the log may hold
    // every page.
    if (fileSize == 0) return {walHasData ? StoreLook::Sound : StoreLook::Empty, {}};
    if (fileSize < kStoreHeaderSize || header.size() < kStoreHeaderSize)
        return Damaged("only " + std::to_string(fileSize) + " bytes, shorter than a database's header");
    if (header.substr(0, kMagic.size()) != kMagic) return Damaged("not a database: its header is garbled");
    uint32_t pageSize = BigEndian(header, 16, 2);
    // The two-byte field cannot hold 65536, so SQLite writes 1 for it.
    if (pageSize == 1) pageSize = 65536;
    const bool powerOfTwo = (pageSize & (pageSize - 1)) == 0;
    if (pageSize < 512 || pageSize > 65536 || !powerOfTwo)
        return Damaged("its header is garbled (page size " + std::to_string(pageSize) + ")");
    const auto writeVersion = static_cast<unsigned char>(header[18]);
    const auto readVersion = static_cast<unsigned char>(header[19]);
    if (writeVersion < 1 || writeVersion > 2 || readVersion < 1 || readVersion > 2)
        return Damaged("its header is garbled (file format)");
    // SQLite fixes these three fractions; anything else is not its header.
    if (header[21] != 64 || header[22] != 32 || header[23] != 32)
        return Damaged("its header is garbled (payload fractions)");
    const uint32_t pages = BigEndian(header, 28, 4);
    // The page count at 28 is believed only when the change counter at 24 matches its copy at 92.
    // Example: 10 pages of 4096 bytes expect 40960 bytes, so a 20000-byte file with no log is cut
    // short.
    const bool pagesValid = pages != 0 && BigEndian(header, 24, 4) == BigEndian(header, 92, 4);
    const uint64_t expected = static_cast<uint64_t>(pages) * pageSize;
    if (pagesValid && fileSize < expected && !walHasData)
        return Damaged("cut short: " + std::to_string(fileSize) + " of its " + std::to_string(expected) + " bytes");
    return {StoreLook::Sound, {}};
}

std::string SetAsideName(std::string_view store, const std::tm& utc, int attempt) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string name(store);
    name += kMarker;
    name += stamp;
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name;
}

bool IsSetAsideOf(std::string_view name, std::string_view store) {
    // The length check keeps the substr calls below inside name.
    if (name.size() <= store.size() + kMarker.size() || name.substr(0, store.size()) != store) return false;
    std::string_view rest = name.substr(store.size());
    if (rest.substr(0, kMarker.size()) != kMarker) return false;
    rest.remove_prefix(kMarker.size());
    // YYYY-MM-DD-HHMMSS, then perhaps -N.
    if (rest.size() < 17 || !AllDigits(rest.substr(0, 4)) || rest[4] != '-' || !AllDigits(rest.substr(5, 2)) ||
        rest[7] != '-' || !AllDigits(rest.substr(8, 2)) || rest[10] != '-' || !AllDigits(rest.substr(11, 6)))
        return false;
    rest.remove_prefix(17);
    // A trailing "-wal" or "-shm" fails here, so SQLite's files beside a copy are not taken for
    // copies.
    return rest.empty() || (rest[0] == '-' && AllDigits(rest.substr(1)));
}

std::vector<std::string> SetAsideToRemove(const std::vector<std::string>& names, std::string_view store,
                                          size_t keep) {
    std::vector<std::string> copies;
    for (const auto& n : names)
        if (IsSetAsideOf(n, store)) copies.push_back(n);
    // The stamp sorts by time; a second copy of one second ("-2") after the first.
    std::sort(copies.begin(), copies.end(), [&](const std::string& a, const std::string& b) {
        const size_t stamp = store.size() + kMarker.size() + 17;
        const std::string_view sa(a), sb(b);
        if (sa.substr(0, stamp) != sb.substr(0, stamp)) return sa.substr(0, stamp) < sb.substr(0, stamp);
        // Attempts are digits: the shorter number is the smaller, none is the first.
        const std::string_view na = sa.substr(stamp), nb = sb.substr(stamp);
        // So "", "-2" and "-10" sort in that order, where plain string order would put "-10"
        // before "-2".
        return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
    });
    if (copies.size() <= keep) return {};
    // Dropping the newest keep leaves the oldest: of five copies with keep 3, the two oldest are
    // returned.
    copies.resize(copies.size() - keep);
    return copies;
}

const std::vector<std::string>& StoreCompanionSuffixes() {
    static const std::vector<std::string> suffixes{"-wal", "-shm", "-journal"};
    return suffixes;
}

}  // namespace vcl::webkit
