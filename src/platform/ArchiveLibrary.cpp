/*
 * Reaches libarchive through dlopen at the first use, behind functions that bear the library's own
 * names and pass each call on. One macro list is expanded into the fields of CArchiveFunctions and
 * into the dlsym lookups, so the two cannot differ. The wrappers take their pointer from
 * Library(), so whichever call comes first does the loading; LoadArchiveLibrary does the same and
 * also tells why it failed. Loading is all or nothing: after a failure the pointers are null and
 * Forward answers with NotLoaded's value.
 */
#include "platform/ArchiveLibrary.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace {

// Every libarchive function the program calls; tests that write archives link the library
// itself and are not limited to these.
#define BRISKLYN_ARCHIVE_FUNCTIONS(X)   \
    X(archive_entry_copy_hardlink)      \
    X(archive_entry_copy_pathname)      \
    X(archive_entry_filetype)           \
    X(archive_entry_hardlink)           \
    X(archive_entry_is_encrypted)       \
    X(archive_entry_pathname)           \
    X(archive_entry_set_perm)           \
    X(archive_entry_size)               \
    X(archive_entry_size_is_set)        \
    X(archive_entry_symlink)            \
    X(archive_read_add_passphrase)      \
    X(archive_read_data)                \
    X(archive_read_data_block)          \
    X(archive_read_free)                \
    X(archive_read_new)                 \
    X(archive_read_next_header)         \
    X(archive_read_open_fd)             \
    X(archive_read_support_filter_gzip) \
    X(archive_read_support_format_tar)  \
    X(archive_read_support_format_zip)  \
    X(archive_write_close)              \
    X(archive_write_data_block)         \
    X(archive_write_disk_new)           \
    X(archive_write_disk_set_options)   \
    X(archive_write_finish_entry)       \
    X(archive_write_free)               \
    X(archive_write_header)

struct CArchiveFunctions {
// The type comes from libarchive's own declaration; the leading :: names that function and not the
// field of the same name. Null is what Forward tests for.
#define BRISKLYN_ARCHIVE_POINTER(name) decltype(&::name) name = nullptr;
    BRISKLYN_ARCHIVE_FUNCTIONS(BRISKLYN_ARCHIVE_POINTER)
#undef BRISKLYN_ARCHIVE_POINTER
};

std::string LoadFailure(const char* file, const char* detail) {
    // `detail` may be null, as dlerror gives null when it has no message, and a null pointer must
    // not be appended to a string.
    return std::string("The archive library ") + file +
           " cannot be loaded; it is needed to read .zip, .gz and .tar.gz files (Debian "
           "package libarchive13): " +
           (detail != nullptr ? detail : "unknown error");
}

// Opens `file` and resolves every function into `functions`; the handle, or nullptr with `why`.
void* Open(const char* file, CArchiveFunctions& functions, std::string& why) {
    // RTLD_NOW binds the library's symbols at once, so an unmet dependency fails here and not in a
    // later call. RTLD_LOCAL keeps its names out of the lookups of libraries loaded later.
    void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        why = LoadFailure(file, ::dlerror());
        return nullptr;
    }
    // Filled aside and copied out only when complete, so a failed Open leaves `functions` as it
    // was.
    CArchiveFunctions found;
#define BRISKLYN_ARCHIVE_RESOLVE(name)                                        \
    found.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    if (found.name == nullptr) {                                              \
        why = LoadFailure(file, "it has no function " #name);                 \
        ::dlclose(handle);                                                    \
        return nullptr;                                                       \
    }
    // Looks up the functions in list order. The first one not found puts its name into `why`,
    // closes the library and leaves Open with nullptr. The lookup goes through the handle, so it
    // finds the library's functions and not the wrappers below.
    BRISKLYN_ARCHIVE_FUNCTIONS(BRISKLYN_ARCHIVE_RESOLVE)
#undef BRISKLYN_ARCHIVE_RESOLVE
    functions = found;
    return handle;
}

struct CLoadedLibrary {
    CArchiveFunctions functions;  // all null when the load failed
    std::string why;
    bool loaded = false;
};

const CLoadedLibrary& Library() {
    // Written only inside call_once and read-only afterwards, so threads need no lock to read it.
    // A failed load is kept as well: later calls give the same reason and do not try again.
    static CLoadedLibrary library;
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept open for the life of the process: the functions are called from anywhere.
        library.loaded = Open(kArchiveLibraryFile, library.functions, library.why) != nullptr;
    });
    return library;
}

// What a function answers when the library is not there: the library's own failure code
// where it has one, nothing otherwise.
template <typename R>
R NotLoaded() {
    // Chosen by the return type: archive_read_new gives nullptr, archive_read_data gives
    // ARCHIVE_FATAL (-30), and archive_entry_filetype, whose mode type is unsigned, gives 0.
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (std::is_signed_v<R>)
        return static_cast<R>(ARCHIVE_FATAL);
    else
        return R{};
}

// Parameters and arguments are deduced as separate packs, so an argument whose type differs a
// little from the parameter is converted at the call instead of failing deduction.
template <typename R, typename... Parameters, typename... Arguments>
R Forward(R (*function)(Parameters...), Arguments... arguments) {
    if (function == nullptr)
        return NotLoaded<R>();
    return function(arguments...);
}

// __VA_OPT__ drops the comma for functions without arguments, such as archive_read_new.
#define BRISKLYN_ARCHIVE_CALL(name, ...) \
    Forward(Library().functions.name __VA_OPT__(, ) __VA_ARGS__)

}  // namespace

