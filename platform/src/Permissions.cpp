/*
 * Keeps and applies a person's per-site permission decisions. Kind names and texts come from one
 * table. OriginOf reduces addresses to the canonical http(s) origin that is the key everywhere,
 * and Decide turns stored decisions into what happens to a request. The text functions build the
 * bar and site-panel wording in English or Chinese. DecisionStore loads its file once in the
 * constructor, holds entries and always-open schemes in memory, and rewrites the whole file
 * through Save after each change, while QuestionQueue shows one question at a time and lets later
 * ones with the same key share its answer.
 */
#include "vcl/Permissions.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "OtherPrograms.h"

namespace vcl::permissions {
namespace {

// One row per kind: its name in the file, the phrase that follows "wants to" in the bar, and the
// noun used in the site-decisions summary, each in English and Chinese.
struct KindInfo {
    Kind kind;
    const char* name;
    const char16_t* english;
    const char16_t* chinese;
    const char16_t* englishNoun;
    const char16_t* chineseNoun;
};

// The name strings are what the decisions file stores, so renaming one makes existing lines of
// that kind unknown, and Parse skips them on load.
constexpr KindInfo kKinds[] = {
    {Kind::Notifications, "notifications", u"show you notifications", u"向你发送通知", u"Notifications", u"通知"},
    {Kind::Geolocation, "geolocation", u"know your location", u"获取你的位置", u"Location", u"位置"},
    {Kind::Camera, "camera", u"use your camera", u"使用你的摄像头", u"Camera", u"摄像头"},
    {Kind::Microphone, "microphone", u"use your microphone", u"使用你的麦克风", u"Microphone", u"麦克风"},
    {Kind::CameraAndMicrophone, "camera-and-microphone", u"use your camera and microphone",
     u"使用你的摄像头和麦克风", u"Camera and microphone", u"摄像头和麦克风"},
    {Kind::ScreenShare, "screen-share", u"share your screen", u"共享你的屏幕", u"Screen sharing", u"屏幕共享"},
    {Kind::ClipboardRead, "clipboard-read", u"read what you copied", u"读取你复制的内容", u"Clipboard", u"剪贴板"},
    {Kind::DeviceList, "device-list", u"know which cameras and microphones you have", u"查看你有哪些摄像头和麦克风", u"Device list", u"设备列表"},
    {Kind::StorageAccess, "storage-access", u"use its cookies and stored data here", u"在此使用它的 Cookie 和存储的数据", u"Storage access", u"存储访问"},
    {Kind::ProtectedMedia, "protected-media", u"play protected media", u"播放受保护的内容", u"Protected media", u"受保护的内容"},
    {Kind::PointerLock, "pointer-lock", u"lock your mouse pointer", u"锁定你的鼠标指针", u"Pointer lock", u"指针锁定"},
};

// A kind that is not in the table falls back to the first row, the notifications one.
const KindInfo& Info(Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k;
    return kKinds[0];
}

// True for "zh", "ZH", "zh-CN", "zh_TW" or "zh.UTF-8"; false for "zhx" or anything shorter than
// two characters.
bool Chinese(const String& language) {
    if (language.size() < 2) return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
    if (lower(language[0]) != u'z' || lower(language[1]) != u'h') return false;
    return language.size() == 2 || language[2] == u'-' || language[2] == u'_' || language[2] == u'.';
}

// Lowers ASCII letters only; every other character passes unchanged, so non-ASCII host text is
// kept as written.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

// Parse demands exactly this first line; a file with any other header is treated as damaged.
constexpr const char* kHeader = "# selvara site decisions 1";
// A site that always opens a scheme's links is kept as a kind of its own,
// "open-mailto", with the value "allow": a reader that does not know the
// kind passes over the line and keeps the rest.
constexpr std::string_view kOpenPrefix = "open-";

// A scheme as it is kept: one that may ever go to another program, in lower case.
bool KeptScheme(const String& scheme) { return programs::MayHandOn(scheme); }

// Reports to stderr only; callers carry on with what they hold in memory.
void Complain(const std::filesystem::path& file, const char* what) {
    std::fprintf(stderr, "selvara-browser: site decisions %s: %s\n", file.string().c_str(), what);
}

}  // namespace

const char* KindName(Kind kind) { return Info(kind).name; }

std::optional<Kind> KindFromName(std::string_view name) {
    for (const auto& k : kKinds)
        if (name == k.name) return k.kind;
    return std::nullopt;
}

// The kinds a requested kind is stored as: the combined camera-and-microphone request is kept as
// its two parts, and kinds that are never asked about are not kept at all.
std::vector<Kind> KeptAs(Kind kind) {
    if (kind == Kind::CameraAndMicrophone) return {Kind::Camera, Kind::Microphone};
    if (!Askable(kind)) return {};
    return {kind};
}

// Device list, protected media and pointer lock are settled by Decide without a stored answer;
// every other kind can be asked and kept.
bool Askable(Kind kind) {
    return kind != Kind::DeviceList && kind != Kind::ProtectedMedia && kind != Kind::PointerLock;
}

String OriginOf(StringView uri) {
    const size_t colon = uri.find(u':');
    if (colon == StringView::npos || colon == 0) return {};
    String scheme;
    for (char16_t c : uri.substr(0, colon)) scheme += Lower(c);
    if (scheme != u"http" && scheme != u"https") return {};
    // The scheme must be followed by "//", so "http:example.com" yields no origin.
    if (uri.substr(colon + 1, 2) != u"//") return {};
    StringView rest = uri.substr(colon + 3);
    // A backslash ends the host part just as '/', '?' and '#' do.
    rest = rest.substr(0, rest.find_first_of(u"/?#\\"));
    // User information is dropped; rfind takes the last '@', so "a@b@host" leaves "host".
    if (const size_t at = rest.rfind(u'@'); at != StringView::npos) rest = rest.substr(at + 1);
    StringView host = rest, port;
    // A colon inside IPv6 brackets is not a port: for "[::1]" the last colon comes before ']' and
    // the whole text stays the host, while "[::1]:8080" splits after the bracket.
    const size_t bracket = rest.rfind(u']');
    const size_t portColon = rest.rfind(u':');
    if (portColon != StringView::npos && (bracket == StringView::npos || portColon > bracket)) {
        host = rest.substr(0, portColon);
        port = rest.substr(portColon + 1);
    }
    if (host.empty()) return {};
    for (char16_t c : port)
        if (c < u'0' || c > u'9') return {};
    if ((scheme == u"http" && port == u"80") || (scheme == u"https" && port == u"443")) port = {};
    String origin = scheme + u"://";
    for (char16_t c : host) {
        // A space, control character or DEL anywhere in the host makes the whole address unusable.
        if (c <= u' ' || c == u'\x7f') return {};
        origin += Lower(c);
    }
    if (!port.empty()) origin += u":" + String(port);
    return origin;
}

// Works only through kept, and asks it only for kinds that can be stored: never for the three
// unaskable kinds or the combined one.
Action Decide(Kind kind, const Lookup& kept) {
    switch (kind) {
    case Kind::ProtectedMedia:
        // There is no decryption module to give the page.
        return Action::Deny;
    case Kind::PointerLock:
        return Action::Allow;
    // No question is ever asked for the device list: it is allowed once either the camera or the
    // microphone is allowed.
    case Kind::DeviceList:
        // The devices' names go with the use of one of them, as in other browsers.
        return kept(Kind::Camera) == Decision::Allow || kept(Kind::Microphone) == Decision::Allow ? Action::Allow
                                                                                                  : Action::Deny;
    // Either part blocked refuses the pair and both allowed grants it. Any other mix, such as
    // camera allowed with microphone undecided, asks.
    case Kind::CameraAndMicrophone: {
        const Decision camera = kept(Kind::Camera), microphone = kept(Kind::Microphone);
        if (camera == Decision::Block || microphone == Decision::Block) return Action::Deny;
        if (camera == Decision::Allow && microphone == Decision::Allow) return Action::Allow;
        return Action::Ask;
    }
    default:
        switch (kept(kind)) {
        case Decision::Allow: return Action::Allow;
        case Decision::Block: return Action::Deny;
        case Decision::Ask: return Action::Ask;
        }
    }
    // Reached only if kept returns a value outside the three decisions.
    return Action::Deny;
}

// Maps the action onto the state a page's permission query reports, so a query shows the same
// answer a request would get.
State Query(Kind kind, const Lookup& kept) {
    switch (Decide(kind, kept)) {
    case Action::Allow: return State::Granted;
    case Action::Deny: return State::Denied;
    case Action::Ask: return State::Prompt;
    }
    return State::Denied;
}

// The frame's origin is named as the asker, with the page in brackets, only when a frame origin is
// given and differs from the page's; otherwise the page alone is named.
String QuestionText(Kind kind, const String& pageOrigin, const String& frameOrigin, const String& language) {
    const KindInfo& info = Info(kind);
    const bool other = !frameOrigin.empty() && frameOrigin != pageOrigin;
    if (Chinese(language)) {
        String who = other ? frameOrigin + u"（嵌在 " + pageOrigin + u" 中）" : pageOrigin + u" ";
        return who + u"想要" + info.chinese + u"。";
    }
    String who = other ? frameOrigin + u" (inside " + pageOrigin + u")" : pageOrigin;
    return who + u" wants to " + info.english + u".";
}

ButtonNames Buttons(const String& language) {
    if (Chinese(language)) return {u"允许", u"阻止", u"关闭"};
    return {u"Allow", u"Block", u"Close"};
}

String SitePermissionsLabel(const String& language) {
    return Chinese(language) ? u"网站权限…" : u"Site permissions…";
}

String SiteDecisionsText(const String& origin, const std::vector<std::pair<Kind, Decision>>& kept,
                         const std::vector<String>& opened, const String& language) {
    const bool zh = Chinese(language);
    if (kept.empty() && opened.empty())
        return origin + (zh ? u"：没有保存的权限决定。" : u": no permission decisions are kept.");
    String text = origin + (zh ? u"：" : u": ");
    bool first = true;
    // Puts the separator before every item but the first.
    const auto next = [&] {
        if (!first) text += zh ? u"；" : u"; ";
        first = false;
    };
    for (const auto& [kind, decision] : kept) {
        next();
        const KindInfo& info = Info(kind);
        if (zh) text += String(info.chineseNoun) + (decision == Decision::Allow ? u"已允许" : u"已阻止");
        else text += String(info.englishNoun) + (decision == Decision::Allow ? u" allowed" : u" blocked");
    }
    for (const String& scheme : opened) {
        next();
        if (zh) text += u"直接打开 " + scheme + u": 链接，不再询问";
        else text += u"opens " + scheme + u": links without asking";
    }
    return text + (zh ? u"。" : u".");
}

ButtonNames ResetButtons(const String& language) {
    if (Chinese(language)) return {u"全部重置", u"保留", u"关闭"};
    return {u"Reset all", u"Keep", u"Close"};
}

// Loads the file once. A missing file starts empty without a word. One that cannot be looked at,
// cannot be read, is over 1 MiB or fails Parse starts empty with a message, and the next
// successful Save overwrites it with only what is decided from then on.
DecisionStore::DecisionStore(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) {
        if (ec) Complain(file_, "cannot be looked at; starting without it");
        return;
    }
    std::ifstream in(file_, std::ios::binary);
    // Far more than any person's decisions: a file this big is not ours.
    constexpr std::streamsize kLimit = 1 << 20;
    if (in) {
        // Reading one byte past the limit tells a file of exactly the limit from a larger one
        // without asking for its size.
        std::string buffer(kLimit + 1, '\0');
        in.read(buffer.data(), kLimit + 1);
        // A short read sets eof and fail but not bad, so only a real read error stops here; gcount
        // then gives the bytes actually read.
        if (in.bad()) {
            Complain(file_, "cannot be read; ignored, and replaced at the next decision");
            return;
        }
        buffer.resize(static_cast<size_t>(in.gcount()));
        if (buffer.size() > static_cast<size_t>(kLimit)) {
            Complain(file_, "is too large; ignored, and replaced at the next decision");
            return;
        }
        auto parsed = Parse(buffer);
        if (!parsed) {
            Complain(file_, "is damaged; ignored, and replaced at the next decision");
            return;
        }
        kept_ = std::move(*parsed);
        return;
    }
    Complain(file_, "cannot be read; ignored, and replaced at the next decision");
}

