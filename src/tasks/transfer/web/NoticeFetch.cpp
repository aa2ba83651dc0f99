/*
 * Posts a form to a web host and turns the answer into a notice: a time stamp, a popup size and,
 * when there is one, an HTML page saved on disk. FetchNotice runs the steps in order: the host
 * setting becomes a server and path, the form is sent, the body is parsed and the page is stored.
 * It works on a local reply and hands it over only after the last step, so a failed turn leaves
 * the caller's result as it was.
 */
#include "tasks/transfer/web/NoticeFetch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "datafiles/DataFolder.h"
#include "model/TextHelpers.h"
#include "platform/AppendText.h"
#include "platform/Utf8.h"
#include "tasks/transfer/FtpTransport.h"
#include "tasks/transfer/web/HttpClient.h"

namespace {

// curl allocates the text, so it is copied and released with curl_free. A part the URL lacks comes
// back as an empty string.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK)
        return {};
    std::string value = text;
    curl_free(text);
    return value;
}

// Scheme, host and port of the notice service from the web-host setting, and the path to
// post to (the setting's own path, when it has one, comes before kNoticePath).
bool NoticeServer(const std::string& webHost, CHttpClientSettings& settings, std::string& path) {
    if (webHost.empty())
        return false;
    const std::string text =
        webHost.find("://") == std::string::npos ? "http://" + webHost : webHost;
    CurlUrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return false;
    const std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https")
        return false;
    settings.Host = UrlPart(url.get(), CURLUPART_HOST);
    settings.UseSSL = scheme == "https" ? 1 : 0;
    // The flag makes curl report the scheme's own port when the URL names none; without it the
    // text would be empty and atoi would give port 0.
    settings.Port = std::atoi(UrlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
    path = UrlPart(url.get(), CURLUPART_PATH);
    // kNoticePath starts with its own slash, so "/app/" is cut to "/app" and the lone "/" of a URL
    // without a path to nothing.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    path += kNoticePath;
    return !settings.Host.empty();
}

}  // namespace

int ParseNoticeReply(int status, std::string_view body, CNoticeReply& out) {
    if (status != 200)
        return kNoNotice;
    size_t pos = 0;
    bool notice = false;
    for (int taken = 0; taken < 10 && pos < body.size() && !notice; ++taken) {
        const char32_t c = DecodeUtf8At(body, pos);
        if (c == U'0')
            return kNoNotice;
        notice = c == U'1';
    }
    if (!notice)
        return kNoNotice;

    // The reset brings back the default size and the empty page, which stay in force when the
    // reply has no size block or no page.
    out = {};
    std::string_view rest = body.substr(pos);
    // The length limit counts characters, but the prefix is removed by the bytes actually taken,
    // so a multi-byte character is not split.
    out.Time = TakeCodePoints(rest, kNoticeTimeLength);
    rest.remove_prefix(out.Time.size());
    // The stamp goes into the options file: a control character (a NUL makes the file
    // unreadable) is no stamp, and the reply no notice.
    if (std::any_of(out.Time.begin(), out.Time.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
        return kNoNotice;
    }

    if (rest.starts_with('[')) {
        const size_t star = rest.find('*');
        if (star != std::string_view::npos) {
            // For "[400*100]<!..." the star is at 4, so the width text is "400"; after the cut the
            // bracket is at 3, the height text is "100", and the height is raised to 240. The star
            // is at 1 or later because "[" is at 0, so star - 1 cannot wrap.
            const int width = LeadingNumber(rest.substr(1, star - 1));
            rest.remove_prefix(star + 1);
            const size_t close = rest.find(']');
            // At least one character must stand between "*" and "]". In "[400*]" the width already
            // read is discarded too, because both sizes are set together.
            if (close != std::string_view::npos && close >= 1) {
                const int height = LeadingNumber(rest.substr(0, close));
                rest.remove_prefix(close + 1);
                out.Width = std::max(width, kNoticeMinWidth);
                out.Height = std::max(height, kNoticeMinHeight);
            }
        }
        const size_t page = rest.find("<!");
        if (page != std::string_view::npos)
            rest.remove_prefix(page);
    }
    if (rest.starts_with("<!"))
        out.Page = std::string(rest);
    return kNoticeCame;
}

int SaveNoticePage(const std::string& dataFolder, std::string_view page, std::string& path) {
    if (dataFolder.empty())
        return -1;
    const std::string folder = dataFolder + kTempFolderName;
    if (CreateDataFolder(folder) != 0)
        return -1;
    // Anew: whatever stands under the name (an older page, a link) is removed, not written
    // through.
    const std::string file = folder + kNoticeFileName;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return -1;
    // O_EXCL makes the open fail if something, even a link, has taken the name since the unlink.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const bool written = AppendTextToFile(fd, page) == kAppendDone;
    // close comes first in the condition so that the descriptor is released after a failed write
    // as well. A failing close can report a late write error, so it also discards the file.
    if (::close(fd) != 0 || !written) {
        ::unlink(file.c_str());
        return -1;
    }
    path = file;
    return 0;
}

int FetchNotice(const CNoticeRequest& request, CNoticeReply& out, std::stop_token stop) {
    CHttpClientSettings settings;
    std::string path;
    if (!NoticeServer(request.WebHost, settings, path))
        return kNoNotice;
    settings.CaFile = request.CaFile;
    settings.MaxReplyBytes = kNoticeMaxReplyBytes;
    const std::vector<CFormField> fields{{"PRODUCT", kNoticeProduct},
                                         {"LAST_TIME", request.NotifyTime},
                                         {"KEY", ""},
                                         {"USERNAME", ""},
                                         {"EMAIL", ""}};
    int status = 0;
    std::string body;
    if (CHttpClient(std::move(settings)).PostForm(path, fields, status, body, stop) != kHttpDone)
        return kNoNotice;
    // The parser may leave its output half filled when it rejects a stamp, so it gets a local
    // object instead of `out`.
    CNoticeReply reply;
    if (ParseNoticeReply(status, body, reply) != kNoticeCame)
        return kNoNotice;
    if (!reply.Page.empty()) {
        if (SaveNoticePage(request.DataFolder, reply.Page, reply.FilePath) != 0)
            return kNoNotice;
        reply.Page.clear();  // the file holds it now
    }
    out = std::move(reply);
    return kNoticeCame;
}
