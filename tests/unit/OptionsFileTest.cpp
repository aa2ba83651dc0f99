/*
 * Checks that the options survive being saved to a password-protected data file and loaded into
 * the global g_SystemOptions. The fixture first resets the data folder and the options, since both
 * are globals that outlive a test. Its two helpers reach the file without SaveOptions and
 * LoadOptions: one returns the saved XML as text, the other saves XML written by hand.
 * ChangedOptions gives values unlike the defaults, so that a value lost on the way, or changed by
 * a load that failed, shows up in a comparison.
 */
#include <gtest/gtest.h>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/OptionsFile.h"
#include "support/TempFolder.h"

using testsupport::ReadBytes;
using testsupport::TempFolder;

namespace {

const std::string kFixtures = std::string(BRISKLYN_FIXTURES) + "/datafiles/";

class OptionsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(temp_.Path());
        g_SystemOptions.Assign(CSystemOptions());
        path_ = temp_ / "options.dat";
    }

    // Uses EXPECT where WriteXml uses ASSERT, because a fatal assertion can stand only in a
    // function that returns void.
    std::string Plain() {
        CDataDocument doc;
        EXPECT_EQ(doc.LoadFile(path_, password_, "Options"), 0);
        std::string xml;
        doc.GetXml(xml);
        return xml;
    }

    void WriteXml(const std::string& xml) {
        CDataDocument doc;
        ASSERT_EQ(doc.LoadBytes(xml, "", ""), 0);
        ASSERT_EQ(doc.SaveFile(path_, password_), 0);
    }

    TempFolder temp_;
    std::string password_;
    std::string path_;
};

// Options with a value other than the default wherever one fits.
CSystemOptions ChangedOptions() {
    CSystemOptions o;
    o.NotifyTime = "1700000000";
    o.Username = "admin";
    // The characters XML reserves must come back unchanged; the accented letters in DataPath test
    // the same for UTF-8.
    o.Password = "p<&>w";
    o.DataFormat = 2, o.TimeFormat = 1, o.Key = 65, o.CombinationKey = 3;
    o.UseBufferMode = 1, o.HowmanyRecordsInBuffer = 50;
    o.ShutdownWithRunning = 0, o.UsePercentage = 1;
    o.AutoStartup = 1, o.Delay = 5, o.FileBuffSize = 4096;
    o.DeleteLogMethod = 2, o.DeleteLogNumberByTimes = 3, o.DeleteLogNumberByDays = -1;
    o.LogPath = "/var/log/x", o.DataPath = "/data/\xC3\xA9t\xC3\xA9", o.WorkForUser = 1;
    o.UseSMTP = 1, o.EmailErrorReport = 1;
    o.EMail.Subject = "Report";
    o.EMail.BodySize = 500;
    o.EMail.Format = 1, o.EMail.Charset = "utf-8";
    o.EMail.FromAddress = "a@b", o.EMail.FromName = "A";
    o.EMail.ToList = {{"One", "one@x"}, {"Two", "two@x"}};
    o.EMail.CCList = {{"", "cc@x"}};
    o.EMail.AttachmentsPathList = {"/a", "/b c", "/d"};
    o.EMail.AttcchmentCount = 3, o.EMail.ZipAttachments = 1, o.EMail.ZipName = "z.zip";
    // Filled by position, so a member added or moved in these structs shifts the values that
    // follow it.
    o.SMTPOptions = {"smtp", 587, 2, "su", "sp", 1, 1, {1, 2, "d", "ph", 8080, "pu", "pp"}};
    o.FTPConnect = {
        1, "ftp", 2121,      "fu", "fp", "/key", 1,
        2, 1,     "/remote", 1,    9,    30,     {2, 1, "fd", "fh", 3128, "fpu", "fpp"}};
    o.WindowsServicePath = "/opt/svc";
    o.ShowStartup = 0;
    return o;
}

}  // namespace