// Ask when nothing is kept: Ask is never stored, only its absence.
Decision DecisionStore::Get(const String& origin, Kind kind) const {
    for (const auto& e : kept_.entries)
        if (e.origin == origin && e.kind == kind) return e.decision;
    return Decision::Ask;
}

// True when the file needs no change or Save succeeds. An empty origin, an unaskable kind or the
// combined kind is ignored and still reports success; the combined kind can only be kept as its
// parts (see KeptAs).
bool DecisionStore::Set(const String& origin, Kind kind, Decision decision) {
    if (origin.empty() || !Askable(kind) || kind == Kind::CameraAndMicrophone) return true;
    auto& entries = kept_.entries;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.origin == origin && e.kind == kind; });
    // Choosing Ask forgets the site's answer by erasing its entry.
    if (decision == Decision::Ask) {
        if (it == entries.end()) return true;
        entries.erase(it);
    } else if (it != entries.end()) {
        // An unchanged answer skips the write.
        if (it->decision == decision) return true;
        it->decision = decision;
    } else {
        entries.push_back({origin, kind, decision});
    }
    return Save();
}

// Forgets every kept decision and always-open scheme of one site, and writes the file only when
// something was removed. The result lists the kinds whose decisions went, not the schemes.
std::vector<Kind> DecisionStore::Reset(const String& origin) {
    std::vector<Kind> forgotten;
    std::erase_if(kept_.entries, [&](const Entry& e) {
        if (e.origin != origin) return false;
        forgotten.push_back(e.kind);
        return true;
    });
    const size_t openers = std::erase_if(kept_.openers, [&](const Opener& o) { return o.origin == origin; });
    if (!forgotten.empty() || openers) Save();
    return forgotten;
}

