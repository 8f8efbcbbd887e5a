// Checks our engine declarations against the published layout: every
// method's byte offset in its vtable, every interface ID, and the sizes of the
// types that cross the boundary by value. Runs under Wine; exit code 0 = all match.
#include <cstdio>
#include <cstring>
#include <string>

#include "WebView2Abi.h"

using namespace vcl::webview2;

// Checks at compile time and at run time that the engine declarations in WebView2Abi.h lay out
// exactly as the fixed numbers written here say. The static asserts pin the sizes and enum values
// of data that crosses the boundary. main then runs every method through the SLOT macro, which
// compares its vtable byte offset, and every interface ID through ExpectIid. Both helpers add to
// the shared counters checked and failures, and each mismatch prints one FAIL line. After all
// checks, main prints a summary and returns nonzero if any check failed. EventRegistrationToken
// must be 8 bytes with 8-byte alignment, so it has the same size and placement whether it is
// written through an out-pointer or held by the caller.
static_assert(sizeof(EventRegistrationToken) == 8 && alignof(EventRegistrationToken) == 8);
// RECT is four 4-byte coordinates, 16 bytes in all, which is why get_Bounds and put_Bounds can
// exchange it directly.
static_assert(sizeof(RECT) == 16);
// BOOL stays a 4-byte integer here, so the get_/put_ boolean properties read and write 4 bytes,
// not a 1-byte C++ bool.
static_assert(sizeof(BOOL) == 4);
// Each enum that is passed by value or through a pointer must stay 4 bytes, or the callee would
// read the wrong width.
static_assert(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == 4);
static_assert(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON) == 4 && sizeof(COREWEBVIEW2_KEY_EVENT_KIND) == 4);
// The key-status struct comes back by value from get_PhysicalKeyStatus, so its total size of 24
// bytes must match.
static_assert(sizeof(COREWEBVIEW2_PHYSICAL_KEY_STATUS) == 24);
static_assert(sizeof(COREWEBVIEW2_PERMISSION_KIND) == 4 && sizeof(COREWEBVIEW2_PERMISSION_STATE) == 4);
// These enum values cross the boundary as plain integers, so each one is pinned by number; the
// jump to 12 for window management means the values are not contiguous.
static_assert(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE == 1 && COREWEBVIEW2_PERMISSION_KIND_CAMERA == 2 &&
              COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION == 3 && COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS == 4 &&
              COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS == 5 && COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ == 6 &&
              COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT == 12);
// Default must stay 0, because a zero-initialised state variable has to mean Default.
static_assert(COREWEBVIEW2_PERMISSION_STATE_DEFAULT == 0 && COREWEBVIEW2_PERMISSION_STATE_ALLOW == 1 &&
              COREWEBVIEW2_PERMISSION_STATE_DENY == 2);
// An 8-byte HWND shows this is a 64-bit build, which is what makes every vtable slot below 8 bytes
// wide.
static_assert(sizeof(HWND) == 8 && sizeof(HRESULT) == 4);

