#pragma once
// Pure rules of the engine's conveniences: no toolkit, no file system, no
// clock. Text here is UTF-8, as GTK and the file system take it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vcl::webkit {

// ---- zoom

// The zoom levels a person steps through, as factors (0.25 ... 5).
const std::vector<double>& ZoomSteps();
// The next step above (direction > 0) or below (direction < 0) level; the
// end step stays where it is. A level between steps goes to the nearest one
// in that direction.
double NextZoom(double level, int direction);
// "125 %" for 1.25.
std::string ZoomLabel(double level);

// ---- print requests a page makes by script

// Each time a print dialog a page asked for is dismissed, the page's next
// requests are ignored for a longer while: 2, 4, 8, 16, then 32 seconds.
// A quiet spell of kForgetAfter forgets the past dismissals.
class PrintThrottle {
public:
    static constexpr double kFirstPause = 2.0;
    static constexpr double kLongestPause = 32.0;
    static constexpr double kForgetAfter = 300.0;

    // Whether a request a page made by script at `now` (seconds) is shown.
    bool AllowScript(double now) const { return now >= blockedUntil_; }
    // The dialog the page asked for was closed at `now`.
    void Dismissed(double now);
    double BlockedUntil() const { return blockedUntil_; }
    int Strikes() const { return strikes_; }

private:
    int strikes_ = 0;
    double blockedUntil_ = 0;
    double lastDismissal_ = -1e300;
};

// ---- the link-target bubble

// An address as the bubble shows it: control characters, bidi controls and
// line separators left out, malformed UTF-8 shown as U+FFFD, and cut to at
// most maxChars characters with an ellipsis at the end. Reads no more of
// the input than the cut needs.
std::string BubbleText(std::string_view address, size_t maxChars = 200);

// ---- downloads

// The longest name given to a downloaded file, in bytes, leaving room under
// the file system's 255 for " (9999)" and the partial file's suffix.
constexpr size_t kMaxFileNameBytes = 200;
constexpr std::string_view kPartialSuffix = ".part";

// A file name that is safe to create inside the downloads folder: only the
// last path element of what the server or page suggested, without control
// or bidi characters, not hidden, not "." or "..", at most kMaxFileNameBytes
// bytes with its extension kept; "download" when nothing is left.
std::string SafeFileName(std::string_view suggested);

// name when no entry of `taken` equals it, ignoring case; otherwise the first
// of "stem (1).ext", "stem (2).ext", ... that is free.
std::string UniqueFileName(const std::string& name, const std::vector<std::string>& taken);

// "0 B", "512 B", "1.5 KB", "12 MB", "1.2 GB" (units of 1024).
std::string FormatBytes(uint64_t bytes);

// What a download's row says under its name.
std::string DownloadStatus(uint64_t received, uint64_t total, double bytesPerSecond);

// How fast a download goes, in bytes a second, as its row shows it: measured
// over spans of at least kSpan seconds, each new span's rate weighing kWeight
// against the figure so far, so that the figure does not jump with every
// burst. 0 until a span has passed.
class SpeedEstimate {
public:
    static constexpr double kSpan = 0.2;
    static constexpr double kWeight = 0.4;

    // Writing starts at `now` (seconds).
    void Start(double now);
    // `received` bytes in all at `now`. A count that went back starts the
    // measure again from there.
    void Sample(uint64_t received, double now);
    double BytesPerSecond() const { return speed_; }

private:
    uint64_t lastBytes_ = 0;
    double lastTime_ = 0;
    double speed_ = 0;
};

}  // namespace vcl::webkit
