// The profile's store rules: what a store's header and size say, and the
// names of the copies set aside with how many are kept.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StoreRules.h"

using namespace vcl::webkit;

namespace {

// The first 100 bytes of a database SQLite itself wrote, with pages of 4096
// bytes and `rows` rows of 1000 bytes: read back from a real file.
std::string RealHeader(int rows, uint64_t* size) {
    // The database is built in a real file because the test compares against bytes SQLite itself
    // wrote, not against a header assembled by hand.
    char path[] = "/tmp/selvara-store-rules-XXXXXX";
    // mkstemp fills in the XXXXXX and creates an empty file, so SQLite meets an existing
    // zero-length file; the descriptor is only closed, because SQLite reopens the file by its
    // path.
    const int fd = mkstemp(path);
    // EXPECT rather than ASSERT because ASSERT_* can only be used in functions returning void, and
    // this one returns the header.
    EXPECT_GE(fd, 0);
    close(fd);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path, &db), SQLITE_OK);
    // page_size takes effect only when set before the first table exists; synchronous=OFF drops
    // the syncs, which only makes the inserts of a throwaway file faster.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA synchronous=OFF; CREATE TABLE t(v); ", nullptr, nullptr, nullptr), SQLITE_OK);
    // Each row holds a 1000-byte zero blob, so 40 rows need about ten 4096-byte pages, which the
    // caller asserts as more than eight.
    for (int i = 0; i < rows; ++i)
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES(zeroblob(1000))", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing before reading back means the bytes read below are the finished file, not a state
    // still held in SQLite's cache.
    sqlite3_close(db);
    std::ifstream in(path, std::ios::binary);
    // The whole file is read so that *size is its true length; only the first kStoreHeaderSize
    // bytes are returned as the header.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is removed once its bytes are in memory; nothing below reads it again.
    unlink(path);
    *size = bytes.size();
    return bytes.substr(0, kStoreHeaderSize);
}

// Takes the header by value and writes each given byte at at, at+1 and so on, so With(good, 16,
// {0x0F, 0xFF}) changes offsets 16 and 17 and leaves good itself untouched.
std::string With(std::string header, size_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) header[at++] = static_cast<char>(b);
    return header;
}

}  // namespace

// Each row pairs a header and a file size, with or without a write-ahead log, with the verdict
// LookAtStore must give; the rows show that a log makes an empty or cut file Sound, and that a
// page size written as 1 is read as 65536.
TEST(StoreLook, HeaderAndSizeAsTheEngineWouldMeetThem) {
    uint64_t size = 0;
    const std::string good = RealHeader(40, &size);
    // The size check rests on whole pages: a file that is a multiple of 4096 and over eight pages
    // long gives the halved and trimmed sizes below a mismatch.
    ASSERT_EQ(size % 4096, 0u);
    ASSERT_GT(size, 8u * 4096);
    std::string garbled = good;
    // Overwrites only the first 16 bytes, the part the rows call the magic, with a fixed pattern,
    // leaving the rest of a sound header.
    for (size_t i = 0; i < 16; ++i) garbled[i] = static_cast<char>(0xA5 ^ i);

    struct Row {
        const char* what;
        std::string header;
        uint64_t size;
        bool wal;
        StoreLook look;
        // why is searched for in the verdict's reason; an empty why matches every reason, because
        // find("") returns 0.
        const char* why;  // a part of the reason given
    } rows[] = {
        {"as SQLite wrote it", good, size, false, StoreLook::Sound, ""},
        {"grown past its header's count (an older SQLite wrote it)", good, size + 4096, false, StoreLook::Sound, ""},
        {"zero length", "", 0, false, StoreLook::Empty, ""},
        {"zero length with a log", "", 0, true, StoreLook::Sound, ""},
        {"shorter than a header", good.substr(0, 40), 40, false, StoreLook::Damaged, "40 bytes"},
        {"garbled magic", garbled, size, false, StoreLook::Damaged, "garbled"},
        {"all zeros", std::string(100, '\0'), size, false, StoreLook::Damaged, "garbled"},
        {"text file", std::string(100, 'x'), 4096, false, StoreLook::Damaged, "not a database"},
        {"page size not a power of two", With(good, 16, {0x0F, 0xFF}), size, false, StoreLook::Damaged, "page size"},
        {"page size too small", With(good, 16, {0x01, 0x00}), size, false, StoreLook::Damaged, "page size"},
        {"page size 65536 written as 1", With(good, 16, {0x00, 0x01}), size / 4096 * 65536, false, StoreLook::Sound, ""},
        {"unknown file format", With(good, 18, {3, 3}), size, false, StoreLook::Damaged, "file format"},
        {"wrong payload fractions", With(good, 21, {65}), size, false, StoreLook::Damaged, "fractions"},
        {"cut in half", good, size / 2, false, StoreLook::Damaged, "cut short"},
        {"cut in half, a log may complete it", good, size / 2, true, StoreLook::Sound, ""},
        {"cut off mid page", good, size - 100, false, StoreLook::Damaged, "cut short"},
        // An invalid in-header count (change counter and its copy differ) says nothing of the size.
        {"cut, but the header's count is stale", With(good, 92, {0xEE}), size / 2, false, StoreLook::Sound, ""},
    };
    // Every row is checked on three points: the look, a part of the reason, and that a reason is
    // given exactly when the store is Damaged.
    for (const auto& r : rows) {
        const StoreVerdict v = LookAtStore(r.header, r.size, r.wal);
        EXPECT_EQ(v.look, r.look) << r.what << ": " << v.why;
        EXPECT_NE(v.why.find(r.why), std::string::npos) << r.what << ": " << v.why;
        EXPECT_EQ(v.why.empty(), r.look != StoreLook::Damaged) << r.what;
    }
}

