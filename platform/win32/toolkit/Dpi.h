#pragma once
// The DPI of monitors and windows. The per-monitor functions exist only on
// newer Windows; they are looked up at run time so that the program still
// starts where they are missing, and then everything is at the system DPI.
#include "Win32.h"

namespace vcl::win32 {

int SystemDpi();
int MonitorDpi(HMONITOR monitor);
int WindowDpi(HWND hwnd);
// The window rectangle around a client rectangle, with the frame at that DPI.
RECT WindowRectFor(RECT client, DWORD style, DWORD exStyle, int dpi);
int SystemMetric(int index, int dpi);

}  // namespace vcl::win32
