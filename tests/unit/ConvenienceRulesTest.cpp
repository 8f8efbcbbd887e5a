// The engine's pure rules: zoom steps, print throttle, the bubble's text,
// download names and a download's speed.
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <vector>

#include "ConvenienceRules.h"

using namespace vcl::webkit;

// Each row gives a start level, a direction (+1 up, -1 down, 0 none) and the level expected. A
// level between steps snaps to its neighbour, so 1.05 goes up to 1.1 and down to 1.0. A level
// outside 0.25 to 5.0 is pulled to the nearest end, so 9.0 down gives 5.0 and 0.01 up gives 0.25.
TEST(Zoom, StepsUpAndDownAndStopsAtTheEnds) {
    struct Row {
        double from;
        int direction;
        double to;
    } rows[] = {
        {1.0, +1, 1.1},  {1.0, -1, 0.9},   {0.25, -1, 0.25}, {5.0, +1, 5.0},  {0.26, -1, 0.25},
        {1.05, +1, 1.1}, {1.05, -1, 1.0},  {1.1, -1, 1.0},   {0.33, +1, 0.5}, {4.99, +1, 5.0},
        {9.0, -1, 5.0},  {0.01, +1, 0.25}, {1.0, 0, 1.0},    {7.0, 0, 5.0},
    };
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(NextZoom(r.from, r.direction), r.to) << r.from << " " << r.direction;
    // A NaN level has no neighbour, so it must fall back to 100 %.
    EXPECT_DOUBLE_EQ(NextZoom(std::nan(""), +1), 1.0);
}

TEST(Zoom, WalksEveryStepBothWays) {
    const std::vector<double> steps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                       1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};
    // ZoomSteps must be exactly this ascending table, and adding or removing a step there changes
    // the walk below.
    EXPECT_EQ(ZoomSteps(), steps);
    double level = steps.front();
    // Each result is assigned back into level, so every step starts from the previous answer and
    // one skipped or repeated step fails.
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_DOUBLE_EQ(level = NextZoom(level, +1), steps[i]);
    // i counts down from the second-to-last index to 0, walking from 5.0 back to 0.25.
    for (size_t i = steps.size() - 1; i-- > 0;) EXPECT_DOUBLE_EQ(level = NextZoom(level, -1), steps[i]);
}

// The label rounds to a whole percent and puts a space before the sign, so 0.67 shows as 67 %.
TEST(Zoom, Label) {
    EXPECT_EQ(ZoomLabel(1.0), "100 %");
    EXPECT_EQ(ZoomLabel(0.67), "67 %");
    EXPECT_EQ(ZoomLabel(1.25), "125 %");
}

TEST(PrintThrottle, EachDismissalPausesTwiceAsLongUpToALimit) {
    PrintThrottle t;
    EXPECT_TRUE(t.AllowScript(0));
    double now = 100;
    // The pause starts at 2 s, doubles with each dismissal and stops growing at 32 s.
    const double pauses[] = {2, 4, 8, 16, 32, 32, 32};
    for (double pause : pauses) {
        t.Dismissed(now);
        EXPECT_FALSE(t.AllowScript(now));
        // One hundredth of a second before the pause ends, scripts are still held. At the exact
        // end they are allowed again.
        EXPECT_FALSE(t.AllowScript(now + pause - 0.01)) << pause;
        EXPECT_TRUE(t.AllowScript(now + pause)) << pause;
        // The next dismissal comes one second after the pause ended, soon enough that the strikes
        // keep counting.
        now += pause + 1;
    }
}

TEST(PrintThrottle, AQuietSpellForgetsThePast) {
    PrintThrottle t;
    t.Dismissed(0);
    t.Dismissed(10);
    t.Dismissed(30);
    EXPECT_EQ(t.Strikes(), 3);
    // 331 is 301 s after the dismissal at 30, which is over five minutes. The count starts over at
    // one strike, and the block is the first 2 s pause: 331 + 2 = 333.
    t.Dismissed(331);  // five minutes and a second after the last
    EXPECT_EQ(t.Strikes(), 1);
    EXPECT_DOUBLE_EQ(t.BlockedUntil(), 333);
}

