#include <gtest/gtest.h>

#include <string>

#include "platform/ArchiveLibrary.h"

namespace {

TEST(ArchiveLibrary, LoadsTheInstalledLibrary) {
    std::string why;
    EXPECT_TRUE(LoadArchiveLibrary(why)) << why;
    EXPECT_TRUE(ProbeArchiveLibrary(kArchiveLibraryFile, why)) << why;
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