bool DecisionStore::AlwaysOpens(const String& origin, const String& scheme) const {
    return std::find(kept_.openers.begin(), kept_.openers.end(), Opener{origin, scheme}) != kept_.openers.end();
}

// Only canonical origins, as OriginOf gives them, and schemes that MayHandOn accepts are kept, so
// Parse reads back whatever is written. The result is false for any other input and for a failed
// write.
bool DecisionStore::SetAlwaysOpens(const String& origin, const String& scheme) {
    if (origin.empty() || OriginOf(origin) != origin || !KeptScheme(scheme)) return false;
    if (AlwaysOpens(origin, scheme)) return true;
    kept_.openers.push_back({origin, scheme});
    return Save();
}

std::vector<String> DecisionStore::OpenedSchemes(const String& origin) const {
    std::vector<String> out;
    for (const auto& o : kept_.openers)
        if (o.origin == origin) out.push_back(o.scheme);
    return out;
}

std::vector<std::pair<Kind, Decision>> DecisionStore::ForSite(const String& origin) const {
    std::vector<std::pair<Kind, Decision>> out;
    for (const auto& e : kept_.entries)
        if (e.origin == origin) out.emplace_back(e.kind, e.decision);
    return out;
}

std::vector<std::pair<String, Decision>> DecisionStore::ForKind(Kind kind) const {
    std::vector<std::pair<String, Decision>> out;
    for (const auto& e : kept_.entries)
        if (e.kind == kind) out.emplace_back(e.origin, e.decision);
    return out;
}