// tm_year counts from 1900 and tm_mon from 0, so the name carries the full year and month 12; time
// fields are zero-padded to two digits each, 9:05:07 becoming 090507.
TEST(StoreSetAside, NamesCarryTheStoreAndTheUtcTime) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(SetAsideName("cookies.sqlite", t), "cookies.sqlite.damaged-2026-12-03-090507");
    // A third argument appends "-" and that number after the stamp, for copies set aside within
    // the same second.
    EXPECT_EQ(SetAsideName("cookies.sqlite", t, 2), "cookies.sqlite.damaged-2026-12-03-090507-2");
    // A round trip: any name SetAsideName makes, here with counter 12, is recognised by
    // IsSetAsideOf for the same store.
    EXPECT_TRUE(IsSetAsideOf(SetAsideName("IndexedDB.sqlite3", t, 12), "IndexedDB.sqlite3"));
}

// A copy is the store's exact name, ".damaged-", a full six-part stamp and optionally "-" with
// digits; log, shm and journal suffixes, a trailing dash, a short or non-digit stamp, another
// store, and a prefixed or suffixed store name all fail.
TEST(StoreSetAside, WhichNamesAreCopiesOfAStore) {
    struct Row {
        const char* name;
        bool copy;
    } rows[] = {
        {"cookies.sqlite.damaged-2026-12-03-090507", true},
        {"cookies.sqlite.damaged-2026-12-03-090507-3", true},
        {"cookies.sqlite", false},
        {"cookies.sqlite.damaged-2026-12-03-090507-wal", false},
        {"cookies.sqlite.damaged-2026-12-03-090507-shm", false},
        {"cookies.sqlite.damaged-2026-12-03-090507-journal", false},
        {"cookies.sqlite.damaged-2026-12-03-090507-", false},
        {"cookies.sqlite.damaged-2026-12-03", false},
        {"cookies.sqlite.damaged-2026-12-03-0905xx", false},
        {"cookies.sqlite.damaged-", false},
        {"other.sqlite.damaged-2026-12-03-090507", false},
        {"cookies.sqlite-wal.damaged-2026-12-03-090507", false},
        {"xcookies.sqlite.damaged-2026-12-03-090507", false},
    };
    // Every name is tested against one store, so "other.sqlite" copies count as not being copies
    // here.
    for (const auto& r : rows) EXPECT_EQ(IsSetAsideOf(r.name, "cookies.sqlite"), r.copy) << r.name;
}

// Only copies of the named store count, so the store itself, its "-wal" copy, other stores and
// notes.txt are ignored; of its five copies, the counters -10, -9 and -2 rank newest (10 above 9,
// by number), ahead of the uncounted copy and the older stamp, which are returned in name order.
TEST(StoreSetAside, KeepsTheNewestThreeOfEachStore) {
    const std::vector<std::string> folder = {
        "cookies.sqlite",
        "cookies.sqlite.damaged-2026-12-03-090507",
        "cookies.sqlite.damaged-2026-12-03-090507-wal",
        "cookies.sqlite.damaged-2025-01-01-000000",
        "cookies.sqlite.damaged-2026-12-03-090507-10",
        "cookies.sqlite.damaged-2026-12-03-090507-9",
        "cookies.sqlite.damaged-2026-12-03-090507-2",
        "hsts-storage.sqlite.damaged-2020-01-01-000000",
        "notes.txt",
    };
    EXPECT_EQ(SetAsideToRemove(folder, "cookies.sqlite"),
              (std::vector<std::string>{"cookies.sqlite.damaged-2025-01-01-000000",
                                        "cookies.sqlite.damaged-2026-12-03-090507"}));
    EXPECT_EQ(SetAsideToRemove(folder, "hsts-storage.sqlite"), std::vector<std::string>{});
    // Keeping 5 or more removes nothing; keeping 0 returns all five copies.
    EXPECT_EQ(SetAsideToRemove(folder, "cookies.sqlite", 5), std::vector<std::string>{});
    EXPECT_EQ(SetAsideToRemove(folder, "cookies.sqlite", 0).size(), 5u);
}
