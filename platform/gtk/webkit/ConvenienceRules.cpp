/*
 * Pure rules behind the conveniences: zoom steps and their label, the pause before a page may
 * print again, the link bubble's text, and the names, sizes and speeds of downloads. Times come in
 * as plain seconds from the caller, and PrintThrottle and SpeedEstimate keep their state between
 * their owner's calls. BubbleText and SafeFileName drop the same characters through Invisible.
 */
#include "ConvenienceRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Owned.h"
#include "vcl/System.h"

namespace vcl::webkit {
namespace {

// Characters that change how text around them is shown or read: controls,
// bidi embeddings, overrides and isolates, line separators, the BOM.
bool Invisible(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029 ||
           c == 0xFEFF;
}

// Cuts s to at most n bytes without splitting a character.
std::string CutBytes(std::string s, size_t n) {
    if (s.size() <= n) return s;
    size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
    return s;
}

std::string Fold(const std::string& s) {
    // Composed and decomposed accents, and upper and lower case, fold alike; text GLib cannot
    // normalize is compared as given.
    const gtk::GMemory<gchar> normal(g_utf8_normalize(s.c_str(), static_cast<gssize>(s.size()), G_NORMALIZE_NFC));
    if (!normal) return s;
    const gtk::GMemory<gchar> folded(g_utf8_casefold(normal.get(), -1));
    return folded ? std::string(folded.get()) : s;
}

}  // namespace

const std::vector<double>& ZoomSteps() {
    static const std::vector<double> steps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                              1.25, 1.5,  1.75, 2.0, 2.5,  3.0, 4.0, 5.0};
    return steps;
}

double NextZoom(double level, int direction) {
    // A level within kSame of a step counts as that step: 1.003 goes up to 1.1, not 1.0, and 1.2
    // goes to 1.25 up or 1.1 down.
    constexpr double kSame = 0.005;
    const auto& steps = ZoomSteps();
    if (!std::isfinite(level)) return 1.0;
    if (direction > 0) {
        for (double s : steps)
            if (s > level + kSame) return s;
        // Past either end, the level goes to that end's step.
        return steps.back();
    }
    if (direction < 0) {
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            if (*it < level - kSame) return *it;
        return steps.front();
    }
    return std::clamp(level, steps.front(), steps.back());
}

std::string ZoomLabel(double level) {
    return std::to_string(static_cast<long>(std::lround(level * 100))) + " %";
}

void PrintThrottle::Dismissed(double now) {
    // A quiet spell longer than kForgetAfter starts the count again; the first call always does,
    // as lastDismissal_ starts far in the past.
    if (now - lastDismissal_ > kForgetAfter) strikes_ = 0;
    lastDismissal_ = now;
    strikes_ = std::min(strikes_ + 1, 16);
    // The cap of 16 keeps the power of two small. Strikes 1 to 5 give pauses of 2, 4, 8, 16 and 32
    // seconds, and every later strike 32.
    const double pause = std::min(kFirstPause * std::ldexp(1.0, strikes_ - 1), kLongestPause);
    blockedUntil_ = now + pause;
}

std::string BubbleText(std::string_view address, size_t maxChars) {
    std::string out;
    size_t chars = 0;
    size_t i = 0;
    size_t cutAt = 0;  // bytes of out before the last character that still fits with an ellipsis
    while (i < address.size()) {
        const char32_t c = vcl::DecodeUtf8(address, i);
        if (Invisible(c)) continue;
        // A cut keeps maxChars - 1 characters, and the ellipsis makes maxChars. With maxChars 3,
        // "abcd" gives "ab…", and "abc" comes back whole.
        if (chars + 1 == maxChars) cutAt = out.size();
        if (chars == maxChars) {
            out.resize(maxChars == 0 ? 0 : cutAt);
            if (maxChars > 0) out += "\u2026";
            return out;
        }
        vcl::AppendUtf8(out, c);
        ++chars;
    }
    return out;
}

