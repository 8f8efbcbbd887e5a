#pragma once
// Which addresses a page may have handed to another program of the desktop
// (mail, telephone, a chat program's own scheme), and when. Pure rules.
#include <chrono>

#include "vcl/System.h"

namespace vcl::programs {

// The scheme of an address in lower case, as written before its first colon;
// empty when there is none or it is not a well-formed scheme.
String SchemeOf(StringView uri);

// Whether addresses of a scheme (lower case) may ever go to another program.
// Never the schemes that run script, carry a document of their own, name
// local files or the engine's own pages, nor one letter (a drive on Windows).
bool MayHandOn(StringView scheme);

// The site of an origin or address ("https://a.b.example.com:8443/x" is
// "https://example.com"): its scheme and the last labels of its host that a
// person registers. Empty when it has no host.
String SiteOf(StringView address);

// What becomes of one request to open an address in another program.
enum class Launch {
    Refuse,  // nothing opens and nothing is shown
    Ask,     // the person decides, in the window
    Open,    // handed on at once: the person always allows this site
};

struct LaunchRequest {
    StringView uri;
    // The document (or frame) that asked; empty for the program's own navigation.
    StringView initiatingOrigin;
    // The page the window shows.
    StringView pageAddress;
    bool userInitiated = false;
    // A hand-over was already offered for the click that led to this one.
    bool clickUsed = false;
    // The person chose "always allow" for this site.
    bool siteAllowed = false;
};

Launch Decide(const LaunchRequest& request);

// What the bar says, in the interface language ("zh-CN" and the like:
// Chinese; anything else: English).
String QuestionText(const String& site, const String& scheme, const String& program, const String& language);
// No program takes the scheme's links; program: the one that failed to, if any.
String NoProgramText(const String& scheme, const String& program, const String& language);
struct ButtonNames {
    String open, cancel, close;
    // The check box beside Open that keeps the answer for the site and scheme.
    String always;
};
ButtonNames Buttons(const String& language);

// Requests this close after an offered hand-over come from the same click.
inline constexpr std::chrono::milliseconds kOneClick{1000};

}  // namespace vcl::programs