namespace {

// Counts the checks that did not match. main turns this into the exit code.
int failures = 0;
// Counts every Expect and ExpectIid call, so the summary can report matches as checked minus
// failures.
int checked = 0;

// g++ (Itanium C++ ABI, which mingw-w64 follows for member pointers) stores a
// pointer to a virtual member function as 1 + its byte offset in the vtable.
template <class C, class F>
long VtableOffset(F C::*method) {
    // Mirrors the two words of a member function pointer: the function word, and the
    // this-adjustment, which is not used here.
    struct Raw {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } raw{};
    // If member pointers do not have this two-word form, the build stops here instead of
    // misreading the bytes.
    static_assert(sizeof(method) == sizeof(raw));
    // memcpy copies the member pointer's bytes into Raw, which is the defined way to read its
    // representation. Example: AddRef in slot 1 is stored as 9, so the function returns 8.
    std::memcpy(&raw, &method, sizeof raw);
    // A non-virtual member stores a real function address, which is even, so its low bit is clear.
    // Returning -1 never equals an expected offset, so a method that is missing virtual always
    // shows up as a FAIL.
    if ((raw.ptr & 1) == 0) return -1;  // not virtual
    return static_cast<long>(raw.ptr - 1);
}

// Records one offset comparison. It prints only on a mismatch, so a clean run shows only the
// summary line.
void Expect(const char* iface, const char* name, long actual, long expected) {
    ++checked;
    if (actual == expected) return;
    ++failures;
    std::printf("FAIL %s::%s at offset %ld, expected %ld\n", iface, name, actual, expected);
}

// Stringizes the interface and member names so a FAIL line names them. Taking &I::m needs an
// unambiguous member, so an overloaded method cannot go through this macro.
#define SLOT(I, m, offset) Expect(#I, #m, VtableOffset(&I::m), offset)

// Formats the GUID in lowercase 8-4-4-4-12 form and compares the text. A match therefore needs
// every expected string written in lowercase with the same hyphens.
void ExpectIid(const char* iface, const GUID& iid, const char* expected) {
    ++checked;
    // 32 hex digits plus 4 hyphens is 36 characters plus the terminator, so 40 bytes cannot
    // truncate.
    char text[40];
    // Data1 is cast to unsigned long so it matches %lx whatever its declared type. Data2, Data3
    // and the Data4 bytes promote to int, which matches %x.
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    // Comparing as std::string checks the full text, so a GUID that differs in any field fails.
    if (std::string(text) == expected) return;
    ++failures;
    // Prints the formatted actual ID next to the expected one, so the wrong field can be found
    // directly.
    std::printf("FAIL IID of %s is %s, expected %s\n", iface, text, expected);
}

}  // namespace