// Control characters, bidirectional marks and C1 controls are dropped, and each malformed,
// overlong or surrogate byte becomes one U+FFFD. max counts characters, not bytes. Over the limit,
// max - 1 characters are kept and an ellipsis is added, so "abcdefg" at 6 gives "abcde…".
TEST(Bubble, ShowsAddressesSafely) {
    struct Row {
        std::string in;
        size_t max;
        std::string out;
    } rows[] = {
        {"https://www.selvara.com/a", 200, "https://www.selvara.com/a"},
        {"https://x/\x01\x1f\x7f" "a\tb\nc", 200, "https://x/abc"},
        {"https://x/\u202Egnp.exe\u202C", 200, "https://x/gnp.exe"},
        {"https://x/\u2066\u2067\u2068\u2069\u200E\u200F\u061C\u2028\u2029\uFEFF", 200, "https://x/"},
        {"https://x/\xC2\x85" "a", 200, "https://x/a"},                     // C1 control NEL
        {"https://x/\xff\xc0\xaf" "a", 200, "https://x/\uFFFD\uFFFD\uFFFDa"},  // malformed and overlong
        {"https://x/\xed\xa0\x80", 200, "https://x/\uFFFD\uFFFD\uFFFD"},      // an encoded surrogate
        {"https://x/\xe8\xaf", 200, "https://x/\uFFFD\uFFFD"},                // cut in the middle
        {"https://x/词典", 200, "https://x/词典"},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcde\u2026"},
        {"词典词典词典词典", 4, "词典词\u2026"},
        {"abc", 0, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(BubbleText(r.in, r.max), r.out) << r.in;
}

TEST(Bubble, AHugeAddressIsCut) {
    std::string huge = "https://www.selvara.com/" + std::string(1 << 20, 'a');
    const std::string shown = BubbleText(huge);
    // With no max given, the cut is at 200 characters, and the ellipsis counts among them.
    EXPECT_EQ(g_utf8_strlen(shown.c_str(), -1), 200);
    // The ellipsis U+2026 takes three bytes in UTF-8, so the last three bytes are checked.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
}

// Only the last path part is kept, whichever slash divides it, and names that are empty or only
// dots become download. A leading or trailing dot and outer spaces are removed, and each of < > :
// " | ? * becomes an underscore.
TEST(DownloadNames, StayInsideTheFolder) {
    struct Row {
        std::string in, out;
    } rows[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\windows\\win.ini", "win.ini"},
        {"dir/", "download"},
        {"..", "download"},
        {".", "download"},
        {"", "download"},
        {"...", "download"},
        {".bashrc", "bashrc"},
        {"  spaced.txt  ", "spaced.txt"},
        {"trailing.", "trailing"},
        {"a\x01\x1f\x7f" "b\nc.txt", "abc.txt"},
        {"evil\u202Etxt.exe", "eviltxt.exe"},
        {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"\xff.txt", "\uFFFD.txt"},
        {"词典.txt", "词典.txt"},
    };
    for (const auto& r : rows) EXPECT_EQ(SafeFileName(r.in), r.out) << r.in;
}

// The cap is 200 bytes. 5000 a's plus .tar.gz are cut to exactly 200 bytes that still end in .gz,
// while 300 three-byte characters are cut at a character boundary, so the result may be shorter
// than 200.
TEST(DownloadNames, VeryLongNamesKeepTheirExtensionAndWholeCharacters) {
    const std::string ascii = SafeFileName(std::string(5000, 'a') + ".tar.gz");
    EXPECT_EQ(ascii.size(), 200u);
    EXPECT_EQ(ascii.substr(ascii.size() - 3), ".gz");
    std::string cjk;
    for (int i = 0; i < 300; ++i) cjk += "词";
    const std::string cut = SafeFileName(cjk + ".txt");
    EXPECT_LE(cut.size(), 200u);
    EXPECT_TRUE(g_utf8_validate(cut.c_str(), -1, nullptr));
    EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
    const std::string noExt = SafeFileName(std::string(300, 'b'));
    // A name without an extension is simply cut at 200 bytes.
    EXPECT_EQ(noExt, std::string(200, 'b'));
}

// A taken name matches ignoring case and Unicode composition, and a .part file also holds its
// name. The number goes before the extension and counts up from 1 until free, so with a.txt and A
// (1).txt.part taken the answer is a (2).txt.
TEST(DownloadNames, NeverTakeAnExistingName) {
    struct Row {
        std::string name;
        std::vector<std::string> taken;
        std::string out;
    } rows[] = {
        {"a.txt", {}, "a.txt"},
        {"a.txt", {"a.txt"}, "a (1).txt"},
        {"a.txt", {"a.txt", "a (1).txt", "a (2).txt"}, "a (3).txt"},
        {"a.txt", {"A.TXT"}, "a (1).txt"},
        {"a.txt", {"a.txt.part"}, "a (1).txt"},
        {"a.txt", {"a.txt", "A (1).txt.part"}, "a (2).txt"},
        {"Ärger.txt", {"ärger.txt"}, "Ärger (1).txt"},
        {"Ärger.txt", {"a\u0308rger.txt"}, "Ärger (1).txt"},  // the same name decomposed
        {"noext", {"noext"}, "noext (1)"},
        {"b.txt", {"a.txt"}, "b.txt"},
    };
    for (const auto& r : rows) EXPECT_EQ(UniqueFileName(r.name, r.taken), r.out) << r.name;
}

// A total of 0 means unknown, so only the received size prints, and a zero or NaN speed is left
// out. Values under 10 of a unit keep one decimal and larger ones keep none, as 3.0 MB against 12
// MB.
TEST(DownloadStatus, SizesAndSpeed) {
    struct Row {
        uint64_t received, total;
        double speed;
        std::string out;
    } rows[] = {
        {0, 0, 0, "0 B"},
        {512, 0, 0, "512 B"},
        {1536, 4096, 0, "1.5 KB of 4.0 KB"},
        {3 << 20, 4 << 20, 512 * 1024, "3.0 MB of 4.0 MB, 512 KB/s"},
        {12ull << 20, 0, 1.5 * (1 << 20), "12 MB, 1.5 MB/s"},
        {5ull << 30, 0, std::nan(""), "5.0 GB"},
    };
    for (const auto& r : rows) EXPECT_EQ(DownloadStatus(r.received, r.total, r.speed), r.out);
    // The largest count, just under 16 EB, must round to 16 EB without overflowing.
    EXPECT_EQ(FormatBytes(UINT64_MAX), "16 EB");
}

TEST(DownloadSpeed, MeasuredOverSpansAndSmoothed) {
    struct Sample {
        uint64_t received;
        double at;
    };
    struct Row {
        const char* what;
        std::vector<Sample> samples;  // writing started at 0
        double speed;
    } rows[] = {
        {"nothing measured yet", {}, 0},
        {"too soon to tell", {{1000, 0.1}}, 0},
        {"the first span as it is", {{1000, 0.5}}, 2000},
        {"a span of exactly a fifth of a second", {{200, 0.2}}, 1000},
        {"the next span weighs 0.4", {{1000, 0.5}, {3000, 1.0}}, 2800},
        {"a sample too soon after the last is left out", {{1000, 0.5}, {1500, 0.6}, {3000, 1.0}}, 2800},
        {"a stalled download slows down", {{1000, 0.5}, {1000, 1.0}}, 1200},
        {"after a span without bytes, the next as it is", {{0, 0.5}, {1000, 1.0}}, 2000},
        {"a count that went back starts again", {{5000, 0.5}, {100, 1.0}}, 0},
        {"and measures from there", {{5000, 0.5}, {100, 1.0}, {600, 1.5}}, 1000},
    };
    // A span shorter than 0.2 s gives no reading, and the first span's rate is taken as it is.
    // Each later span blends as 0.6 old + 0.4 new: 1000 B by 0.5 s is 2000 B/s, then 2000 more by
    // 1.0 s is 4000 B/s, and 0.6 × 2000 + 0.4 × 4000 = 2800. A stalled span gives 0.6 × 2000 =
    // 1200. A count that goes back resets to 0 and measures from the lower count, so 100 to 600 in
    // 0.5 s reads 1000.
    for (const auto& r : rows) {
        SpeedEstimate speed;
        // Every row uses a fresh estimate that starts at time 0 with nothing received.
        speed.Start(0);
        for (const Sample& s : r.samples) speed.Sample(s.received, s.at);
        EXPECT_DOUBLE_EQ(speed.BytesPerSecond(), r.speed) << r.what;
    }
}

TEST(DownloadSpeed, StartingAgainForgetsThePast) {
    SpeedEstimate speed;
    speed.Start(10);
    speed.Sample(4000, 12);
    EXPECT_DOUBLE_EQ(speed.BytesPerSecond(), 2000);
    // Start discards the earlier reading and count. 300 B one second after the restart then reads
    // 300 B/s, measured from zero.
    speed.Start(20);
    EXPECT_DOUBLE_EQ(speed.BytesPerSecond(), 0);
    speed.Sample(300, 21);
    EXPECT_DOUBLE_EQ(speed.BytesPerSecond(), 300);
}
