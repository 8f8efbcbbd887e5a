#include "Unit1.h"

// The browser control's view and a new-window request's arguments are the
// engine seam's own classes: the window uses that part of the seam as its API.
#include "Engine.h"
#include "Rules.h"
#include "vcl/Permissions.h"

namespace selvara {

using vcl::String;

vcl::PublishedMethods TForm1::Methods() {
    using namespace std::placeholders;
    auto notify = [this](void (TForm1::*m)(vcl::TObject*)) -> vcl::PublishedMethod {
        return vcl::TNotifyEvent(std::bind(m, this, _1));
    };
    return {
        {u"FormCreate", notify(&TForm1::FormCreate)},
        {u"FormResize", notify(&TForm1::FormResize)},
        {u"Button1Click", notify(&TForm1::Button1Click)},
        {u"Button2Click", notify(&TForm1::Button2Click)},
        {u"Button3Click", notify(&TForm1::Button3Click)},
        {u"Button4Click", notify(&TForm1::Button4Click)},
        {u"Button5Click", notify(&TForm1::Button5Click)},
        {u"Button6Click", notify(&TForm1::Button6Click)},
        {u"Button7Click", notify(&TForm1::Button7Click)},
        {u"Button8Click", notify(&TForm1::Button8Click)},
        {u"edtURLKeyPress", vcl::TKeyPressEvent(std::bind(&TForm1::edtURLKeyPress, this, _1, _2))},
        {u"EdgeBrowser1DocumentTitleChanged",
         vcl::TDocumentTitleChangedEvent(std::bind(&TForm1::EdgeBrowser1DocumentTitleChanged, this, _1, _2))},
        {u"EdgeBrowser1SourceChanged",
         vcl::TSourceChangedEvent(std::bind(&TForm1::EdgeBrowser1SourceChanged, this, _1, _2))},
        {u"EdgeBrowser1NewWindowRequested",
         vcl::TNewWindowRequestedEvent(std::bind(&TForm1::EdgeBrowser1NewWindowRequested, this, _1, _2))},
    };
}

std::vector<vcl::TForm::PublishedField> TForm1::Fields() {
    return {Field(u"EdgeBrowser1", EdgeBrowser1), Field(u"Panel1", Panel1), Field(u"Button1", Button1),
            Field(u"Button2", Button2),           Field(u"Button3", Button3), Field(u"Button4", Button4),
            Field(u"Button5", Button5),           Field(u"Button6", Button6), Field(u"Button7", Button7),
            Field(u"Button8", Button8),           Field(u"edtURL", edtURL)};
}

// The window's keys and the field's name are the program's own, not the
// stored layout's.
void TForm1::Loaded() {
    using namespace std::placeholders;
    OnShortCut = std::bind(&TForm1::FormShortCut, this, _1, _2);
    EdgeBrowser1->OnContainsFullScreenElementChanged =
        std::bind(&TForm1::EdgeBrowser1ContainsFullScreenElementChanged, this, _1);
    edtURL->SetAccessibleName(AddressFieldName(Application().UiLanguage()));
    // Where browsers put what a site may do: the address field's menu, also
    // the way to it from the keyboard. Greyed while no site is shown.
    edtURL->MenuItemCaption = vcl::permissions::SitePermissionsLabel(Application().UiLanguage());
    edtURL->MenuItemEnabled = [this] { return EdgeBrowser1->HasSite(); };
    edtURL->OnMenuItemClick = [this](vcl::TObject*) { EdgeBrowser1->ShowSiteDecisions(); };
}

void TForm1::ShowAddress(const String& address) {
    shownAddress_ = address;
    edtURL->SetText(address);
}

void TForm1::FormCreate(vcl::TObject*) {
    ShowAddress(String(HomeAddress));
    EdgeBrowser1->Navigate(String(HomeAddress));
}

void TForm1::FormResize(vcl::TObject*) { Panel1->SetLeft(ToolbarLeft(EdgeBrowser1->Width(), Panel1->Width())); }

void TForm1::NavigateToAddress(const String& entry) {
    const String address = AddressFromEntry(entry);
    if (!address.empty()) EdgeBrowser1->Navigate(address);
}

void TForm1::Button1Click(vcl::TObject*) { NavigateToAddress(edtURL->Text()); }

void TForm1::edtURLKeyPress(vcl::TObject*, char16_t& Key) {
    if (Key == u'\x1b') {
        Key = 0;
        edtURL->SetText(shownAddress_);
        edtURL->SelectAll();
        return;
    }
    if (Key != u'\r') return;
    Key = 0;
    NavigateToAddress(edtURL->Text());
}

void TForm1::OpenFixedAddress(vcl::StringView address) {
    ShowAddress(String(address));
    EdgeBrowser1->Navigate(String(address));
}

void TForm1::Button2Click(vcl::TObject*) { EdgeBrowser1->GoBack(); }
void TForm1::Button3Click(vcl::TObject*) { EdgeBrowser1->GoForward(); }
void TForm1::Button4Click(vcl::TObject*) { EdgeBrowser1->Refresh(); }
void TForm1::Button5Click(vcl::TObject*) { OpenFixedAddress(HomeAddress); }
void TForm1::Button6Click(vcl::TObject*) { OpenFixedAddress(HomeAddress); }
void TForm1::Button7Click(vcl::TObject*) { OpenFixedAddress(MorvaneAddress); }
void TForm1::Button8Click(vcl::TObject*) { OpenFixedAddress(VandrelAddress); }

void TForm1::EdgeBrowser1DocumentTitleChanged(vcl::TCustomEdgeBrowser*, const String& ADocumentTitle) {
    SetCaption(CaptionFromTitle(ADocumentTitle));
}

void TForm1::EdgeBrowser1SourceChanged(vcl::TCustomEdgeBrowser*, bool IsNewDocument) {
    if (!IsNewDocument) return;
    String source;
    // No address from the engine: the field keeps what it shows.
    if (vcl::Succeeded(EdgeBrowser1->DefaultInterface()->GetSource(source))) ShowAddress(source);
}

void TForm1::EdgeBrowser1NewWindowRequested(vcl::TCustomEdgeBrowser*, vcl::TNewWindowRequestedEventArgs& Args) {
    String uri;
    if (!vcl::Succeeded(Args.ArgsInterface->GetUri(uri))) uri.clear();
    // A page-supplied address is re-issued from the browser's side, where no
    // origin check applies: only web addresses are followed. Anything else
    // (javascript:, data:, file:, ...) is marked handled so nothing opens.
    if (!MayOpenFromPage(uri)) {
        Args.ArgsInterface->PutHandled(true);
        return;
    }
    EdgeBrowser1->Navigate(uri);
    // The engine may refuse a view that has already navigated; left unhandled,
    // it would then open a window of its own, the one thing this browser never does.
    if (!vcl::Succeeded(Args.ArgsInterface->PutNewWindow(EdgeBrowser1->DefaultInterface())))
        Args.ArgsInterface->PutHandled(true);
}

// The page's full screen takes the window with it, and gives it back.
void TForm1::EdgeBrowser1ContainsFullScreenElementChanged(vcl::TObject*) {
    const bool contains = EdgeBrowser1->ContainsFullScreenElement();
    SetFullScreen(vcl::TFullScreenBy::Page, contains ? EdgeBrowser1 : nullptr,
                  FullScreenNotice(Application().UiLanguage()));
}

void TForm1::FormShortCut(const vcl::TShortCut& Key, bool& Handled) {
    if (LeavesPageFullScreen(Key) && EdgeBrowser1->ContainsFullScreenElement()) {
        EdgeBrowser1->ExitFullScreen();
        Handled = true;
        return;
    }
    // As in browsers, F11 out of a page's full screen leaves it altogether.
    if (TogglesFullScreen(Key)) {
        const bool leave = FullScreen();
        EdgeBrowser1->ExitFullScreen();
        SetFullScreen(vcl::TFullScreenBy::Person, leave ? nullptr : EdgeBrowser1);
        Handled = true;
        return;
    }
    if (!SelectsAddressField(Key)) return;
    edtURL->SetFocus();
    edtURL->SelectAll();
    Handled = true;
}

}  // namespace selvara