std::string SafeFileName(std::string_view suggested) {
    // Only the last path element, for either kind of separator.
    const size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (size_t i = 0; i < suggested.size();) {
        char32_t c = vcl::DecodeUtf8(suggested, i);
        if (Invisible(c)) continue;
        // Characters other systems refuse, so that the file can be copied anywhere.
        if (c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') c = '_';
        vcl::AppendUtf8(name, c);
    }
    const size_t first = name.find_first_not_of(". \t");
    name = first == std::string::npos ? std::string() : name.substr(first);
    const size_t last = name.find_last_not_of(". \t");
    name = last == std::string::npos ? std::string() : name.substr(0, last + 1);
    if (name.empty()) return "download";
    if (name.size() <= kMaxFileNameBytes) return name;
    const size_t dot = name.rfind('.');
    // The extension stays only if it is at most 16 bytes with its dot. A 250-byte name ending in
    // ".pdf" keeps a 196-byte stem.
    std::string ext = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
    std::string stem = CutBytes(name.substr(0, name.size() - ext.size()), kMaxFileNameBytes - ext.size());
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    return stem.empty() ? CutBytes(name, kMaxFileNameBytes) : stem + ext;
}

std::string UniqueFileName(const std::string& name, const std::vector<std::string>& taken) {
    std::vector<std::string> folded;
    folded.reserve(taken.size());
    for (const auto& t : taken) folded.push_back(Fold(t));
    std::sort(folded.begin(), folded.end());
    auto free = [&](const std::string& candidate) {
        // A name is also taken while its partial file exists, so "a.pdf.part" keeps "a.pdf" from
        // being used.
        return !std::binary_search(folded.begin(), folded.end(), Fold(candidate)) &&
               !std::binary_search(folded.begin(), folded.end(), Fold(candidate + std::string(kPartialSuffix)));
    };
    if (free(name)) return name;
    const size_t dot = name.rfind('.');
    // The number goes before the last dot: "a.tar.gz" becomes "a.tar (1).gz", and ".bashrc"
    // becomes ".bashrc (1)".
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : "";
    for (size_t n = 1;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (free(candidate)) return candidate;
    }
}

std::string FormatBytes(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double v = static_cast<double>(bytes) / 1024.0;
    size_t u = 0;
    // EB is the last unit; a uint64_t holds at most 16 EB.
    while (v >= 1024.0 && u + 1 < std::size(kUnits)) {
        v /= 1024.0;
        ++u;
    }
    char buf[32];
    // Values are cut down, never rounded up: 1535 bytes shows "1.4 KB", 9.99 never prints "10.0",
    // and 12.9 MB shows "12 MB".
    if (v < 10.0) std::snprintf(buf, sizeof buf, "%.1f %s", std::floor(v * 10) / 10, kUnits[u]);
    else std::snprintf(buf, sizeof buf, "%.0f %s", std::floor(v), kUnits[u]);
    return buf;
}

std::string DownloadStatus(uint64_t received, uint64_t total, double bytesPerSecond) {
    std::string s = FormatBytes(received);
    if (total > 0) s += " of " + FormatBytes(total);
    if (bytesPerSecond > 0 && std::isfinite(bytesPerSecond))
        s += ", " + FormatBytes(static_cast<uint64_t>(bytesPerSecond)) + "/s";
    return s;
}

void SpeedEstimate::Start(double now) {
    *this = SpeedEstimate();
    lastTime_ = now;
}

void SpeedEstimate::Sample(uint64_t received, double now) {
    if (received < lastBytes_) {
        Start(now);
        lastBytes_ = received;
        return;
    }
    // A sample less than kSpan after the last kept one is skipped, and its bytes count toward the
    // next span.
    if (now - lastTime_ < kSpan) return;
    const double rate = static_cast<double>(received - lastBytes_) / (now - lastTime_);
    // The first span's rate is taken as it stands. After that, 1000 B/s so far and a span at 2000
    // B/s give 0.6 × 1000 + 0.4 × 2000 = 1400.
    speed_ = speed_ == 0 ? rate : (1 - kWeight) * speed_ + kWeight * rate;
    lastBytes_ = received;
    lastTime_ = now;
}

}  // namespace vcl::webkit