// `why` is left as it was on success.
bool LoadArchiveLibrary(std::string& why) {
    const CLoadedLibrary& library = Library();
    if (!library.loaded)
        why = library.why;
    return library.loaded;
}

// Tries any library file apart from the shared one: the table is local and the handle is closed
// again, so Library() and the wrappers are not affected.
bool ProbeArchiveLibrary(const char* file, std::string& why) {
    CArchiveFunctions functions;
    void* handle = Open(file, functions, why);
    if (handle == nullptr)
        return false;
    ::dlclose(handle);
    return true;
}

extern "C" {

// A further function needs an entry in the macro list and a wrapper here. Without the entry the
// wrapper does not compile, as CArchiveFunctions has no such field.
void archive_entry_copy_hardlink(archive_entry* e, const char* s) {
    BRISKLYN_ARCHIVE_CALL(archive_entry_copy_hardlink, e, s);
}
void archive_entry_copy_pathname(archive_entry* e, const char* s) {
    BRISKLYN_ARCHIVE_CALL(archive_entry_copy_pathname, e, s);
}
__LA_MODE_T archive_entry_filetype(archive_entry* e) {
    return BRISKLYN_ARCHIVE_CALL(archive_entry_filetype, e);
}
const char* archive_entry_hardlink(archive_entry* e) {
    return BRISKLYN_ARCHIVE_CALL(archive_entry_hardlink, e);
}
int archive_entry_is_encrypted(archive_entry* e) {
    return BRISKLYN_ARCHIVE_CALL(archive_entry_is_encrypted, e);
}
const char* archive_entry_pathname(archive_entry* e) {
    return BRISKLYN_ARCHIVE_CALL(archive_entry_pathname, e);
}
void archive_entry_set_perm(archive_entry* e, __LA_MODE_T mode) {
    BRISKLYN_ARCHIVE_CALL(archive_entry_set_perm, e, mode);
}
la_int64_t archive_entry_size(archive_entry* e) {
    return BRISKLYN_ARCHIVE_CALL(archive_entry_size, e);
}
int archive_entry_size_is_set(archive_entry* e) {
    return BRISKLYN_ARCHIVE_CALL(archive_entry_size_is_set, e);
}
const char* archive_entry_symlink(archive_entry* e) {
    return BRISKLYN_ARCHIVE_CALL(archive_entry_symlink, e);
}
int archive_read_add_passphrase(archive* a, const char* passphrase) {
    return BRISKLYN_ARCHIVE_CALL(archive_read_add_passphrase, a, passphrase);
}
// Without the library the result is negative and not 0, which would mean the end of the data.
la_ssize_t archive_read_data(archive* a, void* buffer, size_t size) {
    return BRISKLYN_ARCHIVE_CALL(archive_read_data, a, buffer, size);
}
// When the library is not loaded, the three outputs are not written, so the result must be checked
// before they are used.
int archive_read_data_block(archive* a, const void** buffer, size_t* size, la_int64_t* offset) {
    return BRISKLYN_ARCHIVE_CALL(archive_read_data_block, a, buffer, size, offset);
}
int archive_read_free(archive* a) {
    return BRISKLYN_ARCHIVE_CALL(archive_read_free, a);
}
archive* archive_read_new() {
    return BRISKLYN_ARCHIVE_CALL(archive_read_new);
}
// `entry` too stays unset when the library is not loaded.
int archive_read_next_header(archive* a, archive_entry** entry) {
    return BRISKLYN_ARCHIVE_CALL(archive_read_next_header, a, entry);
}
int archive_read_open_fd(archive* a, int fd, size_t blockSize) {
    return BRISKLYN_ARCHIVE_CALL(archive_read_open_fd, a, fd, blockSize);
}
int archive_read_support_filter_gzip(archive* a) {
    return BRISKLYN_ARCHIVE_CALL(archive_read_support_filter_gzip, a);
}
int archive_read_support_format_tar(archive* a) {
    return BRISKLYN_ARCHIVE_CALL(archive_read_support_format_tar, a);
}
int archive_read_support_format_zip(archive* a) {
    return BRISKLYN_ARCHIVE_CALL(archive_read_support_format_zip, a);
}
int archive_write_close(archive* a) {
    return BRISKLYN_ARCHIVE_CALL(archive_write_close, a);
}
la_ssize_t archive_write_data_block(archive* a, const void* buffer, size_t size,
                                    la_int64_t offset) {
    return BRISKLYN_ARCHIVE_CALL(archive_write_data_block, a, buffer, size, offset);
}
// Gives nullptr without the library, as archive_read_new does, so a caller must test it before
// going on.
archive* archive_write_disk_new() {
    return BRISKLYN_ARCHIVE_CALL(archive_write_disk_new);
}
int archive_write_disk_set_options(archive* a, int flags) {
    return BRISKLYN_ARCHIVE_CALL(archive_write_disk_set_options, a, flags);
}
int archive_write_finish_entry(archive* a) {
    return BRISKLYN_ARCHIVE_CALL(archive_write_finish_entry, a);
}
int archive_write_free(archive* a) {
    return BRISKLYN_ARCHIVE_CALL(archive_write_free, a);
}
int archive_write_header(archive* a, archive_entry* entry) {
    return BRISKLYN_ARCHIVE_CALL(archive_write_header, a, entry);
}

}  // extern "C"