// One line per entry with origin, kind name and allow or block separated by tabs, then one
// "open-<scheme>" line per opener. Every line ends in a newline, as Parse requires, and any
// decision other than Allow is written as block.
std::string DecisionStore::Serialize(const Contents& contents) {
    std::string out = kHeader;
    out += '\n';
    for (const auto& e : contents.entries) {
        out += ToUtf8(e.origin);
        out += '\t';
        out += KindName(e.kind);
        out += '\t';
        out += e.decision == Decision::Allow ? "allow" : "block";
        out += '\n';
    }
    for (const auto& o : contents.openers) {
        out += ToUtf8(o.origin);
        out += '\t';
        out += kOpenPrefix;
        out += ToUtf8(o.scheme);
        out += "\tallow\n";
    }
    return out;
}

// Reads what Serialize writes. A malformed line, non-canonical origin, unknown value, duplicate
// entry or known kind that is never stored rejects the whole file. Unknown kinds and unacceptable
// opener schemes are skipped one line at a time, and repeated openers are kept once.
std::optional<DecisionStore::Contents> DecisionStore::Parse(std::string_view text) {
    Contents contents;
    auto& entries = contents.entries;
    size_t pos = text.find('\n');
    // The header line must end in a newline, so an empty file fails as well.
    if (pos == std::string_view::npos || text.substr(0, pos) != kHeader) return std::nullopt;
    ++pos;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) return std::nullopt;  // cut short while being written
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t tab1 = line.find('\t');
        // A line without two tabs is damaged; a third tab stays in the value and fails the
        // allow/block test.
        const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) return std::nullopt;
        const String origin = FromUtf8(line.substr(0, tab1));
        const std::string_view kindName = line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string_view value = line.substr(tab2 + 1);
        Decision decision;
        if (value == "allow") decision = Decision::Allow;
        else if (value == "block") decision = Decision::Block;
        else return std::nullopt;
        if (origin.empty() || OriginOf(origin) != origin) return std::nullopt;
        if (kindName.starts_with(kOpenPrefix)) {
            const String scheme = FromUtf8(kindName.substr(kOpenPrefix.size()));
            // Only "allow" means something; a scheme never handed on is never
            // taken from the file, whoever wrote it there.
            if (decision != Decision::Allow || !KeptScheme(scheme)) continue;
            if (std::find(contents.openers.begin(), contents.openers.end(), Opener{origin, scheme}) ==
                contents.openers.end())
                contents.openers.push_back({origin, scheme});
            continue;
        }
        const auto kind = KindFromName(kindName);
        // A kind this version does not know (a later version's) is passed over.
        if (!kind) continue;
        // A known kind that is never stored cannot have come from Serialize.
        if (!Askable(*kind) || *kind == Kind::CameraAndMicrophone) return std::nullopt;
        const bool twice = std::any_of(entries.begin(), entries.end(),
                                       [&](const Entry& e) { return e.origin == origin && e.kind == *kind; });
        if (twice) return std::nullopt;
        entries.push_back({origin, *kind, decision});
    }
    return contents;
}

