// What the application object uses on Linux: GTK, its dialogs, the engine
// module and the process environment.
#include "Native.h"
#include "toolkit/UserData.h"
#include "vcl/Forms.h"
#include "webkit/Loader.h"

namespace vcl {
Services DefaultServices(Resources resources) {
    Services s;
    s.toolkit = native::CreateToolkit();
    s.dialogs = native::CreateDialogs();
    s.engine = webkit::CreateModuleLoader();
    s.resources = std::move(resources);
    s.userDataFolder = gtk::UserDataFolder;
    return s;
}

std::shared_ptr<Dialogs> DefaultDialogs() { return native::CreateDialogs(); }
}  // namespace vcl
