/*
 * Declares the main window: a form whose controls are filled in by name from a stored layout, and
 * whose handlers are found by name through the published method table. Three fixed addresses feed
 * the creation step and the fixed-address buttons. The one piece of state the handlers share is
 * the last address shown, which Escape in the address field restores.
 */
#pragma once
// The main window: a toolbar above one browser control.
#include "vcl/Edge.h"
#include "vcl/Forms.h"

namespace selvara {

// Opened at creation and by both Button5 and Button6.
inline constexpr vcl::StringView HomeAddress = u"https://www.selvara.com";
inline constexpr vcl::StringView MorvaneAddress = u"https://www.morvane.com";
inline constexpr vcl::StringView VandrelAddress = u"https://www.selvara.com/zidian/bujian/";

class TForm1 : public vcl::TForm {
public:
    explicit TForm1(vcl::TApplication& application) : TForm(application) {}

    // Controls of the stored layout, in their declaration order.
    vcl::TEdgeBrowser* EdgeBrowser1 = nullptr;
    vcl::TPanel* Panel1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button2 = nullptr;
    vcl::TButton* Button3 = nullptr;
    vcl::TButton* Button4 = nullptr;
    vcl::TButton* Button5 = nullptr;
    vcl::TButton* Button6 = nullptr;
    vcl::TButton* Button7 = nullptr;
    vcl::TButton* Button8 = nullptr;
    vcl::TEdit* edtURL = nullptr;

    // Each handler here is reached through its name string in Methods. Renaming one needs the
    // matching entry there and in the stored layout. FormShortCut and the full-screen handler are
    // bound directly in Loaded instead.
    void FormCreate(vcl::TObject* Sender);
    void FormResize(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);
    void edtURLKeyPress(vcl::TObject* Sender, char16_t& Key);
    void Button2Click(vcl::TObject* Sender);
    void Button3Click(vcl::TObject* Sender);
    void Button4Click(vcl::TObject* Sender);
    void Button5Click(vcl::TObject* Sender);
    void Button6Click(vcl::TObject* Sender);
    void Button7Click(vcl::TObject* Sender);
    void Button8Click(vcl::TObject* Sender);
    void EdgeBrowser1DocumentTitleChanged(vcl::TCustomEdgeBrowser* Sender, const vcl::String& ADocumentTitle);
    void EdgeBrowser1SourceChanged(vcl::TCustomEdgeBrowser* Sender, bool IsNewDocument);
    void EdgeBrowser1NewWindowRequested(vcl::TCustomEdgeBrowser* Sender, vcl::TNewWindowRequestedEventArgs& Args);
    void FormShortCut(const vcl::TShortCut& Key, bool& Handled);
    void EdgeBrowser1ContainsFullScreenElementChanged(vcl::TObject* Sender);

protected:
    void Loaded() override;
    vcl::String ClassName() const override { return u"TForm1"; }
    vcl::PublishedMethods Methods() override;
    std::vector<PublishedField> Fields() override;

private:
    void NavigateToAddress(const vcl::String& entry);
    // Puts an address in the field as the one shown, for Escape to bring back.
    void ShowAddress(const vcl::String& address);
    void OpenFixedAddress(vcl::StringView address);

    // Set only through ShowAddress: at creation, by the fixed-address buttons, and when a new
    // document's source arrives. A typed navigation leaves it unchanged until the engine reports
    // the new source.
    vcl::String shownAddress_;
};

}  // namespace selvara
