#pragma once
// What a page may ask of the person, the rule that says whether to ask, the
// decisions kept per site, and the questions waiting for the person's answer.
// All of it is the same on every engine; the engines only translate.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vcl/System.h"

namespace vcl::permissions {

enum class Kind {
    Notifications,
    Geolocation,
    Camera,
    Microphone,
    CameraAndMicrophone,
    ScreenShare,
    ClipboardRead,
    // The names of the media devices, beyond their bare list.
    DeviceList,
    // A frame of another site asking for its own cookies and storage.
    StorageAccess,
    ProtectedMedia,
    PointerLock,
};
inline constexpr Kind kAllKinds[] = {Kind::Notifications, Kind::Geolocation,  Kind::Camera,
                                     Kind::Microphone,    Kind::CameraAndMicrophone, Kind::ScreenShare,
                                     Kind::ClipboardRead, Kind::DeviceList,   Kind::StorageAccess,
                                     Kind::ProtectedMedia, Kind::PointerLock};

// What is kept for one site and kind: nothing (ask), or the person's answer.
enum class Decision { Ask, Allow, Block };
// What the engine is told to do with a request.
enum class Action { Ask, Allow, Deny };
// What the page is told when it asks what it has (the Permissions API).
enum class State { Prompt, Granted, Denied };
// The person's answer to one question. NotNow (Esc, closing the bar, the page
// going away) denies this request only and is not kept. AllowAlways is Allow
// with the bar's "always" ticked, given only to a question that offers it.
enum class Answer { Allow, Block, NotNow, AllowAlways };

// The name a kind has in the decisions' file; nullopt for a name not known.
const char* KindName(Kind kind);
std::optional<Kind> KindFromName(std::string_view name);

// The kinds a decision about `kind` is kept under: both devices for the two together.
std::vector<Kind> KeptAs(Kind kind);
// Whether the person is ever asked about `kind` (and so whether an answer is kept).
bool Askable(Kind kind);

// The site of an address: "scheme://host[:port]", scheme and host in lower
// case, the scheme's default port left out. Empty for an address that has no
// site of its own (about:, data:, file:, a broken address).
String OriginOf(StringView uri);

using Lookup = std::function<Decision(Kind)>;
// What to do with a request from one site, from what is kept for that site.
Action Decide(Kind kind, const Lookup& kept);
// What the page is told for `kind`: never "prompt" for what it would not be asked.
State Query(Kind kind, const Lookup& kept);

// The question's text and the two buttons' names, in the interface language
// ("zh-CN" and the like: Chinese; anything else: English). frameOrigin is
// named as well when it is not the page's own site.
String QuestionText(Kind kind, const String& pageOrigin, const String& frameOrigin, const String& language);
struct ButtonNames {
    String allow, block, close;
};
ButtonNames Buttons(const String& language);

// Seeing and forgetting one site's decisions: the page's context-menu item,
// what the bar then says, and its two buttons (reset, keep).
String SitePermissionsLabel(const String& language);
// opened: the schemes whose links the site hands to another program without asking.
String SiteDecisionsText(const String& origin, const std::vector<std::pair<Kind, Decision>>& kept,
                         const std::vector<String>& opened, const String& language);
ButtonNames ResetButtons(const String& language);

// The decisions kept per site and kind, in one small file in the profile
// folder, written whole through a temporary file and a rename, owner-only.
class DecisionStore {
public:
    DecisionStore() = default;  // kept in memory only
    // Reads the file if there is one. One that cannot be read or makes no
    // sense is left alone, said once on stderr, and replaced at the next decision.
    explicit DecisionStore(std::filesystem::path file);

    Decision Get(const String& origin, Kind kind) const;
    // Ask forgets the decision. Returns false when the file could not be
    // written (said on stderr); the decision holds for this run all the same.
    bool Set(const String& origin, Kind kind, Decision decision);
    // Forgets every decision about one site; the kinds that were forgotten.
    std::vector<Kind> Reset(const String& origin);

    // Links of a scheme ("mailto") that a site hands to the desktop's program
    // without asking, as the person chose. Only schemes that may ever be
    // handed on are kept; another is refused (false) and never written.
    bool AlwaysOpens(const String& origin, const String& scheme) const;
    bool SetAlwaysOpens(const String& origin, const String& scheme);
    std::vector<String> OpenedSchemes(const String& origin) const;
    std::vector<std::pair<Kind, Decision>> ForSite(const String& origin) const;
    std::vector<std::pair<String, Decision>> ForKind(Kind kind) const;
    const std::filesystem::path& File() const { return file_; }

    // The file's text, and reading it back: nullopt for text that is not one.
    struct Entry {
        String origin;
        Kind kind;
        Decision decision;
        bool operator==(const Entry&) const = default;
    };
    struct Opener {
        String origin;
        String scheme;
        bool operator==(const Opener&) const = default;
    };
    struct Contents {
        std::vector<Entry> entries;
        std::vector<Opener> openers;
        bool operator==(const Contents&) const = default;
    };
    static std::string Serialize(const Contents& contents);
    static std::optional<Contents> Parse(std::string_view text);

private:
    bool Save() const;
    std::filesystem::path file_;
    Contents kept_;
};

// The questions waiting for the person, one shown at a time. A question
// asked again while the same one (same key) waits joins it: one answer
// answers both.
struct Question {
    String key;
    String text;
    String accept, refuse;
    // Which button Enter presses: the refusing one unless said otherwise.
    bool acceptIsDefault = false;
    std::function<void(Answer)> answered;
    // The name of the bar's close button, in the interface language.
    String dismiss;
    // The name of a choice to remember the accepting answer, shown beside
    // it; empty for a question that offers none (answered Allow then).
    String always;
};

class QuestionQueue {
public:
    // True when this question is now the one shown (nothing was before it).
    bool Add(Question question);
    const Question* Front() const { return waiting_.empty() ? nullptr : &waiting_.front().question; }
    size_t Size() const { return waiting_.size(); }
    // Answers the shown question (and those joined to it) and moves to the next.
    // The handlers run after the queue has moved on, so they may ask again.
    void Answer(permissions::Answer answer);
    // The page went away: every question is answered NotNow, the shown one first.
    void Clear();

private:
    struct Waiting {
        Question question;
        std::vector<std::function<void(permissions::Answer)>> joined;
    };
    std::vector<Waiting> waiting_;
};

}  // namespace vcl::permissions
