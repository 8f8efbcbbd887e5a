// The program's entry on Windows: libraries are looked for only where they
// belong, then the main thread becomes a single-threaded COM apartment, as
// the page engine requires, before the first start-up step, and leaves it
// after the last window is gone.
#include <objbase.h>

#include "Diagnostics.h"
#include "Program.h"
#include "ResultCodes.h"

namespace {
class ComApartment {
public:
    ComApartment() {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        initialized_ = SUCCEEDED(hr);
        // Not a start-up error: the window opens and works without the
        // engine, whose creation then fails and is reported on its own path.
        if (!initialized_)
            vcl::win32::Complain("cannot enter a single-threaded COM apartment (HRESULT " + vcl::win32::Hex(hr) +
                                 "); the page engine will not start");
    }
    ~ComApartment() {
        if (initialized_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialized_;
};
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before any library is loaded: none may come from the working folder or
    // PATH, where anyone could have put a file of the same name.
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
        vcl::win32::Complain("cannot keep the working folder and PATH out of the library search");
    ComApartment com;
    return selvara::RunProgram();
}
