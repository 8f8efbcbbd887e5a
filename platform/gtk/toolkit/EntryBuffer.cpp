// GTK's own entry buffer stops at 65,535 bytes and drops the rest of a paste
// without a word; this one keeps whatever the user puts in the field.
#include <algorithm>
#include <string>

#include "Toolkit.h"

namespace vcl::gtk {
namespace {

// The instance layout GObject sees: parent must stay the first field so the reinterpret_casts here
// and G_DEFINE_TYPE can treat a pointer to it as the GtkEntryBuffer. text holds the UTF-8 bytes
// and chars their count of characters; insert and delete keep the two in step, and init and
// finalize own the string.
struct UnboundedBuffer {
    GtkEntryBuffer parent;
    std::string* text;
    guint chars;
};
struct UnboundedBufferClass {
    GtkEntryBufferClass parent;
};
// Registers the subclass of GtkEntryBuffer and defines unbounded_buffer_get_type and
// unbounded_buffer_parent_class, which finalize and the factory below use.
G_DEFINE_TYPE(UnboundedBuffer, unbounded_buffer, GTK_TYPE_ENTRY_BUFFER)

UnboundedBuffer* AsUnbounded(GtkEntryBuffer* b) { return reinterpret_cast<UnboundedBuffer*>(b); }

void unbounded_buffer_init(UnboundedBuffer* self) {
    self->text = new std::string();
    self->chars = 0;
}

void unbounded_buffer_finalize(GObject* object) {
    delete reinterpret_cast<UnboundedBuffer*>(object)->text;
    G_OBJECT_CLASS(unbounded_buffer_parent_class)->finalize(object);
}

// Hands out the string's own bytes, so the pointer is good only until the next insert or delete
// changes the text.
const gchar* UnboundedGetText(GtkEntryBuffer* buffer, gsize* bytes) {
    UnboundedBuffer* self = AsUnbounded(buffer);
    if (bytes) *bytes = self->text->size();
    return self->text->c_str();
}

guint UnboundedGetLength(GtkEntryBuffer* buffer) { return AsUnbounded(buffer)->chars; }

// Positions and counts are in characters and become byte offsets through g_utf8_offset_to_pointer;
// count is taken as the number of characters to copy from chars. Example: text "aé" (3 bytes,
// chars 2), insert "x" at 1: at is 1, the text becomes "axé" and chars becomes 3.
guint UnboundedInsert(GtkEntryBuffer* buffer, guint position, const gchar* chars, guint count) {
    UnboundedBuffer* self = AsUnbounded(buffer);
    position = std::min(position, self->chars);
    const gchar* end = g_utf8_offset_to_pointer(chars, count);
    const char* base = self->text->c_str();
    size_t at = static_cast<size_t>(g_utf8_offset_to_pointer(base, position) - base);
    self->text->insert(at, chars, static_cast<size_t>(end - chars));
    self->chars += count;
    // Signalled only after text and chars are updated, so handlers read the new contents.
    gtk_entry_buffer_emit_inserted_text(buffer, position, chars, count);
    return count;
}

// Both arguments are clamped to the text: with chars 5, position 3 and count 10, count becomes 2.
// Nothing left to delete returns 0 without a signal.
guint UnboundedDelete(GtkEntryBuffer* buffer, guint position, guint count) {
    UnboundedBuffer* self = AsUnbounded(buffer);
    if (position > self->chars) position = self->chars;
    count = std::min(count, self->chars - position);
    if (count == 0) return 0;
    const char* base = self->text->c_str();
    const char* from = g_utf8_offset_to_pointer(base, position);
    const char* to = g_utf8_offset_to_pointer(from, count);
    self->text->erase(static_cast<size_t>(from - base), static_cast<size_t>(to - from));
    self->chars -= count;
    gtk_entry_buffer_emit_deleted_text(buffer, position, count);
    return count;
}

void unbounded_buffer_class_init(UnboundedBufferClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = unbounded_buffer_finalize;
    GtkEntryBufferClass* buffer = GTK_ENTRY_BUFFER_CLASS(klass);
    buffer->get_text = UnboundedGetText;
    buffer->get_length = UnboundedGetLength;
    buffer->insert_text = UnboundedInsert;
    buffer->delete_text = UnboundedDelete;
}

}  // namespace

// Adopt takes over the reference g_object_new returns, so the buffer lives as long as the returned
// GObjectRef and its copies.
GObjectRef<GtkEntryBuffer> NewUnboundedBuffer() {
    return GObjectRef<GtkEntryBuffer>::Adopt(GTK_ENTRY_BUFFER(g_object_new(unbounded_buffer_get_type(), nullptr)));
}

}  // namespace vcl::gtk
