#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <string>

#include "platform/ArchiveLibrary.h"

namespace {

// The name a library file answers to at run time (its DT_SONAME), read from the loaded file;
// "" when it has none.
std::string SonameOf(void* handle) {
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return {};
    const char* strings = nullptr;
    ElfW(Xword) soname = 0;
    bool hasSoname = false;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB)
            strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
        if (d->d_tag == DT_SONAME) {
            soname = d->d_un.d_val;
            hasSoname = true;
        }
    }
    if (strings == nullptr || !hasSoname)
        return {};
    // Where the loader leaves the address unrelocated, it is relative to the library's base.
    if (reinterpret_cast<ElfW(Addr)>(strings) < map->l_addr)
        strings += map->l_addr;
    return std::string(strings + soname);
}

// The program loads the library by the name the run-time package installs: the library's own
// run-time name. The development link ("libarchive.so") or another name that happens to load
// here, where the test links the library and the development package is installed, would not
// load on a machine with the run-time package alone.
TEST(ArchiveLibrary, LoadsTheInstalledLibrary) {
    std::string why;
    EXPECT_TRUE(LoadArchiveLibrary(why)) << why;
    EXPECT_TRUE(ProbeArchiveLibrary(kArchiveLibraryFile, why)) << why;
    void* handle = ::dlopen(kArchiveLibraryFile, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << "the load above keeps the library loaded";
    EXPECT_EQ(SonameOf(handle), kArchiveLibraryFile);
    ::dlclose(handle);
}

// A library that cannot be used is named, with what is wrong with it, in a sentence a run's
// log can show as it stands.
TEST(ArchiveLibrary, AnUnusableLibraryIsNamedWithItsFault) {
    struct Case {
        const char* file;
        const char* fault;
    };
    const Case cases[] = {
        {"libbrisklyn-no-such-archive.so.13", "libbrisklyn-no-such-archive.so.13: cannot open"},
        // A library that loads but is not libarchive: the first function it lacks is named.
        {"libz.so.1", "it has no function archive_entry_copy_hardlink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string why;
        EXPECT_FALSE(ProbeArchiveLibrary(c.file, why));
        EXPECT_EQ(why.rfind(std::string("The archive library ") + c.file + " cannot be loaded", 0),
                  0u)
            << why;
        EXPECT_NE(why.find("libarchive13"), std::string::npos) << why;
        EXPECT_NE(why.find(c.fault), std::string::npos) << why;
    }
}

}  // namespace
