/*
 * Keeps one Item per WebKit download in items_, each holding its row's widgets, its DownloadFile
 * and its signal connections. Add builds the row and connects the download's decide-destination,
 * finished and failed signals: OnDecide opens a partial file and points WebKit at it, OnFinished
 * gives the file its final name, and OnFailed discards it. Update draws a row from its Item's
 * state; while any download is Starting or Running, a timer started by Refresh calls it a few
 * times a second and stops itself once none is. The panel's widgets are built by Panel() on the
 * first Add or Toggle.
 */
#include "DownloadsPanel.h"

#include <algorithm>
#include <optional>

#include "ConvenienceRules.h"
#include "Conveniences.h"
#include "DownloadFile.h"

namespace vcl::webkit {
namespace {

// 250 ms, so four redraws a second.
constexpr guint kTickMs = 250;

// For example "Failed" with a GError whose message is "x" gives "Failed: x"; with no error or no
// message it gives just "Failed".
std::string ErrorText(const char* what, const GError* error) {
    return std::string(what) + (error && error->message ? std::string(": ") + error->message : std::string());
}

// Seconds on the monotonic clock, which the speed estimate is started and sampled with, so setting
// the system clock does not skew it.
double Now() { return static_cast<double>(g_get_monotonic_time()) / G_USEC_PER_SEC; }

}  // namespace

struct DownloadsPanel::Item {
    // Starting until OnDecide has picked a file, Running while WebKit writes it; Done and Failed
    // are ends that neither Finish nor Fail leaves.
    enum class State { Starting, Running, Done, Failed };

    Item(DownloadsPanel* panel, WebKitDownload* download)
        : panel(panel), download(gtk::GObjectRef<WebKitDownload>::Retain(download)) {}
    ~Item();

    DownloadsPanel* panel;
    gtk::GObjectRef<WebKitDownload> download;
    State state = State::Starting;
    DownloadFile file;
    SpeedEstimate speed;
    std::string note;  // overrides the status line once the download has ended
    // Empty at first, so the first Update always lays out the buttons.
    std::optional<State> shown;  // the state the row was last laid out for
    GtkWidget *row, *nameLabel, *progress, *status, *cancel, *open, *show;
    std::vector<gtk::SignalConnection> signals;  // the download's and the row's buttons'

    // Decides whether the cancel button shows, whether the timer keeps running and whether the
    // destructor cancels.
    bool Active() const { return state == State::Starting || state == State::Running; }

    void Finish();
    void Fail(GError* error);
    void Update();
    void Launch(const std::string& path, const char* failure);

    static gboolean OnDecide(WebKitDownload*, gchar* suggested, gpointer item);
    static void OnFinished(WebKitDownload*, gpointer item);
    static void OnFailed(WebKitDownload*, GError* error, gpointer item);
};

// Returns TRUE on both paths, so no other handler picks a destination.
gboolean DownloadsPanel::Item::OnDecide(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* item = static_cast<Item*>(data);
    std::string failure;
    // The other running downloads' names are passed so that two downloads suggesting the same name
    // get different ones; this item is still Starting, so it is not among them.
    const std::string uri = item->file.Open(suggested ? suggested : "", item->panel->Writing(), failure);
    if (uri.empty()) {
        item->note = failure;
        item->state = State::Failed;
        // The note and the Failed state are set first, so a failed signal that follows keeps this
        // note instead of writing its own.
        webkit_download_cancel(download);
        item->Update();
        return TRUE;
    }
    // The partial name was picked free; a file that appears under it meanwhile makes the download
    // fail rather than be overwritten.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.c_str());
    item->state = State::Running;
    item->speed.Start(Now());
    gtk_label_set_text(GTK_LABEL(item->nameLabel), item->file.Name().c_str());
    item->Update();
    return TRUE;
}

void DownloadsPanel::Item::OnFinished(WebKitDownload*, gpointer data) {
    auto* item = static_cast<Item*>(data);
    if (item->state == State::Running) item->Finish();  // after a failure, "finished" follows "failed"
}

void DownloadsPanel::Item::OnFailed(WebKitDownload*, GError* error, gpointer data) {
    static_cast<Item*>(data)->Fail(error);
}

void DownloadsPanel::Item::Finish() {
    // DownloadFile::Finish may move to the next free name when the first was taken, so the label
    // is set again from the name it ended with.
    const int err = file.Finish(panel->Writing());
    gtk_label_set_text(GTK_LABEL(nameLabel), file.Name().c_str());
    if (err != 0) {
        state = State::Failed;
        note = std::string("Failed: cannot save as ") + file.Name() + ": " + g_strerror(err);
    } else {
        state = State::Done;
        note = "Done, " + FormatBytes(webkit_download_get_received_data_length(download.get()));
    }
    Update();
    panel->Refresh();
}

void DownloadsPanel::Item::Fail(GError* error) {
    // Once the file has its final name, a late failure changes nothing.
    if (state == State::Done) return;
    const bool cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    file.Discard();
    // An earlier note, such as the one OnDecide sets when no file could be opened, is kept.
    if (note.empty()) note = cancelled ? "Cancelled" : ErrorText("Failed", error);
    state = State::Failed;
    Update();
    panel->Refresh();
}

void DownloadsPanel::Item::Update() {
    const uint64_t received = webkit_download_get_received_data_length(download.get());
    WebKitURIResponse* response = webkit_download_get_response(download.get());
    // Without a response, or with no known length, total stays 0 and WebKit's own estimate gives
    // the fraction.
    const uint64_t total = response ? webkit_uri_response_get_content_length(response) : 0;
    if (state == State::Running) speed.Sample(received, Now());
    // For example 150 bytes received of 100 announced gives 1.5, clamped to 1.0.
    double fraction = total > 0 ? std::min(1.0, static_cast<double>(received) / total)
                                : webkit_download_get_estimated_progress(download.get());
    if (state == State::Done) fraction = 1.0;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), fraction);
    const std::string text = note.empty() ? DownloadStatus(received, total, speed.BytesPerSecond()) : note;
    gtk_label_set_text(GTK_LABEL(status), text.c_str());
    // Texts change on every call; the buttons and the bar change only when the state has changed
    // since the last layout.
    if (shown == state) return;
    shown = state;
    gtk_widget_set_visible(cancel, Active());
    gtk_widget_set_visible(open, state == State::Done);
    gtk_widget_set_visible(show, state == State::Done);
    gtk_widget_set_visible(progress, state != State::Failed);
    // A row that loses its buttons shrinks, which the page under the panel may not redraw by
    // itself.
    panel->Redraw();
}

