#include "ModuleResources.h"

#include <exception>
#include <set>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "Win32.h"

namespace vcl::win32 {

namespace {

// Names found by enumeration are kept for the life of the process, as the
// mapped data they describe is; a set keeps each one at a fixed address.
std::string_view Keep(std::string name) {
    static std::set<std::string, std::less<>> names;
    return *names.insert(std::move(name)).first;
}

std::string NameOf(LPCWSTR id) {
    if (IS_INTRESOURCE(id)) return std::to_string(reinterpret_cast<ULONG_PTR>(id));
    std::string out;
    for (const wchar_t* p = id; *p; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
    return out;
}

struct Enumeration {
    HMODULE module;
    std::vector<ResourceEntry> entries;
    std::string_view type;
    std::exception_ptr error;  // raised once Windows' enumeration frames are left
};

// The enumeration calls back through Windows' own frames: nothing may leave them.
template <class F>
BOOL Guarded(LONG_PTR param, F&& body) noexcept {
    auto* e = reinterpret_cast<Enumeration*>(param);
    try {
        body(*e);
        return TRUE;
    } catch (...) {
        e->error = std::current_exception();
        return FALSE;
    }
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    return Guarded(param, [&](Enumeration& e) {
        HRSRC found = FindResourceW(module, name, type);
        HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data) {
            // Left out; the layer then says which resource it misses, and this says why.
            const DWORD error = GetLastError();
            Complain("the resource " + std::string(e.type) + "/" + NameOf(name) + " cannot be read (error " +
                     std::to_string(error) + ")");
            return;
        }
        e.entries.push_back(ResourceEntry{
            e.type, Keep(NameOf(name)),
            std::string_view(static_cast<const char*>(data), SizeofResource(module, found))});
    });
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
    return Guarded(param, [&](Enumeration& e) {
        if (IS_INTRESOURCE(type)) {
            // Of the numbered types only RCDATA holds data for the layer; icons,
            // the manifest and the version are Windows' own business.
            if (type != RT_RCDATA) return;
            e.type = "RCDATA";
        } else {
            e.type = Keep(NameOf(type));
        }
        if (!EnumResourceNamesW(module, type, OnName, param) && !e.error) {
            const DWORD error = GetLastError();
            Complain("cannot list the resources of the type " + std::string(e.type) + " (error " +
                     std::to_string(error) + ")");
        }
        if (e.error) std::rethrow_exception(e.error);
    });
}

}  // namespace

Resources ExecutableResources() {
    Enumeration e{GetModuleHandleW(nullptr), {}, {}, {}};
    if (!EnumResourceTypesW(e.module, OnType, reinterpret_cast<LONG_PTR>(&e)) && !e.error) {
        const DWORD error = GetLastError();
        Complain("cannot list the program's resources (error " + std::to_string(error) + ")");
    }
    if (e.error) std::rethrow_exception(e.error);
    return Resources(std::move(e.entries));
}

}  // namespace vcl::win32
