#pragma once
// Pieces that the FTP (libcurl), SFTP (libssh2 on a libcurl-made connection) and HTTP
// (libcurl) code share: library start-up, owners of curl handles, the URL and proxy options,
// and the scrubbing of secrets from error texts.
// Thread safety: every function may be called from any thread; a handle is used by one
// thread at a time.
#include <curl/curl.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "tasks/transfer/FtpSessionParams.h"

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Starts libcurl and libssh2 once per process; later calls do nothing. false when either
// failed to start (then no session can be made).
bool EnsureNetworkLibrariesStarted();

// A URL of `scheme` for `host` and `port` with `path` (already percent-encoded, starting
// with "/"). The host is taken as a host name or address only, so that text in it can never
// become a user name, a path or another host. nullptr with `error` set when host or port is
// not acceptable.
CurlUrlHandle MakeCurlUrl(const char* scheme, const std::string& host, int port,
                          const std::string& path, std::string& error);

// Points `curl` at the proxy `scheme`://`host`:`port` ("http", "socks4", "socks5h"). false
// with `error` set when host or port is not acceptable.
bool SetCurlProxyAddress(CURL* curl, const char* scheme, const std::string& host, int port,
                         std::string& error);

// Sets the proxy options of `curl` from `proxy` (nothing for Kind::kNone). With `useDomain`
// an NTLM user name is sent as "domain\user". false with `error` set when the proxy host or
// port is not acceptable.
bool ApplyCurlProxy(CURL* curl, const FtpProxyParams& proxy, bool useDomain, std::string& error);

// `text` with a percent escape for every byte other than the unreserved characters of a URL.
std::string PercentEncode(std::string_view text);

// `text` with every occurrence of each non-empty secret replaced by "********".
std::string RedactSecrets(std::string text, std::initializer_list<std::string_view> secrets);