bool DecisionStore::Save() const {
    if (file_.empty()) return true;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = file_.parent_path();
    // A missing folder is created owner-only; errors here are left to surface when the temporary
    // file is opened.
    if (!folder.empty() && !fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        fs::permissions(folder, fs::perms::owner_all, ec);
    }
    fs::path temp = file_;
    temp += ".new";
    const std::string text = Serialize(kept_);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            Complain(file_, "cannot be written; the decision holds until the program ends");
            return false;
        }
        // Owner-only before anything is in it.
        fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Flushing before the check means a failed write is seen here and not lost when the stream
        // closes.
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            Complain(file_, "cannot be written; the decision holds until the program ends");
            return false;
        }
    }
    fs::rename(temp, file_, ec);
    if (ec) {
        fs::remove(temp, ec);
        Complain(file_, "cannot be replaced; the decision holds until the program ends");
        return false;
    }
    return true;
}

// A question whose non-empty key matches a waiting one joins it and gets that one's answer. The
// result is true only when the queue was empty, so the new question is now first and should be
// shown; joined or queued questions give false.
bool QuestionQueue::Add(Question question) {
    for (auto& w : waiting_) {
        if (!question.key.empty() && w.question.key == question.key) {
            w.joined.push_back(std::move(question.answered));
            return false;
        }
    }
    waiting_.push_back({std::move(question), {}});
    return waiting_.size() == 1;
}

// Answers the first question and every question joined to it with the same answer; with nothing
// waiting, the answer is dropped.
void QuestionQueue::Answer(permissions::Answer answer) {
    if (waiting_.empty()) return;
    // "Always" from a bar whose question offered no such choice is a plain yes.
    if (answer == permissions::Answer::AllowAlways && waiting_.front().question.always.empty())
        answer = permissions::Answer::Allow;
    // The question leaves the queue before any callback runs, so a callback that adds or answers
    // questions works on the rest of the queue.
    Waiting front = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    if (front.question.answered) front.question.answered(answer);
    for (auto& j : front.joined)
        if (j) j(answer);
}

// Gives every waiting and joined question NotNow. The queue is emptied before the callbacks run,
// so questions they add stay queued.
void QuestionQueue::Clear() {
    std::vector<Waiting> all = std::move(waiting_);
    // A moved-from vector is only valid, not necessarily empty; clear makes it empty.
    waiting_.clear();
    for (auto& w : all) {
        if (w.question.answered) w.question.answered(Answer::NotNow);
        for (auto& j : w.joined)
            if (j) j(Answer::NotNow);
    }
}

}  // namespace vcl::permissions
