#pragma once
// What happens to a page that the person may be leaving, one event a step, in
// the words both tables of that rule use: the rule alone (LayerTest) and the
// window around it (WindowTest). Each table pairs a step with what it expects.
#include <chrono>

#include "vcl/System.h"

namespace selvara::test {

struct LeavingStep {
    enum class Event {
        PersonNavigates,        // the person asks for another page (Home, in the window)
        PersonGoesBack,         // the person presses Back
        EngineKeyNavigates,     // the engine's own key (reload, back, forward) moved the view
        PageNavigates,          // the page's own navigation to uri sets out
        PageAsksForWindow,      // the page's script asks for a window at uri
        PersonClicksForWindow,  // a click in the page asks for a window at uri
        DocumentArrives,        // a document from uri arrives
        PageProcessGone,        // the page's process ended
        TimePasses,             // `time` passes
    };
    Event event;
    vcl::String uri;
    std::chrono::milliseconds time{0};
};

using Leaving = LeavingStep::Event;
inline LeavingStep PersonNavigates() { return {Leaving::PersonNavigates, {}}; }
inline LeavingStep PersonGoesBack() { return {Leaving::PersonGoesBack, {}}; }
inline LeavingStep EngineKeyNavigates() { return {Leaving::EngineKeyNavigates, {}}; }
inline LeavingStep PageNavigates(vcl::String uri) { return {Leaving::PageNavigates, std::move(uri)}; }
inline LeavingStep PageAsksForWindow(vcl::String uri) { return {Leaving::PageAsksForWindow, std::move(uri)}; }
inline LeavingStep PersonClicksForWindow(vcl::String uri) { return {Leaving::PersonClicksForWindow, std::move(uri)}; }
inline LeavingStep DocumentArrives(vcl::String uri) { return {Leaving::DocumentArrives, std::move(uri)}; }
inline LeavingStep PageProcessGone() { return {Leaving::PageProcessGone, {}}; }
inline LeavingStep TimePasses(std::chrono::milliseconds time) { return {Leaving::TimePasses, {}, time}; }

}  // namespace selvara::test
