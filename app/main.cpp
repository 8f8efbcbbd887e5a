// The program's entry on Linux. Before anything starts, the program takes its
// desktop entry's id as its name: GTK gives it to the window (its class, and
// the application id on Wayland) and WebKit to the desktop with each
// notification, and the desktop finds the entry, its icon and its name by it.
// GLib only accepts an id of the reverse-DNS form there; another name would
// make WebKit invent one of its own.
#include <glib.h>

#include <cstring>

#include "Program.h"

namespace {

// The name the desktop entry gives the program (Name, Name[zh_CN]).
const char* ProgramName() {
    const gchar* const* languages = g_get_language_names();
    const char* first = languages && languages[0] ? languages[0] : "C";
    const bool chinese = std::strncmp(first, "zh", 2) == 0 && std::strchr("_-.@", first[2]);
    return chinese ? "Selvara浏览器" : "Selvara Browser";
}

}  // namespace

int main() {
    g_set_prgname(SELVARA_APP_ID);
    g_set_application_name(ProgramName());
    return selvara::RunProgram();
}
