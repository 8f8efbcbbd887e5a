// The style in force: looked up by name among the embedded styles.
#include "vcl/Forms.h"

#include "Native.h"
#include "vcl/Text.h"

namespace vcl {

TStyleManager::TStyleManager(const Resources& resources, native::Toolkit& toolkit, Dialogs& dialogs)
    : resources_(resources), toolkit_(toolkit), dialogs_(dialogs) {}

// Parses every embedded VCLSTYLE resource in order and applies the first whose name matches,
// ignoring case; resources that fail to parse are skipped. The style becomes active only after the
// toolkit has taken it.
bool TStyleManager::TrySetStyle(const String& name, bool showErrorDialog) {
    for (const ResourceEntry* e : resources_.All("VCLSTYLE")) {
        auto style = ParseStyle(e->data);
        if (style && text::EqualsNoCase(style->Name, name)) {
            toolkit_.ApplyStyle(*style);
            active_ = std::move(style);
            return true;
        }
    }
    if (showErrorDialog)
        dialogs_.MessageBox(u"Error", u"Style '" + name + u"' not found", TMsgIcon::Error, {u"&Close"});
    return false;
}

}  // namespace vcl
