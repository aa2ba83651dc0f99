/*
 * Performs an FTP or FTPS login as one libcurl transfer without a body. The folder travels in the
 * URL path, and libcurl options create missing levels and send the final type command. While the
 * transfer runs, OnServerReply keeps the latest reply line in lastReply_, which Connect uses to
 * explain a refusal. After a success the easy handle stays alive because it holds the open
 * connection, and Disconnect frees it together with what it refers to.
 */
#include "tasks/transfer/FtpCurlSession.h"

#include <string_view>

namespace {

// The URL path that makes libcurl enter `folder`: one CWD per level, each relative to the
// one before, starting at the login folder; "/" (the root) is sent as one "CWD /".
std::string FolderUrlPath(const std::string& folder) {
    // A bare "/" would leave libcurl in the login folder. The escaped slash is decoded into a
    // folder name of its own, the root.
    if (folder.empty() || folder == "/")
        return "/%2F";
    std::string path = "/";
    size_t start = 0;
    // "backup/my files/" gives "/backup/my%20files/". Each level is encoded by itself so that the
    // separators stay plain, and empty levels are skipped. The closing "/" matters: without it
    // libcurl would take the last level for a file name.
    while (start < folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        if (end > start)
            path += PercentEncode(std::string_view(folder).substr(start, end - start)) + "/";
        start = end + 1;
    }
    return path;
}

}  // namespace

// libcurl calls this for each line the server sends. The data has no terminating zero, hence the
// explicit length, and blank lines do not displace the last real reply.
size_t FtpCurlSession::OnServerReply(char* data, size_t size, size_t count, void* self) {
    const size_t bytes = size * count;
    std::string line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (!line.empty())
        static_cast<FtpCurlSession*>(self)->lastReply_ = line;
    // Any other count would make libcurl abort the transfer.
    return bytes;
}

int FtpCurlSession::Connect(const FtpSessionParams& params) {
    Disconnect();
    error_.clear();
    lastReply_.clear();
    if (!EnsureNetworkLibrariesStarted()) {
        error_ = "The network libraries could not be started.";
        return -1;
    }
    curl_.reset(curl_easy_init());
    if (!curl_) {
        error_ = "Out of memory.";
        return -1;
    }
    CURL* curl = curl_.get();
    const char* scheme = params.Tls == FtpTlsMode::kImplicit ? "ftps" : "ftp";
    url_ =
        MakeCurlUrl(scheme, params.Host, params.Port, FolderUrlPath(params.RemoteFolder), error_);
    // When the URL failed, the proxy step is skipped, so error_ keeps the first reason.
    if (!url_ || !ApplyCurlProxy(curl, params.Proxy, true, error_)) {
        Disconnect();
        return -1;
    }
    curl_easy_setopt(curl, CURLOPT_CURLU, url_.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    // Keeps libcurl from using signals for its timeouts, which would disturb other threads of the
    // process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERNAME, params.Username.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, params.Password.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, params.TimeoutMs);
    // This option takes whole seconds, so the value is rounded up: 15000 gives 15 and 1500 gives
    // 2. Rounding down would turn anything below 1000 into 0.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, (params.TimeoutMs + 999) / 1000);

    // Only the folder is wanted: no listing, no file.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // One CWD per level fits the path FolderUrlPath builds. When a CWD fails, libcurl sends MKD
    // and tries the CWD again even if MKD failed, which covers a folder that another client has
    // just made.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS,
                     static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
    // Sent after the folder has been entered; a refusal of it makes the whole transfer fail.
    commands_.reset(curl_slist_append(nullptr, "TYPE I"));
    curl_easy_setopt(curl, CURLOPT_POSTQUOTE, commands_.get());

    // Active mode: the server connects back to the address of the control connection.
    curl_easy_setopt(curl, CURLOPT_FTPPORT,
                     params.Passive ? static_cast<const char*>(nullptr) : "-");

    // With kExplicit the login starts in plain FTP and must move to TLS for commands and data, or
    // it fails. kImplicit needs no option here, since the "ftps" scheme starts TLS at once.
    if (params.Tls == FtpTlsMode::kExplicit) {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    } else if (params.Tls == FtpTlsMode::kNone) {
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!params.CaFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, params.CaFile.c_str());

    char curlError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &FtpCurlSession::OnServerReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);

    const CURLcode rc = curl_easy_perform(curl);
    // The buffer is local to this call but the handle outlives it after a success, so libcurl must
    // let go of the pointer.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
        std::string text = curlError[0] != '\0' ? curlError : curl_easy_strerror(rc);
        // A refusal by the server says more than libcurl's summary of it.
        const bool refusal = !lastReply_.empty() && (lastReply_[0] == '4' || lastReply_[0] == '5');
        // FTP replies that begin with 4 or 5 are refusals. The line is added only when libcurl's
        // text does not already contain it.
        if (refusal && text.find(lastReply_) == std::string::npos) {
            text += " (server: " + lastReply_ + ")";
        }
        // Done last, so that a password repeated in the server's reply is masked too. Disconnect
        // leaves error_ alone.
        error_ = RedactSecrets(text, {params.Password, params.Proxy.Password});
        Disconnect();
        return -1;
    }
    connected_ = true;
    return 0;
}

void FtpCurlSession::Disconnect() {
    // Cleaning the handle closes its cached connection, with QUIT when it is still open.
    curl_.reset();
    // Released after the easy handle, which refers to both the URL and the command list until it
    // is gone.
    url_.reset();
    commands_.reset();
    connected_ = false;
}