TEST_F(OptionsFile, DefaultsMatchTheGoldenText) {
    ASSERT_EQ(SaveOptions(path_, CSystemOptions()), 0);
    EXPECT_EQ(Plain(), ReadBytes(kFixtures + "options-default.xml"));
    // Changed values go in before loading, so the defaults found afterwards must have come from
    // the file.
    g_SystemOptions.Assign(ChangedOptions());
    ASSERT_EQ(LoadOptions(path_), 0);
    EXPECT_EQ(g_SystemOptions.Snapshot(), CSystemOptions());
}

TEST_F(OptionsFile, RoundTripKeepsEveryValueButTheBody) {
    CSystemOptions o = ChangedOptions();
    o.EMail.Body = std::string(500, 'b');
    ASSERT_EQ(SaveOptions(path_, o), 0);
    // The body is 500 times "b", so four of them in a row in the XML would mean that it was saved.
    // BodySize does come back, and `expected` is built without a body for the comparison.
    EXPECT_EQ(Plain().find("bbbb"), std::string::npos);

    ASSERT_EQ(LoadOptions(path_), 0);
    CSystemOptions expected = ChangedOptions();
    const CSystemOptions loaded = g_SystemOptions.Snapshot();
    EXPECT_FALSE(loaded.EMail.Body.has_value());
    EXPECT_EQ(loaded.EMail.BodySize, 500);
    EXPECT_EQ(loaded, expected);

    // Loading twice does not double the lists.
    ASSERT_EQ(LoadOptions(path_), 0);
    EXPECT_EQ(g_SystemOptions.Snapshot(), expected);
}

TEST_F(OptionsFile, MissingPartsKeepTheirValues) {
    WriteXml(
        "<Options><General><DataFormat>0</DataFormat></General>"
        "<SMTP><EMail>"
        "<ToList><Total>3</Total><Item><Name>a</Name><Address>a@x</Address></Item>"
        "<Item><Name>b</Name></Item></ToList>"
        "<AttachmentsPathList><Total>3</Total><Item><AttachmentsPathList>/1</AttachmentsPathList>"
        "</Item><Item/><Item><AttachmentsPathList>/3</AttachmentsPathList></Item>"
        "</AttachmentsPathList></EMail></SMTP></Options>");
    ASSERT_EQ(LoadOptions(path_), 0);
    const CSystemOptions o = g_SystemOptions.Snapshot();
    EXPECT_EQ(o.DataFormat, 0);
    EXPECT_EQ(o.ShutdownWithRunning, 1);  // no View group
    EXPECT_EQ(o.UsePercentage, 0);
    EXPECT_EQ(o.Key, 77);                  // no Hotkey group
    ASSERT_EQ(o.EMail.ToList.size(), 2u);  // Total 3, two items
    EXPECT_EQ(o.EMail.ToList[1].Name, "b");
    EXPECT_EQ(o.EMail.ToList[1].Address, "");  // not the item before it
    // Three items are listed, but the middle one has no path and adds no empty entry.
    EXPECT_EQ(o.EMail.AttachmentsPathList, (std::vector<std::string>{"/1", "/3"}));
    EXPECT_EQ(o.EMail.ZipName, "LogFile.zip");

    EXPECT_EQ(LoadOptions(temp_ / "missing.dat"), -1);
    WriteXml("<Connections/>");
    // The file now has another root element. Loading must fail and leave every changed value
    // standing, not fall back to the defaults.
    g_SystemOptions.Assign(ChangedOptions());
    EXPECT_EQ(LoadOptions(path_), -1);
    EXPECT_EQ(g_SystemOptions.Snapshot(), ChangedOptions());
}

TEST_F(OptionsFile, DataFolderThatCannotBeCreated) {
    const std::string blocked = temp_ / "file";
    testsupport::WriteBytes(blocked, "");
    // A folder below a plain file cannot be made, which gives ENOTDIR. The options file itself
    // would lie in a writable folder, so the error comes from the data folder, and nothing is
    // written.
    g_DataFolder.Set(blocked + "/sub");
    EXPECT_EQ(SaveOptions(path_, CSystemOptions()), ENOTDIR);
    EXPECT_EQ(ReadBytes(path_), "");
}