// Only ever on the person's click: nothing runs a downloaded file by itself.
void DownloadsPanel::Item::Launch(const std::string& path, const char* failure) {
    gtk::OwnedError error;
    const gtk::GMemory<gchar> uri(g_filename_to_uri(path.c_str(), nullptr, error.Out()));
    // The default application for the file's or folder's address opens it; on failure the row's
    // status shows why.
    if (uri && g_app_info_launch_default_for_uri(uri.get(), nullptr, error.Out())) return;
    note = ErrorText(failure, error.get());
    Update();
}

// A download cannot outlive the view that shows it, nor leave its partial
// file; none of its handlers may hear of the cancelling.
DownloadsPanel::Item::~Item() {
    // The connections go first, so the cancel below reaches no handler of an item being destroyed.
    signals.clear();
    if (Active()) {
        webkit_download_cancel(download.get());
        file.Discard();
    }
}

DownloadsPanel::DownloadsPanel(Layers& layers) : layers_(layers) {}

GtkWidget* DownloadsPanel::Panel() {
    // Built once; later calls return the same widget.
    if (panel_) return panel_->get();
    GtkWidget* panel = panel_.emplace(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6)).get();
    GtkCssProvider* css = layers_.Css();
    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* title = gtk_label_new("Downloads");
    gtk_widget_set_halign(title, GTK_ALIGN_START);
    Style(title, css, "selvara-title");
    GtkWidget* close = Button("\u2715", "Close", css, signals_, G_CALLBACK(OnClose), this);
    gtk_box_pack_start(GTK_BOX(header), title, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(header), close, FALSE, FALSE, 0);
    list_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    // Many downloads scroll inside the panel instead of growing it over the page.
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroll), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroll), 320);
    gtk_container_add(GTK_CONTAINER(scroll), list_);
    gtk_box_pack_start(GTK_BOX(panel), header, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(panel), scroll, FALSE, FALSE, 0);
    Style(panel, css, "selvara-downloads");
    gtk_widget_set_size_request(panel, 380, -1);
    gtk_widget_set_halign(panel, GTK_ALIGN_END);
    gtk_widget_set_valign(panel, GTK_ALIGN_END);
    gtk_widget_set_margin_end(panel, 24);
    gtk_widget_set_margin_bottom(panel, 24);
    // Showing all then hiding leaves the children ready but the panel hidden, and no_show_all
    // keeps a parent's show_all from revealing it until Add or Toggle does.
    gtk_widget_show_all(panel);
    gtk_widget_hide(panel);
    gtk_widget_set_no_show_all(panel, TRUE);
    layers_.Add(panel, Layers::kDownloads, false);
    return panel;
}

DownloadsPanel::~DownloadsPanel() = default;

