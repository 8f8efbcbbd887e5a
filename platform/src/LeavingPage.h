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

namespace vcl {

class LeavingPage {
public:
    using Clock = std::chrono::steady_clock;
    // A navigation that never brings a document (no answer, a download) ends the leaving here.
    static constexpr Clock::duration kAtMost = std::chrono::seconds(10);
    // How long before the person's request a navigation of the page's may
    // still bring its document after it.
    static constexpr Clock::duration kInFlight = std::chrono::seconds(2);

    void PersonNavigated(Clock::time_point now) {
        since_ = now;
        // The page's own navigations may already have their documents on the
        // way, to arrive after this request was made (a page that asks
        // quickly may have several); none of them ends the leaving.
        straggler_.reset();
        if (pageTarget_ && now - pageTargetAt_ < kInFlight) straggler_ = pageTarget_;
    }
    void PageNavigated(String target, Clock::time_point now) {
        pageTarget_ = std::move(target);
        pageTargetAt_ = now;
    }
    void DocumentArrived(const String& source) {
        if (since_ && straggler_ && *straggler_ == source) return;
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
    std::optional<String> pageTarget_;  // where the page's last navigation went, and when
    Clock::time_point pageTargetAt_;
    std::optional<String> straggler_;  // that address, when it was recent as the person acted
};

}  // namespace vcl
