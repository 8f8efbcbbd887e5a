#pragma once
// The small panel over the page that shows the downloads: each one's name,
// progress, speed and end, with buttons to cancel it, open the file or show
// its folder. Where and how the file is written is DownloadFile's.
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GObject.h"

namespace vcl::webkit {

class Layers;

// The panel's widgets are made when the first download arrives or the person
// first opens it.
class DownloadsPanel {
public:
    explicit DownloadsPanel(Layers& layers);
    ~DownloadsPanel();
    DownloadsPanel(const DownloadsPanel&) = delete;
    DownloadsPanel& operator=(const DownloadsPanel&) = delete;

    void Add(WebKitDownload* download);
    void Toggle();

    struct Item;

private:
    GtkWidget* Panel();
    static void OnClose(GtkButton*, gpointer self);
    static gboolean OnTick(gpointer self);
    void Refresh();
    void Redraw();
    // The names of the downloads still being written.
    std::vector<std::string> Writing() const;

    Layers& layers_;
    // Ended after the panel, whose buttons know them.
    std::vector<std::unique_ptr<Item>> items_;
    std::optional<gtk::OwnedWidget<>> panel_;
    GtkWidget* list_ = nullptr;
    gtk::SourceId tick_;
    std::vector<gtk::SignalConnection> signals_;
};

}  // namespace vcl::webkit