void DownloadsPanel::Add(WebKitDownload* download) {
    GtkWidget* panel = Panel();
    auto item = std::make_unique<Item>(this, download);
    Item* it = item.get();
    it->row = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
    it->nameLabel = gtk_label_new("Starting\u2026");
    gtk_label_set_ellipsize(GTK_LABEL(it->nameLabel), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(it->nameLabel), 40);
    gtk_widget_set_halign(it->nameLabel, GTK_ALIGN_START);
    it->progress = gtk_progress_bar_new();
    it->status = gtk_label_new("");
    gtk_label_set_ellipsize(GTK_LABEL(it->status), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(it->status), 48);
    gtk_widget_set_halign(it->status, GTK_ALIGN_START);
    gtk_style_context_add_class(gtk_widget_get_style_context(it->status), "selvara-status");
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // Each button's clicked handler is given the item, and its connection is kept in the item's
    // signals so it ends with the item.
    auto button = [&](const char* label, GCallback cb) {
        GtkWidget* b = gtk_button_new_with_label(label);
        gtk_widget_set_can_focus(b, FALSE);
        it->signals.emplace_back(b, "clicked", cb, it);
        gtk_box_pack_start(GTK_BOX(buttons), b, FALSE, FALSE, 0);
        return b;
    };
    // Only asks WebKit to cancel; the failed signal that follows goes through Fail, which writes
    // "Cancelled".
    it->cancel = button("Cancel", G_CALLBACK(+[](GtkButton*, gpointer p) {
                            webkit_download_cancel(static_cast<Item*>(p)->download.get());
                        }));
    it->open = button("Open", G_CALLBACK(+[](GtkButton*, gpointer p) {
                          auto* i = static_cast<Item*>(p);
                          i->Launch(i->file.FinalPath(), "Cannot open the file");
                      }));
    it->show = button("Show in folder", G_CALLBACK(+[](GtkButton*, gpointer p) {
                          auto* i = static_cast<Item*>(p);
                          i->Launch(i->file.Folder(), "Cannot open the folder");
                      }));
    gtk_box_pack_start(GTK_BOX(it->row), it->nameLabel, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(it->row), it->progress, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(it->row), it->status, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(it->row), buttons, FALSE, FALSE, 0);
    Style(it->row, layers_.Css());
    gtk_widget_show_all(it->row);
    // The newest first.
    gtk_box_pack_start(GTK_BOX(list_), it->row, FALSE, FALSE, 0);
    // Moved to the top, so the newest download is listed first.
    gtk_box_reorder_child(GTK_BOX(list_), it->row, 0);
    // Connected only once the row's widgets exist, since every handler updates them.
    it->signals.emplace_back(download, "decide-destination", G_CALLBACK(Item::OnDecide), it);
    it->signals.emplace_back(download, "finished", G_CALLBACK(Item::OnFinished), it);
    it->signals.emplace_back(download, "failed", G_CALLBACK(Item::OnFailed), it);
    // items_ owns the item from here; `it` stays valid because the Item lives on the heap, not in
    // the vector.
    items_.push_back(std::move(item));
    // The first layout, as Starting: cancel and the progress bar show, open and show-in-folder do
    // not.
    it->Update();
    // Every new download brings the panel into view, even after the person closed it.
    gtk_widget_show(panel);
    Refresh();
}

void DownloadsPanel::Toggle() {
    GtkWidget* panel = Panel();
    gtk_widget_set_visible(panel, !gtk_widget_get_visible(panel));
    Redraw();
}

void DownloadsPanel::OnClose(GtkButton*, gpointer data) {
    auto* self = static_cast<DownloadsPanel*>(data);
    gtk_widget_hide(self->Panel());
    self->Redraw();
}

// When the panel shrinks, the page under the place it left is not always
// drawn again by itself.
void DownloadsPanel::Redraw() {
    if (!panel_) return;
    if (GtkWidget* parent = gtk_widget_get_parent(panel_->get())) gtk_widget_queue_draw(parent);
}

// Starting items have no name yet, and ended ones are no longer being written, so only Running
// ones with a name count.
std::vector<std::string> DownloadsPanel::Writing() const {
    std::vector<std::string> names;
    for (const auto& item : items_)
        if (item->state == Item::State::Running && !item->file.Name().empty()) names.push_back(item->file.Name());
    return names;
}

// Progress and speed are redrawn a few times a second while anything runs.
void DownloadsPanel::Refresh() {
    const bool running = std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i->Active(); });
    // A timer is added only when none is running; OnTick clears tick_ when it stops itself, so the
    // next Refresh can start another.
    if (running && !tick_) tick_ = gtk::SourceId(g_timeout_add(kTickMs, OnTick, this));
}

gboolean DownloadsPanel::OnTick(gpointer data) {
    auto* self = static_cast<DownloadsPanel*>(data);
    bool running = false;
    for (auto& item : self->items_) {
        if (!item->Active()) continue;
        running = true;
        item->Update();
    }
    // While anything is active the timer stays; otherwise tick_ is told the source ended, since
    // returning G_SOURCE_REMOVE removes it already.
    if (running) return G_SOURCE_CONTINUE;
    self->tick_.Ended();
    return G_SOURCE_REMOVE;
}

}  // namespace vcl::webkit
