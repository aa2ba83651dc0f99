#pragma once
// Settings of an FTP or SFTP server, an SMTP server, an e-mail message, an archive, and the
// program's own options with their one shared instance g_SystemOptions.
// Thread safety: the records are values, one thread at a time per object; g_SystemOptions is
// safe to share (see CSharedSystemOptions).
//
// Field names are the key names the data files store them under, misspellings included.
// Copies are deep and share nothing.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/ConnectionRecords.h"

// FTPType, Protocol and ConnectType are codes of the FTP page; only stored and copied here.
struct CFtpConnectBlock {
    int32_t FTPType = 0;
    std::string Host;
    int32_t Port = 21;
    std::string Username;
    std::string Password;
    std::string PrivateKey;
    int32_t Protocol = 0;
    int32_t ConnectType = 0;
    int32_t UseProxy = 0;
    std::string RemoteFloder;
    int32_t UseBrokenTransfer = 0;
    int32_t TryTimes = 3;
    int32_t WaitSeconds = 60;
    CProxyBlock ProxyServer;

    bool operator==(const CFtpConnectBlock&) const = default;
};

struct CSmtpServerBlock {
    std::string Host;
    int32_t Port = 25;
    int32_t AuthenticationMethod = 0;
    std::string Username;
    std::string Password;
    int32_t UseSSLEncode = 0;
    int32_t UseProxy = 0;
    CProxyBlock ProxyServer;

    bool operator==(const CSmtpServerBlock&) const = default;
};

// One recipient of "ToList", "CCList" or "BCCList".
struct CMailAddressItem {
    std::string Name;
    std::string Address;

    bool operator==(const CMailAddressItem&) const = default;
};

struct CMailMessageBlock {
    std::string Subject;
    // The message body, or none. It is never stored in a data file. An empty body and no
    // body are different values: a copy keeps whichever the source had.
    std::optional<std::string> Body;
    int32_t BodySize = 0;
    int32_t Format = 0;
    std::string Charset;
    std::string FromAddress;
    std::string FromName;
    std::vector<CMailAddressItem> ToList;
    std::vector<CMailAddressItem> CCList;
    std::vector<CMailAddressItem> BCCList;
    // Stored only in the options file.
    std::vector<std::string> AttachmentsPathList;
    int32_t AttcchmentCount = 0;
    int32_t ZipAttachments = 0;
    std::string ZipName;

    bool operator==(const CMailMessageBlock&) const = default;
};

enum CompressFormatCode : int32_t {
    kCompressZip = 0,
    // Any value other than kCompressZip means TAR.GZ; this is the one the pages store.
    kCompressTarGz = 1,
};

struct CCompressBlock {
    int32_t CompressFormat = kCompressZip;
    int32_t SelfExtracting = 0;
    int32_t Level = 6;
    int32_t UseEncrypt = 0;
    int32_t EncryptMethod = 0;
    int32_t Strength = 0;
    std::string Password;

    bool operator==(const CCompressBlock&) const = default;
};

// Run-log retention (DeleteLogMethod).
enum DeleteLogMethodCode : int32_t {
    kKeepAllLogs = 0,
    kDeleteLogsByDays = 1,
    kKeepLogsByCount = 2,
};

// Hot-key modifier bits as a hot-key control gives them (CombinationKey).
enum HotKeyModifier : int32_t {
    kHotKeyShift = 1,
    kHotKeyCtrl = 2,
    kHotKeyAlt = 4,
    kHotKeyExtended = 8,
};

// The options' own message starts with the archive name "LogFile.zip".
inline CMailMessageBlock OptionsMailDefaults() {
    CMailMessageBlock mail;
    mail.ZipName = "LogFile.zip";
    return mail;
}

// The program's options; the comment before each group names the options file's group.
struct CSystemOptions {
    // "Notify"
    std::string NotifyTime = "0";
    // "General"
    std::string Username;
    std::string Password;
    int32_t DataFormat = 1;
    int32_t TimeFormat = 0;
    // "Hotkey": 77 is the M key, 6 is Ctrl+Alt.
    int32_t Key = 77;
    int32_t CombinationKey = kHotKeyCtrl | kHotKeyAlt;
    // "BufferMode"
    int32_t UseBufferMode = 0;
    int32_t HowmanyRecordsInBuffer = 1000;
    // "View"
    int32_t ShutdownWithRunning = 1;
    int32_t UsePercentage = 0;
    // "System"
    int32_t AutoStartup = 0;
    int32_t Delay = 0;
    int32_t FileBuffSize = 10000000;
    // "Log"
    int32_t DeleteLogMethod = kKeepAllLogs;
    int32_t DeleteLogNumberByTimes = 30;
    int32_t DeleteLogNumberByDays = 30;
    std::string LogPath;
    // "Data"
    std::string DataPath;
    // "User": 0 = the data folder lies under the user's documents, 1 = the shared folder.
    int32_t WorkForUser = 0;
    // "SMTP"
    int32_t UseSMTP = 0;
    int32_t EmailErrorReport = 0;
    // "EMail", "SMTPOptions", "FTP"
    CMailMessageBlock EMail = OptionsMailDefaults();
    CSmtpServerBlock SMTPOptions;
    CFtpConnectBlock FTPConnect;
    // "WindowsService"
    std::string WindowsServicePath;
    // "ShowStartup"
    int32_t ShowStartup = 1;

    bool operator==(const CSystemOptions&) const = default;
};

// g_SystemOptions: the options as the options file holds them. The start-up loader fills it,
// option pages edit a snapshot and assign it back, task workers read snapshots.
// Thread safety: safe to share; every member takes mutex_.
class CSharedSystemOptions {
  public:
    // A copy of the options as they stand; the caller owns it.
    CSystemOptions Snapshot() const;
    // Replaces every option.
    void Assign(CSystemOptions options);
    // Changes some options in place: `change` gets the options under the lock and must not
    // reach g_SystemOptions itself.
    template <class Change>
    void Update(Change&& change) {
        std::lock_guard lock(mutex_);
        change(options_);
    }

  private:
    mutable std::mutex mutex_;
    CSystemOptions options_;  // guarded by mutex_
};

extern CSharedSystemOptions g_SystemOptions;
