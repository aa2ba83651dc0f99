/*
 * Saves and loads the system options through one shared layout. VisitSystemOptions ties each key
 * to its field once, and a CElementWriter or a CElementReader is run over it, so the two
 * directions cannot drift apart. Saving builds a new document inside WriteDataFile; loading fills
 * g_SystemOptions inside ReadDataFile, under the file's lock in both cases.
 */
#include "datafiles/OptionsFile.h"

#include "datafiles/DataFolder.h"
#include "datafiles/DeliveryElements.h"
#include "datafiles/ElementWalkers.h"
#include "datafiles/LockedDataFile.h"

namespace {

constexpr const char* kRoot = "Options";

// The layout of the options file below its root.
template <class V, class O>
void VisitSystemOptions(V& v, O& o) {
    // The quoted names are the file format: after renaming one, the value stored under the old
    // name in existing files is no longer found and the option keeps its current value. `o` is
    // const when writing.
    v.Group("Notify", [&] { v.Text("NotifyTime", o.NotifyTime); });
    v.Group("General", [&] {
        v.Text("Username", o.Username);
        v.Text("Password", o.Password);
        v.Int32("DataFormat", o.DataFormat);
        v.Int32("TimeFormat", o.TimeFormat);
        // Nested groups nest in the file too: Key is stored under Options, General, Hotkey.
        v.Group("Hotkey", [&] {
            v.Int32("Key", o.Key);
            v.Int32("CombinationKey", o.CombinationKey);
        });
    });
    v.Group("BufferMode", [&] {
        v.Int32("UseBufferMode", o.UseBufferMode);
        v.Int32("HowmanyRecordsInBuffer", o.HowmanyRecordsInBuffer);
    });
    v.Group("View", [&] {
        v.Int32("ShutdownWithRunning", o.ShutdownWithRunning);
        v.Int32("UsePercentage", o.UsePercentage);
    });
    v.Group("System", [&] {
        v.Int32("AutoStartup", o.AutoStartup);
        v.Int32("Delay", o.Delay);
        v.Int32("FileBuffSize", o.FileBuffSize);
    });
    v.Group("Log", [&] {
        v.Int32("DeleteLogMethod", o.DeleteLogMethod);
        v.Int32("DeleteLogNumberByTimes", o.DeleteLogNumberByTimes);
        v.Int32("DeleteLogNumberByDays", o.DeleteLogNumberByDays);
        v.Text("LogPath", o.LogPath);
    });
    v.Group("Data", [&] { v.Text("DataPath", o.DataPath); });
    v.Group("User", [&] { v.Int32("WorkForUser", o.WorkForUser); });
    v.Group("SMTP", [&] {
        v.Int32("UseSMTP", o.UseSMTP);
        v.Int32("EmailErrorReport", o.EmailErrorReport);
        v.Group("EMail", [&] { VisitMailMessageBlock(v, o.EMail, /*withAttachmentPaths=*/true); });
        v.Group("SMTPOptions", [&] { VisitSmtpServerBlock(v, o.SMTPOptions, "Port"); });
    });
    v.Group("FTP", [&] { v.Group("FTPConnect", [&] { VisitFtpConnectBlock(v, o.FTPConnect); }); });
    v.Group("WindowsService", [&] { v.Text("WindowsServicePath", o.WindowsServicePath); });
    v.Group("ShowStartup", [&] { v.Int32("ShowStartup", o.ShowStartup); });
}

}  // namespace

int WriteOptionsDocument(const CSystemOptions& options, CDataDocument& doc) {
    doc.NewDocument(kRoot);
    CElementWriter writer(doc);
    VisitSystemOptions(writer, options);
    // The visits return nothing, so a failure to create an element is asked of the writer once, at
    // the end.
    return writer.Rc();
}

int SaveOptions(const std::string& path, const CSystemOptions& options) {
    return WriteDataFile(path, g_DataFolder.Get(), [&](CDataDocument& doc) {
        // kFailed stops the write before the save, so an incomplete document does not replace the
        // file.
        return WriteOptionsDocument(options, doc) == 0 ? DataFileChange::kSave
                                                       : DataFileChange::kFailed;
    });
}

int LoadOptions(const std::string& path) {
    return ReadDataFile(path, kRoot, [&](CDataDocument& doc) {
        // Reached only after the file has loaded. The reader works on the current options rather
        // than on a fresh set, which is why a missing key keeps its value.
        g_SystemOptions.Update([&](CSystemOptions& options) {
            CElementReader reader(doc);
            VisitSystemOptions(reader, options);
        });
        return 0;
    });
}
