#pragma once
// A small HTTP client on libcurl: the settings of one web server and a URL-encoded form POST
// to it, bounded in time and in the size of the answer, and stoppable from another thread.
// Thread safety: a CHttpClient is one thread at a time; PostForm's stop token may be
// requested from any thread.
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "model/ConnectionRecords.h"

// One name/value pair of a form; both texts are UTF-8 and sent percent-encoded.
struct CFormField {
    std::string Name;
    std::string Value;
};

// AuthenticationMethod codes of the proxy record as the HTTP client reads them.
constexpr int kHttpProxyAuthNtlm = 0;
constexpr int kHttpProxyAuthDigest = 1;
constexpr int kHttpProxyAuthBasic = 2;

// ContentType codes; any other value leaves the form's own type
// ("application/x-www-form-urlencoded").
constexpr int kHttpContentForm = 0;
constexpr int kHttpContentHtml = 1;
constexpr int kHttpContentText = 2;
constexpr int kHttpContentXml = 3;

struct CHttpClientSettings {
    std::string Host;               // a host name or address, nothing else
    std::string ClientCertificate;  // PEM, or PKCS#12 when it ends with ".p12"/".pfx"; SSL only
    int UseProxy = 0;               // 0: no proxy at all (the environment's is ignored too)
    CProxyBlock ProxyServer;        // type 0 HTTP, 1 SOCKS4, 2 SOCKS5; others: no proxy
    int TimeOut = 30;               // seconds: the connect, and a reply that stalls as long
    int ContentType = -1;
    int UseSSL = 0;  // HTTPS, the server's certificate and name verified
    int Port = 80;
    std::string Login;  // HTTP authentication, empty for none
    std::string Password;
    std::string CaFile;  // certificate authorities (PEM) trusted for HTTPS; empty: the system's
    size_t MaxReplyBytes = 1 << 20;  // a longer answer counts as none
};

constexpr int kHttpDone = 0;
constexpr int kHttpNoResponse = -1;

class CHttpClient {
  public:
    explicit CHttpClient(CHttpClientSettings settings);

    // POSTs `fields` in their order, URL-encoded, to `path` (beginning with "/") on the
    // server. kHttpDone with `status` the HTTP status and `reply` the body (decoded when the
    // server compressed it); kHttpNoResponse with both emptied (status 0) when no complete
    // answer came: no connection, a time-out, a body above MaxReplyBytes, a settings value
    // that cannot be used, or `stop` requested (the transfer notices it within about a
    // second). Redirects are not followed; only http and https are spoken.
    int PostForm(const std::string& path, const std::vector<CFormField>& fields, int& status,
                 std::string& reply, std::stop_token stop = {}) const;

    const CHttpClientSettings& Settings() const { return settings_; }

  private:
    // Fixed after construction.
    CHttpClientSettings settings_;
};

// The fields as an "application/x-www-form-urlencoded" body: name=value pairs joined by "&",
// every byte other than the unreserved characters of a URL percent-encoded.
std::string EncodeFormFields(const std::vector<CFormField>& fields);
