/*
 * Answers WM_GETOBJECT for the address field. It asks the system for its standard accessible
 * object for the field's client area and wraps that object in NamedField, which answers the name
 * and role of the field itself and passes every other call on to the system. The wrapper then goes
 * back to the caller through LresultFromObject. Each failure is reported through Complain and
 * answered with 0, so the system answers instead with the field unnamed.
 */
#include "Accessible.h"

// IID_IAccessible from the import library would be a thunk into oleacc, not the
// identifier: every use below takes it from the interface's declaration.
#include <oleacc.h>

#include <new>
#include <string>
#include <utility>

#include "ComOwnership.h"
#include "Diagnostics.h"
#include "ResultCodes.h"

namespace vcl::win32 {

namespace {

// True only for a VT_I4 id equal to CHILDID_SELF; any other VARIANT, an IDispatch child included,
// counts as a child and goes to the system.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The system's object for the field, with the name and the role of editable
// text answered here; everything else is the system's.
class NamedField final : public ComObject<IAccessible> {
public:
    // Takes over the caller's reference to the system object and keeps its own copy of the name
    // for as long as the wrapper lives.
    NamedField(ComPtr<IAccessible> system, String name) noexcept
        : ComObject(__uuidof(IAccessible)), system_(std::move(system)), name_(std::move(name)) {}
    NamedField(const NamedField&) = delete;
    NamedField& operator=(const NamedField&) = delete;

    // IUnknown, IDispatch and IAccessible resolve to this object, so a client holding any of them
    // reaches the overridden name and role. Any other interface comes back as the system object's
    // own pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, __uuidof(IAccessible))) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // The window behind it (IOleWindow) and the children (IEnumVARIANT) are the system's.
        return system_->QueryInterface(riid, out);
    }

    // The IDispatch members go to the system object's implementation, so a call made by DISPID is
    // answered there and not by the overrides below.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { return system_->GetTypeInfoCount(n); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override {
        return system_->GetTypeInfo(i, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override {
        return system_->GetIDsOfNames(riid, names, n, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* error, UINT* badArg) override {
        return system_->Invoke(id, riid, lcid, flags, params, result, error, badArg);
    }

    // For the field itself, the BSTR is allocated from name_ with its exact length, and the caller
    // frees it. A failed allocation leaves *name null and answers E_OUTOFMEMORY.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!name) return E_POINTER;
        if (!IsSelf(child)) return system_->get_accName(child, name);
        *name = SysAllocStringLen(W(name_), static_cast<UINT>(name_.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!role) return E_POINTER;
        if (!IsSelf(child)) return system_->get_accRole(child, role);
        // The out VARIANT is emptied first, so none of the caller's previous content counts as
        // part of the answer.
        VariantInit(role);
        role->vt = VT_I4;
        role->lVal = ROLE_SYSTEM_TEXT;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return system_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override { return system_->get_accChildCount(n); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        return system_->get_accChild(child, out);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return system_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return system_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return system_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return system_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
        return system_->get_accKeyboardShortcut(child, keys);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return system_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return system_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return system_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return system_->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* x, long* y, long* w, long* h, VARIANT child) override {
        return system_->accLocation(x, y, w, h, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long dir, VARIANT start, VARIANT* end) override {
        return system_->accNavigate(dir, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return system_->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return system_->accDoDefaultAction(child); }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return system_->put_accName(child, name); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return system_->put_accValue(child, value);
    }

private:
    // Private, so the object can be neither deleted directly nor made on the stack.
    ~NamedField() override = default;

    // Set once in the constructor; system_ holds the wrapper's one reference to the system object.
    const ComPtr<IAccessible> system_;
    const String name_;
};

// The system answers in our place, with the field unnamed.
LRESULT Unnamed(const String& name, const std::string& why) {
    // The reason is reported, and the 0 sends the WM_GETOBJECT handler on to the default handling.
    Complain("the field \"" + ToUtf8(name) + "\" is left without its accessible name: " + why);
    return 0;
}

}  // namespace

LRESULT AnswerNamedField(HWND hwnd, WPARAM wp, LPARAM lp, const String& name) {
    // The object id is the low 32 bits of lp, read as a signed LONG. With OBJID_CLIENT = -4
    // arriving as 0x00000000FFFFFFFC in a 64-bit lp, the cast through DWORD yields -4, and only
    // then does the comparison succeed.
    if (name.empty() || static_cast<LONG>(static_cast<DWORD>(lp)) != OBJID_CLIENT) return 0;
    // The wrapper needs a string of its own to move in, while name is still needed for the
    // messages below.
    String copy = name;
    ComPtr<IAccessible> system;
    const HRESULT made =
        CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(system.Put()));
    // A failure code is caught here, and so is a success that left no pointer.
    if (FAILED(made) || !system)
        return Unnamed(name, "the system's object for it was not made (HRESULT " + Hex(made) + ")");
    // With nothrow, running out of memory gives null instead of an exception; Adopt takes the
    // construction's reference without adding one.
    const auto field = ComPtr<NamedField>::Adopt(new (std::nothrow) NamedField(std::move(system), std::move(copy)));
    if (!field) return Unnamed(name, "out of memory");
    // The result holds a reference of its own; ours goes with this scope.
    const LRESULT result = LresultFromObject(__uuidof(IAccessible), wp, static_cast<IAccessible*>(field.Get()));
    // A negative result is a failure HRESULT; a non-negative one is the value handed back to the
    // client.
    if (result < 0)
        return Unnamed(name, "LresultFromObject failed (HRESULT " + Hex(static_cast<HRESULT>(result)) + ")");
    return result;
}

}  // namespace vcl::win32
