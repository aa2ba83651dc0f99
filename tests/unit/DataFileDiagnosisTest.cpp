// Why a data file that failed to load cannot be read: another password, or a file cut short or
// damaged, told apart by its size and first block, on real files of each kind.
#include <gtest/gtest.h>

#include <string>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFileDiagnosis.h"
#include "support/TempFolder.h"

using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;

namespace {

const std::string kPassword = "the program's password";

// An options file of a few hundred bytes, saved under `password`.
std::string SavedOptions(const std::string& path, const std::string& password) {
    CDataDocument doc;
    doc.NewDocument("Options");
    for (int i = 0; i < 12; ++i)
        doc.NewChild("Key" + std::to_string(i), "value number " + std::to_string(i));
    EXPECT_EQ(doc.SaveFile(path, password), 0);
    return ReadBytes(path);
}

}  // namespace

TEST(DataFileDiagnosis, TellsAnotherPasswordFromADamagedOrCutFile) {
    TempFolder folder;
    const std::string path = folder.Path() + "options.dat";
    const std::string whole = SavedOptions(path, kPassword);
    ASSERT_GT(whole.size(), 64u);
    struct Case {
        const char* what;
        std::string bytes;
        int fault;
        const char* reasonStart;
    };
    std::string flipped = whole;
    flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x5A);
    const Case cases[] = {
        {"another password", SavedOptions(path, "the user's own password"), kDataFileOtherPassword,
         "it was written with another data-file password"},
        {"cut inside a block", whole.substr(0, whole.size() - 5), kDataFileCutShort,
         "it is cut short or damaged: its "},
        {"cut at a block's end", whole.substr(0, whole.size() - 32), kDataFileDamaged,
         "it is damaged or cut short: it begins as a data file of this password"},
        {"a byte changed in the middle", flipped, kDataFileDamaged, "it is damaged"},
        {"empty", "", kDataFileCutShort, "it is cut short: it is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.bytes);
        const CDataFileDiagnosis why = DiagnoseDataFile(path, kPassword, "Options");
        EXPECT_EQ(why.fault, c.fault) << why.reason;
        EXPECT_EQ(why.reason.rfind(c.reasonStart, 0), 0u) << why.reason;
    }
}

TEST(DataFileDiagnosis, AWholeDocumentOfTheWrongKindReadsAsDamaged) {
    TempFolder folder;
    const std::string path = folder.Path() + "tasks.tsk";
    SavedOptions(path, kPassword);  // an options document where the task list should be
    const CDataFileDiagnosis why = DiagnoseDataFile(path, kPassword, "TaskLists");
    EXPECT_EQ(why.fault, kDataFileDamaged) << why.reason;
}
