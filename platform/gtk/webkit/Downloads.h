#pragma once
// Downloads into the user's Downloads folder, each written under a partial
// name and given its final, never-overwriting name only once it is whole;
// and the small panel over the page that shows them.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "GObject.h"

namespace vcl::webkit {

class DownloadsPanel {
public:
    DownloadsPanel(GtkOverlay* overlay, GtkCssProvider* css);
    ~DownloadsPanel();
    DownloadsPanel(const DownloadsPanel&) = delete;
    DownloadsPanel& operator=(const DownloadsPanel&) = delete;

    void Add(WebKitDownload* download);
    void Toggle();

    struct Item;

private:
    static void OnClose(GtkButton*, gpointer self);
    static gboolean OnTick(gpointer self);
    void Refresh();
    void Redraw();
    // The names in folder, and those of downloads still being written.
    std::vector<std::string> Taken(const std::string& folder) const;

    gtk::GObjectRef<GtkCssProvider> css_;
    // Ended after the panel, whose buttons know them.
    std::vector<std::unique_ptr<Item>> items_;
    gtk::OwnedWidget<> panel_;
    GtkWidget* list_;
    gtk::SourceId tick_;
    std::vector<gtk::SignalConnection> signals_;
};

}  // namespace vcl::webkit
