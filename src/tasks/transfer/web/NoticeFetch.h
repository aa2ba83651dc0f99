#pragma once
// Asking the maker's web service for a notice: the request, the rule that reads its reply,
// and the saving of the notice page as "Notify.html" in the data folder's Temp/.
// Thread safety: pure functions over their arguments; FetchNotice writes only its own file
// and may run on any thread (one fetch at a time per data folder).
#include <stop_token>
#include <string>
#include <string_view>

// Where the service answers.
inline constexpr char kNoticePath[] = "/mysql/backup/srcs/on-notices.php";
inline constexpr char kNoticeProduct[] = "QZ-FREE";
inline constexpr char kNoticeFileName[] = "Notify.html";
// A longer reply is no notice.
inline constexpr size_t kNoticeMaxReplyBytes = 1 << 20;
// The popup is never smaller than this.
inline constexpr int kNoticeMinWidth = 320;
inline constexpr int kNoticeMinHeight = 240;
inline constexpr size_t kNoticeTimeLength = 19;

constexpr int kNoNotice = 0;
constexpr int kNoticeCame = 1;

// What one reply brought.
struct CNoticeReply {
    std::string Time;  // the notice's time stamp, sent back as "LAST_TIME" once shown
    int Width = kNoticeMinWidth;
    int Height = kNoticeMinHeight;
    std::string Page;      // ParseNoticeReply: the page's bytes from "<!"; empty: no page
    std::string FilePath;  // FetchNotice: where the page was saved; empty: no page
};

// Reads a reply of the service. Characters are the code points of the UTF-8 body (an invalid
// byte counts as one; a byte-order mark is one character):
// - only status 200 is a reply;
// - up to nine leading characters other than "0" and "1" are skipped; "0" is no notice, "1"
//   a notice; no "0" or "1" within the first ten characters is none;
// - after "1" the next 19 characters are the time stamp (fewer when the body ends); a stamp
//   that holds a control character makes the reply none;
// - an optional size block "[" width "*" height "]" follows; each number below the smallest
//   size (320, 240) is raised to it, and a block without "*" or a closing "]" after the
//   height keeps the defaults; behind a block that began with "[", whatever precedes the
//   first "<!" is dropped;
// - when the rest begins with "<!" it is the page (its bytes as received).
// kNoticeCame with `out` filled, or kNoNotice (`out` unspecified).
int ParseNoticeReply(int status, std::string_view body, CNoticeReply& out);

// Writes `page` anew as Temp/Notify.html below `dataFolder` (ending with "/"), creating Temp/
// when it is missing. 0 with `path` the file's path; -1 when the folder or the file cannot be
// made or written, and then no such file is left.
int SaveNoticePage(const std::string& dataFolder, std::string_view page, std::string& path);

struct CNoticeRequest {
    // The web-host setting: "http://host[:port][/prefix]" (port 80 by default),
    // "https://..." (443, the certificate verified), or a bare host name (http).
    std::string WebHost;
    std::string DataFolder;  // ends with "/"
    std::string NotifyTime;  // the time stamp of the last notice shown, "0" at first
    std::string CaFile;      // certificate authorities trusted for https; empty: the system's
};

// One turn: POSTs PRODUCT, LAST_TIME, KEY, USERNAME and EMAIL (in this order) to the web
// host's kNoticePath, reads the reply (ParseNoticeReply) and saves its page (SaveNoticePage).
// kNoticeCame with `out` filled (FilePath empty when the reply had no page); kNoNotice when
// the web host is not usable, no reply came (also after `stop` was requested), the reply is
// none, or its page could not be saved.
int FetchNotice(const CNoticeRequest& request, CNoticeReply& out, std::stop_token stop = {});
