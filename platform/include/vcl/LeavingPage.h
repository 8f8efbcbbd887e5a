#pragma once
// When a page's request for a window may no longer move the view.
//
// Every window a page asks for is opened in the same view, so each request
// is a navigation. Once the person has asked the view to go elsewhere, the
// page still shown is being left: were its requests followed, a page that
// keeps asking would undo every navigation the person makes. Its requests
// are refused until a document of the person's navigation arrives. A request
// the person made in the page itself (a click) is still followed: it is then
// the person's latest wish.
#include <chrono>
#include <optional>

#include "vcl/System.h"

namespace vcl::engine {

class LeavingPage {
public:
    using Clock = std::chrono::steady_clock;
    // A navigation that never brings a document (no answer, a download) ends the leaving here.
    static constexpr Clock::duration kAtMost = std::chrono::seconds(10);

    void PersonNavigated(Clock::time_point now) {
        since_ = now;
        // The page's own navigation may already have its document on the way,
        // to arrive after this request was made; it does not end the leaving.
        straggler_ = std::move(pageTarget_);
        pageTarget_.reset();
    }
    void PageNavigated(String target) { pageTarget_ = std::move(target); }
    void DocumentArrived(const String& source) {
        pageTarget_.reset();
        if (since_ && straggler_ && *straggler_ == source) {
            straggler_.reset();
            return;
        }
        since_.reset();
        straggler_.reset();
    }
    // The page's process is gone, and with it any page that could ask.
    void PageGone() { *this = LeavingPage(); }

    bool Refuses(Clock::time_point now, bool userInitiated) const {
        return !userInitiated && since_ && now - *since_ < kAtMost;
    }
    bool Leaving(Clock::time_point now) const { return Refuses(now, false); }

private:
    std::optional<Clock::time_point> since_;
    std::optional<String> pageTarget_;  // the page's last navigation, until a document arrives
    std::optional<String> straggler_;   // that navigation, when the person acted before it arrived
};

}  // namespace vcl::engine
