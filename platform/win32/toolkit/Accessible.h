#pragma once
// What a screen reader hears of the address field: the system's edit control
// has no name of its own, so the field answers with the system's accessible
// object for it, named.
#include "vcl/System.h"

#include "Win32.h"

namespace vcl::win32 {

// The answer to WM_GETOBJECT for a field named `name`; 0 when the request is
// not for its client area or no object can be made, and the system answers.
LRESULT AnswerNamedField(HWND hwnd, WPARAM wp, LPARAM lp, const String& name);

}  // namespace vcl::win32