// Runs every check, even after a failure, so one run reports all mismatches.
int main() {
    // mingw's IUnknown adds a template overload of QueryInterface; pick the COM one.
    using QueryInterfaceFn = HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
    // Slot 0 is written out by hand with an explicit cast because the SLOT macro cannot choose
    // between overloads.
    Expect("IUnknown", "QueryInterface", VtableOffset(static_cast<QueryInterfaceFn>(&IUnknown::QueryInterface)), 0);
    // Each slot is 8 bytes, so IUnknown's three methods fill offsets 0, 8 and 16. The first method
    // of every derived interface below therefore starts at 24.
    SLOT(IUnknown, AddRef, 8);
    SLOT(IUnknown, Release, 16);

    // Only CreateCoreWebView2Controller is checked on the environment interface, at slot 3.
    SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 24);

    SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 24);
    SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments, 32);
    SLOT(ICoreWebView2EnvironmentOptions, get_Language, 40);
    SLOT(ICoreWebView2EnvironmentOptions, put_Language, 48);
    SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 56);
    SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion, 64);
    SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, 72);
    SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 80);

    // A completion handler declares only Invoke after the IUnknown methods, so Invoke sits at 24
    // in every handler.
    SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 24);
    SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 24);

    // The controller's methods follow IUnknown in order, so each offset is 24 plus 8 times its
    // position. get_CoreWebView2 is at position 22, giving 200.
    SLOT(ICoreWebView2Controller, get_IsVisible, 24);
    SLOT(ICoreWebView2Controller, put_IsVisible, 32);
    SLOT(ICoreWebView2Controller, get_Bounds, 40);
    SLOT(ICoreWebView2Controller, put_Bounds, 48);
    SLOT(ICoreWebView2Controller, get_ZoomFactor, 56);
    SLOT(ICoreWebView2Controller, put_ZoomFactor, 64);
    SLOT(ICoreWebView2Controller, add_ZoomFactorChanged, 72);
    SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged, 80);
    SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor, 88);
    SLOT(ICoreWebView2Controller, MoveFocus, 96);
    SLOT(ICoreWebView2Controller, add_MoveFocusRequested, 104);
    SLOT(ICoreWebView2Controller, remove_MoveFocusRequested, 112);
    SLOT(ICoreWebView2Controller, add_GotFocus, 120);
    SLOT(ICoreWebView2Controller, remove_GotFocus, 128);
    SLOT(ICoreWebView2Controller, add_LostFocus, 136);
    SLOT(ICoreWebView2Controller, remove_LostFocus, 144);
    SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 152);
    SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 160);
    SLOT(ICoreWebView2Controller, get_ParentWindow, 168);
    SLOT(ICoreWebView2Controller, put_ParentWindow, 176);
    SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 184);
    SLOT(ICoreWebView2Controller, Close, 192);
    SLOT(ICoreWebView2Controller, get_CoreWebView2, 200);

    // ICoreWebView2's own methods run from slot 3, at 24, to slot 60, at 480. Every add_ event is
    // followed directly by its remove_.
    SLOT(ICoreWebView2, get_Settings, 24);
    SLOT(ICoreWebView2, get_Source, 32);
    SLOT(ICoreWebView2, Navigate, 40);
    SLOT(ICoreWebView2, NavigateToString, 48);
    SLOT(ICoreWebView2, add_NavigationStarting, 56);
    SLOT(ICoreWebView2, remove_NavigationStarting, 64);
    SLOT(ICoreWebView2, add_ContentLoading, 72);
    SLOT(ICoreWebView2, remove_ContentLoading, 80);
    SLOT(ICoreWebView2, add_SourceChanged, 88);
    SLOT(ICoreWebView2, remove_SourceChanged, 96);
    SLOT(ICoreWebView2, add_HistoryChanged, 104);
    SLOT(ICoreWebView2, remove_HistoryChanged, 112);
    SLOT(ICoreWebView2, add_NavigationCompleted, 120);
    SLOT(ICoreWebView2, remove_NavigationCompleted, 128);
    SLOT(ICoreWebView2, add_FrameNavigationStarting, 136);
    SLOT(ICoreWebView2, remove_FrameNavigationStarting, 144);
    SLOT(ICoreWebView2, add_FrameNavigationCompleted, 152);
    SLOT(ICoreWebView2, remove_FrameNavigationCompleted, 160);
    SLOT(ICoreWebView2, add_ScriptDialogOpening, 168);
    SLOT(ICoreWebView2, remove_ScriptDialogOpening, 176);
    SLOT(ICoreWebView2, add_PermissionRequested, 184);
    SLOT(ICoreWebView2, remove_PermissionRequested, 192);
    SLOT(ICoreWebView2, add_ProcessFailed, 200);
    SLOT(ICoreWebView2, remove_ProcessFailed, 208);
    SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 216);
    SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 224);
    SLOT(ICoreWebView2, ExecuteScript, 232);
    SLOT(ICoreWebView2, CapturePreview, 240);
    SLOT(ICoreWebView2, Reload, 248);
    SLOT(ICoreWebView2, PostWebMessageAsJson, 256);
    SLOT(ICoreWebView2, PostWebMessageAsString, 264);
    SLOT(ICoreWebView2, add_WebMessageReceived, 272);
    SLOT(ICoreWebView2, remove_WebMessageReceived, 280);
    SLOT(ICoreWebView2, CallDevToolsProtocolMethod, 288);
    SLOT(ICoreWebView2, get_BrowserProcessId, 296);
    SLOT(ICoreWebView2, get_CanGoBack, 304);
    SLOT(ICoreWebView2, get_CanGoForward, 312);
    SLOT(ICoreWebView2, GoBack, 320);
    SLOT(ICoreWebView2, GoForward, 328);
    SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver, 336);
    SLOT(ICoreWebView2, Stop, 344);
    SLOT(ICoreWebView2, add_NewWindowRequested, 352);
    SLOT(ICoreWebView2, remove_NewWindowRequested, 360);
    SLOT(ICoreWebView2, add_DocumentTitleChanged, 368);
    SLOT(ICoreWebView2, remove_DocumentTitleChanged, 376);
    SLOT(ICoreWebView2, get_DocumentTitle, 384);
    SLOT(ICoreWebView2, AddHostObjectToScript, 392);
    SLOT(ICoreWebView2, RemoveHostObjectFromScript, 400);
    SLOT(ICoreWebView2, OpenDevToolsWindow, 408);
    SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged, 416);
    SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged, 424);
    SLOT(ICoreWebView2, get_ContainsFullScreenElement, 432);
    SLOT(ICoreWebView2, add_WebResourceRequested, 440);
    SLOT(ICoreWebView2, remove_WebResourceRequested, 448);
    SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 456);
    SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter, 464);
    SLOT(ICoreWebView2, add_WindowCloseRequested, 472);
    SLOT(ICoreWebView2, remove_WindowCloseRequested, 480);

    // The later versions continue the same vtable: ICoreWebView2_2 at slot 61, ICoreWebView2_3 at 68.
    SLOT(ICoreWebView2_2, add_WebResourceResponseReceived, 488);
    // Slot 61 times 8 gives 488, and remove_WebResourceResponseReceived follows at 496.
    SLOT(ICoreWebView2_2, remove_WebResourceResponseReceived, 496);
    SLOT(ICoreWebView2_2, NavigateWithWebResourceRequest, 504);
    SLOT(ICoreWebView2_2, add_DOMContentLoaded, 512);
    SLOT(ICoreWebView2_2, remove_DOMContentLoaded, 520);
    SLOT(ICoreWebView2_2, get_CookieManager, 528);
    SLOT(ICoreWebView2_2, get_Environment, 536);
    // TrySuspend at 544 is slot 68, matching the start of version 3 stated above.
    SLOT(ICoreWebView2_3, TrySuspend, 544);
    SLOT(ICoreWebView2_3, Resume, 552);
    SLOT(ICoreWebView2_3, get_IsSuspended, 560);
    SLOT(ICoreWebView2_3, SetVirtualHostNameToFolderMapping, 568);
    SLOT(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping, 576);
    SLOT(ICoreWebView2TrySuspendCompletedHandler, Invoke, 24);

    // Versions 4 to 13 folded into 13, 14 to 17 into 18: the first slot of each, then 18's own at 117.
    SLOT(ICoreWebView2_18, add_FrameCreated, 584);
    // Between add_FrameCreated and this one, only the first slot of each folded version is
    // checked. Any shift in the unchecked slots between them changes these later offsets and is
    // caught here.
    SLOT(ICoreWebView2_18, add_ClientCertificateRequested, 616);
    SLOT(ICoreWebView2_18, OpenTaskManagerWindow, 632);
    SLOT(ICoreWebView2_18, PrintToPdf, 640);
    SLOT(ICoreWebView2_18, add_IsMutedChanged, 648);
    SLOT(ICoreWebView2_18, add_IsDefaultDownloadDialogOpenChanged, 704);
    SLOT(ICoreWebView2_18, add_BasicAuthenticationRequested, 776);
    SLOT(ICoreWebView2_18, remove_BasicAuthenticationRequested, 784);
    SLOT(ICoreWebView2_18, CallDevToolsProtocolMethodForSession, 792);
    SLOT(ICoreWebView2_18, add_ContextMenuRequested, 800);
    SLOT(ICoreWebView2_18, remove_ContextMenuRequested, 808);
    SLOT(ICoreWebView2_18, add_StatusBarTextChanged, 816);
    // get_Profile is checked through both _13 and _18. This shows that _18 inherits the same slot,
    // 840 divided by 8 gives slot 105, rather than redeclaring it.
    SLOT(ICoreWebView2_13, get_Profile, 840);
    SLOT(ICoreWebView2_18, get_Profile, 840);
    SLOT(ICoreWebView2_18, add_ServerCertificateErrorDetected, 848);
    SLOT(ICoreWebView2_18, add_FaviconChanged, 872);
    SLOT(ICoreWebView2_18, Print, 904);
    SLOT(ICoreWebView2_18, PostSharedBufferToScript, 928);
    SLOT(ICoreWebView2_18, add_LaunchingExternalUriScheme, 936);
    // add_LaunchingExternalUriScheme at 936 is slot 117, 18's first own method. Its remove_
    // follows at 944.
    SLOT(ICoreWebView2_18, remove_LaunchingExternalUriScheme, 944);

    SLOT(ICoreWebView2PermissionRequestedEventHandler, Invoke, 24);
    // Event-args interfaces start their getters at 24, just like handlers start Invoke there.
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_Uri, 24);
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind, 32);
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated, 40);
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_State, 48);
    SLOT(ICoreWebView2PermissionRequestedEventArgs, put_State, 56);
    SLOT(ICoreWebView2PermissionRequestedEventArgs, GetDeferral, 64);
    // Version 2 of the event args continues after GetDeferral at 64, so its first member lands at
    // 72. Version 3 follows it at 88.
    SLOT(ICoreWebView2PermissionRequestedEventArgs2, get_Handled, 72);
    SLOT(ICoreWebView2PermissionRequestedEventArgs2, put_Handled, 80);
    SLOT(ICoreWebView2PermissionRequestedEventArgs3, get_SavesInProfile, 88);
    SLOT(ICoreWebView2PermissionRequestedEventArgs3, put_SavesInProfile, 96);
    SLOT(ICoreWebView2ContainsFullScreenElementChangedEventHandler, Invoke, 24);

    // The profile: versions 1 to 3 (slots 3-9, 10-12, 13-14) before 4's own at 15.
    SLOT(ICoreWebView2Profile, get_ProfileName, 24);
    // put_PreferredColorScheme at 72 is slot 9, the last of version 1.
    SLOT(ICoreWebView2Profile, put_PreferredColorScheme, 72);
    // The checks go through Profile4, so inherited members from versions 2 and 3 are found at the
    // same offsets. ClearBrowsingData is slot 10 and ClearBrowsingDataAll is slot 12.
    SLOT(ICoreWebView2Profile4, ClearBrowsingData, 80);
    SLOT(ICoreWebView2Profile4, ClearBrowsingDataAll, 96);
    SLOT(ICoreWebView2Profile4, get_PreferredTrackingPreventionLevel, 104);
    SLOT(ICoreWebView2Profile4, put_PreferredTrackingPreventionLevel, 112);
    // SetPermissionState at 120 is slot 15, the first of version 4's own methods.
    SLOT(ICoreWebView2Profile4, SetPermissionState, 120);
    SLOT(ICoreWebView2Profile4, GetNonDefaultPermissionSettings, 128);
    SLOT(ICoreWebView2SetPermissionStateCompletedHandler, Invoke, 24);
    SLOT(ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler, Invoke, 24);
    // The collection view puts GetValueAtIndex before get_Count, so this checks that the order is
    // kept as well as the count.
    SLOT(ICoreWebView2PermissionSettingCollectionView, GetValueAtIndex, 24);
    SLOT(ICoreWebView2PermissionSettingCollectionView, get_Count, 32);
    SLOT(ICoreWebView2PermissionSetting, get_PermissionKind, 24);
    SLOT(ICoreWebView2PermissionSetting, get_PermissionOrigin, 32);
    SLOT(ICoreWebView2PermissionSetting, get_PermissionState, 40);

    SLOT(ICoreWebView2LaunchingExternalUriSchemeEventHandler, Invoke, 24);
    SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, get_Uri, 24);
    SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, get_InitiatingOrigin, 32);
    SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, get_IsUserInitiated, 40);
    SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, get_Cancel, 48);
    SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, put_Cancel, 56);
    SLOT(ICoreWebView2LaunchingExternalUriSchemeEventArgs, GetDeferral, 64);

    SLOT(ICoreWebView2SourceChangedEventHandler, Invoke, 24);
    SLOT(ICoreWebView2SourceChangedEventArgs, get_IsNewDocument, 24);
    SLOT(ICoreWebView2DocumentTitleChangedEventHandler, Invoke, 24);
    SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 24);
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 24);
    // In these event args the put_ comes before its get_ for NewWindow and Handled. Swapping
    // either pair in the declaration would call the wrong method without any other sign.
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 32);
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow, 40);
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 48);
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Handled, 56);
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, 64);
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral, 72);
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 80);
    // Complete is the only method after IUnknown on the deferral interface.
    SLOT(ICoreWebView2Deferral, Complete, 24);
    SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 24);
    SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 24);
    SLOT(ICoreWebView2MoveFocusRequestedEventHandler, Invoke, 24);
    SLOT(ICoreWebView2MoveFocusRequestedEventArgs, get_Reason, 24);
    SLOT(ICoreWebView2MoveFocusRequestedEventArgs, get_Handled, 32);
    SLOT(ICoreWebView2MoveFocusRequestedEventArgs, put_Handled, 40);
    SLOT(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke, 24);
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 24);
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 32);
    // get_KeyEventLParam and get_PhysicalKeyStatus take consecutive slots at 40 and 48, before the
    // Handled pair.
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam, 40);
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, 48);
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_Handled, 56);
    SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 64);

    // Each IID must match the expected text exactly. A wrong ID would make QueryInterface for that
    // interface fail even when the vtable is right.
    ExpectIid("ICoreWebView2Environment", IID_ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc");
    ExpectIid("ICoreWebView2EnvironmentOptions", IID_ICoreWebView2EnvironmentOptions,
              "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
    ExpectIid("ICoreWebView2EnvironmentOptions2", IID_ICoreWebView2EnvironmentOptions2,
              "ff85c98a-1ba7-4a6b-90c8-2b752c89e9e2");
    ExpectIid("ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler",
              IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
    ExpectIid("ICoreWebView2CreateCoreWebView2ControllerCompletedHandler",
              IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
    ExpectIid("ICoreWebView2Controller", IID_ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f");
    ExpectIid("ICoreWebView2", IID_ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e");
    ExpectIid("ICoreWebView2SourceChangedEventHandler", IID_ICoreWebView2SourceChangedEventHandler,
              "3c067f9f-5388-4772-8b48-79f7ef1ab37c");
    ExpectIid("ICoreWebView2SourceChangedEventArgs", IID_ICoreWebView2SourceChangedEventArgs,
              "31e0e545-1dba-4266-8914-f63848a1f7d7");
    ExpectIid("ICoreWebView2DocumentTitleChangedEventHandler", IID_ICoreWebView2DocumentTitleChangedEventHandler,
              "f5f2b923-953e-4042-9f95-f3a118e1afd4");
    ExpectIid("ICoreWebView2NewWindowRequestedEventHandler", IID_ICoreWebView2NewWindowRequestedEventHandler,
              "d4c185fe-c81c-4989-97af-2d3fa7ab5651");
    ExpectIid("ICoreWebView2NewWindowRequestedEventArgs", IID_ICoreWebView2NewWindowRequestedEventArgs,
              "34acb11c-fc37-4418-9132-f9c21d1eafb9");
    ExpectIid("ICoreWebView2Deferral", IID_ICoreWebView2Deferral, "c10e7f7b-b585-46f0-a623-8befbf3e4ee0");
    ExpectIid("ICoreWebView2ProcessFailedEventHandler", IID_ICoreWebView2ProcessFailedEventHandler,
              "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1");
    ExpectIid("ICoreWebView2ProcessFailedEventArgs", IID_ICoreWebView2ProcessFailedEventArgs,
              "8155a9a4-1474-4a86-8cae-151b0fa6b8ca");
    ExpectIid("ICoreWebView2MoveFocusRequestedEventHandler", IID_ICoreWebView2MoveFocusRequestedEventHandler,
              "69035451-6dc7-4cb8-9bce-b2bd70ad289f");
    ExpectIid("ICoreWebView2MoveFocusRequestedEventArgs", IID_ICoreWebView2MoveFocusRequestedEventArgs,
              "2d6aa13b-3839-4a15-92fc-d88b3c0d9c9d");
    ExpectIid("ICoreWebView2AcceleratorKeyPressedEventHandler", IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
              "b29c7e28-fa79-41a8-8e44-65811c76dcb2");
    ExpectIid("ICoreWebView2AcceleratorKeyPressedEventArgs", IID_ICoreWebView2AcceleratorKeyPressedEventArgs,
              "9f760f8a-fb79-42be-9990-7b56900fa9c7");
    // Each versioned interface has its own ID, so checking the base interface's ID does not cover
    // _2, _3, _13 or _18.
    ExpectIid("ICoreWebView2_2", IID_ICoreWebView2_2, "9e8f0cf8-e670-4b5e-b2bc-73e061e3184c");
    ExpectIid("ICoreWebView2_3", IID_ICoreWebView2_3, "a0d6df20-3b92-416d-aa0c-437a9c727857");
    ExpectIid("ICoreWebView2_13", IID_ICoreWebView2_13, "f75f09a8-667e-4983-88d6-c8773f315e84");
    ExpectIid("ICoreWebView2_18", IID_ICoreWebView2_18, "7a626017-28be-49b2-b865-3ba2b3522d90");
    // Only Profile4's ID is checked, so Profile4 is the profile interface this engine queries for.
    ExpectIid("ICoreWebView2Profile4", IID_ICoreWebView2Profile4, "8f4ae680-192e-4ec8-833a-21cfadaef628");
    ExpectIid("ICoreWebView2SetPermissionStateCompletedHandler", IID_ICoreWebView2SetPermissionStateCompletedHandler,
              "fc77fb30-9c9e-4076-b8c7-7644a703ca1b");
    ExpectIid("ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler",
              IID_ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler, "38274481-a15c-4563-94cf-990edc9aeb95");
    ExpectIid("ICoreWebView2PermissionSettingCollectionView", IID_ICoreWebView2PermissionSettingCollectionView,
              "f5596f62-3de5-47b1-91e8-a4104b596b96");
    ExpectIid("ICoreWebView2PermissionSetting", IID_ICoreWebView2PermissionSetting,
              "792b6eca-5576-421c-9119-74ebb3a4ffb3");
    ExpectIid("ICoreWebView2PermissionRequestedEventHandler", IID_ICoreWebView2PermissionRequestedEventHandler,
              "15e1c6a3-c72a-4df3-91d7-d097fbec6bfd");
    ExpectIid("ICoreWebView2PermissionRequestedEventArgs", IID_ICoreWebView2PermissionRequestedEventArgs,
              "973ae2ef-ff18-4894-8fb2-3c758f046810");
    ExpectIid("ICoreWebView2PermissionRequestedEventArgs2", IID_ICoreWebView2PermissionRequestedEventArgs2,
              "74d7127f-9de6-4200-8734-42d6fb4ff741");
    ExpectIid("ICoreWebView2PermissionRequestedEventArgs3", IID_ICoreWebView2PermissionRequestedEventArgs3,
              "e61670bc-3dce-4177-86d2-c629ae3cb6ac");
    ExpectIid("ICoreWebView2ContainsFullScreenElementChangedEventHandler",
              IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler, "e45d98b1-afef-45be-8baf-6c7728867f73");
    ExpectIid("ICoreWebView2LaunchingExternalUriSchemeEventHandler",
              IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler, "74f712e0-8165-43a9-a13f-0cce597e75df");
    ExpectIid("ICoreWebView2LaunchingExternalUriSchemeEventArgs", IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs,
              "07d1a6c3-7175-4ba1-9306-e593ca07e46c");
    ExpectIid("ICoreWebView2TrySuspendCompletedHandler", IID_ICoreWebView2TrySuspendCompletedHandler,
              "00f206a7-9d17-4605-91f6-4e8e4de192e3");

    // The summary line prints even on success, so a run that prints no FAIL lines can still be
    // checked for its total.
    std::printf("%d of %d checks match the published layout\n", checked - failures, checked);
    // Returns 1 on any mismatch so that a test runner treats the run as failed.
    return failures == 0 ? 0 : 1;
}
