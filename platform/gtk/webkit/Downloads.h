#pragma once
// Downloads into the user's Downloads folder, each written under a partial
// name and given its final, never-overwriting name only once it is whole;
// and the small panel over the page that shows them.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace vcl::webkit {

// The user's Downloads folder (XDG), or ~/Downloads when none is set.
std::string DownloadsFolder();

class DownloadsPanel {
public:
    explicit DownloadsPanel(GtkCssProvider* css);
    ~DownloadsPanel();
    DownloadsPanel(const DownloadsPanel&) = delete;
    DownloadsPanel& operator=(const DownloadsPanel&) = delete;

    GtkWidget* Widget() const { return panel_; }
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

    GtkCssProvider* css_;
    GtkWidget* panel_;
    GtkWidget* list_;
    guint tick_ = 0;
    std::vector<std::unique_ptr<Item>> items_;
};

}  // namespace vcl::webkit
