// An allocator to preload in the browser's place: every block it hands out
// carries a mark, and it stops the process when asked to free or resize a
// block without one. Loaded with LD_PRELOAD, it stands for any allocator a
// person preloads (jemalloc, say): the engine's libraries must use it as
// everything else does, or blocks would cross between two heaps.
#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t) noexcept;
void __libc_free(void*) noexcept;
}

namespace {

constexpr uint64_t kMark = 0x5e17a3a1c0ffee11ull;

struct header {
    uint64_t mark;
    void* base;
    size_t size;
    uint64_t pad;
};

void stop(const char* what) {
    static const char prefix[] = "preload-alloc: ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, what, strlen(what));
    (void)!write(2, "\n", 1);
    _exit(86);
}

header* header_of(void* p) {
    header* h = static_cast<header*>(p) - 1;
    if (h->mark != kMark) stop("a block this allocator did not hand out");
    return h;
}

void* allocate(size_t size, size_t align) {
    if (align < 16) align = 16;
    if (size > SIZE_MAX - sizeof(header) - align) return nullptr;
    char* base = static_cast<char*>(__libc_malloc(size + sizeof(header) + align));
    if (!base) return nullptr;
    uintptr_t at = (reinterpret_cast<uintptr_t>(base) + sizeof(header) + align - 1) & ~static_cast<uintptr_t>(align - 1);
    header* h = reinterpret_cast<header*>(at) - 1;
    h->mark = kMark;
    h->base = base;
    h->size = size;
    return reinterpret_cast<void*>(at);
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept { return allocate(size, 16); }

void free(void* p) noexcept {
    if (!p) return;
    header* h = header_of(p);
    h->mark = 0;
    __libc_free(h->base);
}

void* calloc(size_t n, size_t size) noexcept {
    if (size && n > SIZE_MAX / size) return nullptr;
    void* p = allocate(n * size, 16);
    if (p) memset(p, 0, n * size);
    return p;
}

void* realloc(void* p, size_t size) noexcept {
    if (!p) return malloc(size);
    if (!size) {
        free(p);
        return nullptr;
    }
    header* h = header_of(p);
    void* q = allocate(size, 16);
    if (!q) return nullptr;
    memcpy(q, p, h->size < size ? h->size : size);
    free(p);
    return q;
}

void* reallocarray(void* p, size_t n, size_t size) noexcept {
    if (size && n > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, n * size);
}

void* memalign(size_t align, size_t size) noexcept { return allocate(size, align); }
void* aligned_alloc(size_t align, size_t size) noexcept { return allocate(size, align); }
void* valloc(size_t size) noexcept { return allocate(size, static_cast<size_t>(sysconf(_SC_PAGESIZE))); }
void* pvalloc(size_t size) noexcept {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return allocate((size + page - 1) & ~(page - 1), page);
}

int posix_memalign(void** out, size_t align, size_t size) noexcept {
    if (align % sizeof(void*) || (align & (align - 1))) return EINVAL;
    void* p = allocate(size, align);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

size_t malloc_usable_size(void* p) noexcept { return p ? header_of(p)->size : 0; }

}  // extern "C"
