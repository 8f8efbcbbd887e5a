#pragma once
// Style sheets for the toolkit's widgets and the engine's overlays alike.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "Owned.h"

namespace vcl::gtk {

// GTK drops a sheet's mistakes without a word, and the widgets then look
// wrong with nothing to say why: they go to stderr.
inline bool LoadCss(GtkCssProvider* provider, const std::string& css) {
    OwnedError error;
    if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, error.Out())) return true;
    std::fprintf(stderr, "selvara-browser: a style sheet has a mistake: %s\n", MessageOf(error.get()));
    return false;
}

}  // namespace vcl::gtk
