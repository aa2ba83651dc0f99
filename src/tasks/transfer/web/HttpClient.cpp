/*
 * Sends form fields to an HTTP or HTTPS server in one POST and hands back the status and body.
 * Each call to PostForm makes its own curl handle from the stored settings, so no connection or
 * cookie carries over from one call to the next. While curl_easy_perform runs, two callbacks work
 * on a TransferState local to PostForm: one collects the body up to the size limit, the other
 * watches for a stop request. The caller's reply is filled only after the transfer has succeeded.
 */
#include "tasks/transfer/web/HttpClient.h"

#include <algorithm>
#include <utility>

#include "platform/AsciiCase.h"
#include "tasks/transfer/FtpClient.h"
#include "tasks/transfer/FtpTransport.h"

namespace {

// What the transfer's callbacks share with PostForm.
struct TransferState {
    // Points to a local of PostForm, which outlives the transfer.
    std::string* body;
    size_t maxBytes;
    std::stop_token stop;
};

size_t OnBody(char* data, size_t size, size_t count, void* opaque) {
    auto* state = static_cast<TransferState*>(opaque);
    const size_t bytes = size * count;
    // Taking less than was given makes libcurl end the transfer with an error.
    if (bytes > state->maxBytes - state->body->size())
        return 0;
    state->body->append(data, bytes);
    return bytes;
}

// Called about once a second even while nothing arrives, so a stop request ends a transfer
// that waits for a slow server.
int OnProgress(void* opaque, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Any result other than 0 makes libcurl abort, which PostForm reports as no response.
    return static_cast<TransferState*>(opaque)->stop.stop_requested() ? 1 : 0;
}

const char* MediaTypeOf(int contentType) {
    switch (contentType) {
        case kHttpContentForm:
            return "application/x-www-form-urlencoded";
        case kHttpContentHtml:
            return "text/html";
        case kHttpContentText:
            return "text/plain";
        case kHttpContentXml:
            return "text/xml";
        default:
            // With nullptr PostForm sets no header of its own, and libcurl labels the POST as a
            // URL-encoded form.
            return nullptr;
    }
}

long ProxyAuthOf(int method) {
    switch (method) {
        case kHttpProxyAuthNtlm:
            return static_cast<long>(CURLAUTH_NTLM);
        case kHttpProxyAuthDigest:
            return static_cast<long>(CURLAUTH_DIGEST);
        default:
            return static_cast<long>(CURLAUTH_BASIC);
    }
}

// A proxy type not listed here leaves the scheme unset, which means a direct connection, just as
// when UseProxy is 0.
bool ApplyProxy(CURL* curl, const CHttpClientSettings& s, std::string& error) {
    const CProxyBlock& proxy = s.ProxyServer;
    const char* scheme = nullptr;
    if (s.UseProxy != 0) {
        switch (proxy.ProxyType) {
            case kProxyTypeHttp:
                scheme = "http";
                break;
            case kProxyTypeSocks4:
                scheme = "socks4";
                break;
            case kProxyTypeSocks5:
                // The proxy resolves the server's name: the client may not be able to.
                scheme = "socks5h";
                break;
            default:
                break;
        }
    }
    if (!scheme) {
        // An empty proxy also keeps libcurl from taking one from the environment.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        return true;
    }
    if (!SetCurlProxyAddress(curl, scheme, proxy.Host, proxy.Port, error))
        return false;
    if (proxy.ProxyType == kProxyTypeHttp)
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, ProxyAuthOf(proxy.AuthenticationMethod));
    if (!proxy.Username.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.Username.c_str());
        // SOCKS4 knows a user id but no password, so only the name is set for it.
        if (proxy.ProxyType != kProxyTypeSocks4)
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
    }
    return true;
}

}  // namespace

// Names and values are percent-encoded, so "&" or "=" inside them cannot split a field: a = "1&2"
// and b = "" give "a=1%262&b=". After the first field the body holds at least "=", so testing it
// for emptiness places the separators correctly even for empty names.
std::string EncodeFormFields(const std::vector<CFormField>& fields) {
    std::string body;
    for (const CFormField& field : fields) {
        if (!body.empty())
            body += '&';
        body += PercentEncode(field.Name);
        body += '=';
        body += PercentEncode(field.Value);
    }
    return body;
}

CHttpClient::CHttpClient(CHttpClientSettings settings) : settings_(std::move(settings)) {}

int CHttpClient::PostForm(const std::string& path, const std::vector<CFormField>& fields,
                          int& status, std::string& reply, std::stop_token stop) const {
    // Cleared first, so that each failure below leaves status 0 and an empty reply.
    status = 0;
    reply.clear();
    if (stop.stop_requested() || !EnsureNetworkLibrariesStarted())
        return kHttpNoResponse;
    const CHttpClientSettings& s = settings_;
    CurlEasyHandle handle(curl_easy_init());
    if (!handle)
        return kHttpNoResponse;
    CURL* curl = handle.get();
    std::string error;
    CurlUrlHandle url = MakeCurlUrl(s.UseSSL ? "https" : "http", s.Host, s.Port, path, error);
    if (!url || !ApplyProxy(curl, s, error))
        return kHttpNoResponse;
    curl_easy_setopt(curl, CURLOPT_CURLU, url.get());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: a 302 comes back to the caller as its status.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    // At least 1 second, since libcurl reads 0 as its default connect timeout and as no speed
    // check at all.
    const long timeout = std::max(1, s.TimeOut);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    // Ends a transfer that stays below 1 byte per second for the whole timeout. There is no limit
    // on the total time, so a slow but steady reply can finish.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);

    if (s.UseSSL) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!s.CaFile.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, s.CaFile.c_str());
        if (!s.ClientCertificate.empty()) {
            // The certificate format is told by the file name's ending alone, in upper or lower
            // case; other names are taken as PEM.
            const bool pkcs12 = AsciiEndsWithNoCase(s.ClientCertificate, ".p12") ||
                                AsciiEndsWithNoCase(s.ClientCertificate, ".pfx");
            curl_easy_setopt(curl, CURLOPT_SSLCERT, s.ClientCertificate.c_str());
            curl_easy_setopt(curl, CURLOPT_SSLCERTTYPE, pkcs12 ? "P12" : "PEM");
        }
    }
    if (!s.Login.empty()) {
        // libcurl picks a method from those the server offers, which can take an extra request
        // before the form is accepted.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
        curl_easy_setopt(curl, CURLOPT_USERNAME, s.Login.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, s.Password.c_str());
    }

    const std::string body = EncodeFormFields(fields);
    // The size must be set before COPYPOSTFIELDS, which uses it to know how many bytes to copy.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    // libcurl does not copy the header list, so it has to live until the transfer is over.
    CurlList headers;
    if (const char* type = MediaTypeOf(s.ContentType)) {
        headers.reset(curl_slist_append(nullptr, (std::string("Content-Type: ") + type).c_str()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    }

    std::string received;
    TransferState state{&received, s.MaxReplyBytes, stop};
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // Turns down a reply whose announced length is too large; OnBody covers one that comes without
    // a length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.MaxReplyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    // Without this libcurl would not call OnProgress, and a stop request would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);

    // Covers a failed connection, a timeout, a stop and a reply over the limit; a partly received
    // body is dropped. An HTTP error such as 404 or 500 is no failure here: it is returned as
    // done, with its status and body.
    if (curl_easy_perform(curl) != CURLE_OK)
        return kHttpNoResponse;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int>(code);
    reply = std::move(received);
    return kHttpDone;
}
