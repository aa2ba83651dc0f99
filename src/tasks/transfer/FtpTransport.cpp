/*
 * Helpers for the network sessions: they start the libraries, build URLs from checked parts, put a
 * proxy on a curl handle, and escape or mask text. MakeCurlUrl serves server URLs directly and
 * proxy addresses through SetCurlProxyAddress, which ApplyCurlProxy calls before it sets any
 * login. The functions that can fail with a reason write it to `error` and return null or false;
 * on success they leave `error` untouched.
 */
#include "tasks/transfer/FtpTransport.h"
#include "platform/HexDigits.h"

#include <libssh2.h>

#include <mutex>

namespace {

// Written only inside the call_once, which every reader passes first, so no further lock is
// needed.
bool g_librariesStarted = false;
std::once_flag g_startOnce;

bool ValidPort(int port) {
    return port >= 1 && port <= 65535;
}

}  // namespace

bool EnsureNetworkLibrariesStarted() {
    // Threads that arrive during the start wait for it. A failed start is not tried again: the
    // lambda returns normally, so the flag counts as used and later calls get the same false. If
    // libcurl fails, libssh2 is not started.
    std::call_once(g_startOnce, [] {
        // Both stay started until the process ends: sessions may be made at any time.
        g_librariesStarted =
            curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK && libssh2_init(0) == 0;
    });
    return g_librariesStarted;
}

// `path` must already be percent-encoded, as no flag asks libcurl to do it. The host and port are
// checked first so that each mistake gets its own message.
CurlUrlHandle MakeCurlUrl(const char* scheme, const std::string& host, int port,
                          const std::string& path, std::string& error) {
    if (host.empty()) {
        error = "No host name was given.";
        return nullptr;
    }
    if (!ValidPort(port)) {
        error = "The port " + std::to_string(port) + " is not valid.";
        return nullptr;
    }
    CurlUrlHandle url(curl_url());
    if (!url) {
        error = "Out of memory.";
        return nullptr;
    }
    // An IPv6 address goes into a URL in brackets.
    std::string urlHost = host;
    if (host.find(':') != std::string::npos && host.front() != '[')
        urlHost = "[" + host + "]";
    // The flag admits schemes libcurl has no transfer for, such as "socks5h", which only makes
    // sense for a proxy.
    if (curl_url_set(url.get(), CURLUPART_SCHEME, scheme, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        error = std::string("The scheme ") + scheme + " is not known.";
        return nullptr;
    }
    if (curl_url_set(url.get(), CURLUPART_HOST, urlHost.c_str(), 0) != CURLUE_OK) {
        error = "The host name \"" + host + "\" is not valid.";
        return nullptr;
    }
    if (curl_url_set(url.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) {
        error = "The remote folder cannot be used in a URL.";
        return nullptr;
    }
    return url;
}

bool SetCurlProxyAddress(CURL* curl, const char* scheme, const std::string& host, int port,
                         std::string& error) {
    // A separate string lets the message be marked as the proxy's, for example "Proxy: The port 0
    // is not valid.", which tells it from the same mistake in the server's own port.
    std::string urlError;
    CurlUrlHandle url = MakeCurlUrl(scheme, host, port, "/", urlError);
    if (!url) {
        error = "Proxy: " + urlError;
        return false;
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        error = "Proxy: the host name \"" + host + "\" is not valid.";
        return false;
    }
    // libcurl copies string options, so the text can be freed at once; it must go back through
    // curl_free because libcurl allocated it.
    curl_easy_setopt(curl, CURLOPT_PROXY, text);
    curl_free(text);
    return true;
}

bool ApplyCurlProxy(CURL* curl, const FtpProxyParams& proxy, bool useDomain, std::string& error) {
    const char* scheme = nullptr;
    switch (proxy.ProxyKind) {
        case FtpProxyParams::Kind::kNone:
            return true;
        case FtpProxyParams::Kind::kHttp:
            scheme = "http";
            break;
        case FtpProxyParams::Kind::kSocks4:
            scheme = "socks4";
            break;
        case FtpProxyParams::Kind::kSocks5:
            // The proxy resolves the server's name: the client may not be able to.
            scheme = "socks5h";
            break;
    }
    // The address comes first, so a bad one fails before any tunnel or login option is set.
    if (!SetCurlProxyAddress(curl, scheme, proxy.Host, proxy.Port, error))
        return false;

    if (proxy.ProxyKind == FtpProxyParams::Kind::kHttp) {
        // The FTP commands (or the SSH stream) must pass through unchanged, not be turned
        // into HTTP requests by the proxy.
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, proxy.Ntlm ? CURLAUTH_NTLM : CURLAUTH_BASIC);
    }
    // Without a user name no credentials are set, and a stored password is ignored.
    if (!proxy.Username.empty()) {
        std::string user = proxy.Username;
        if (proxy.ProxyKind == FtpProxyParams::Kind::kHttp && proxy.Ntlm && useDomain &&
            !proxy.Domain.empty()) {
            user = proxy.Domain + "\\" + proxy.Username;
        }
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, user.c_str());
        // SOCKS4 carries only a user id and has no field for a password.
        if (proxy.ProxyKind != FtpProxyParams::Kind::kSocks4) {
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.Password.c_str());
        }
    }
    return true;
}

// Works on bytes, so a UTF-8 letter becomes several escapes, and "my files" becomes "my%20files".
// '/' is escaped as well, so a path must be split into levels before it comes here.
std::string PercentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Taken as unsigned so that bytes above 0x7F reach AppendHexByte as 128 to 255, not as
    // negative values.
    for (unsigned char ch : text) {
        const bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                                (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' ||
                                ch == '~';
        if (unreserved) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            AppendHexByte(out, ch);
        }
    }
    return out;
}

std::string RedactSecrets(std::string text, std::initializer_list<std::string_view> secrets) {
    for (std::string_view secret : secrets) {
        // An empty secret would be found at every position and fill the text with masks.
        if (secret.empty())
            continue;
        // The search goes on behind the eight stars: in "login pw1 failed" the secret "pw1" is
        // found at 6 and the next search starts at 14. Starting at the mask itself would never end
        // for a secret such as "*". The fixed mask also hides the secret's length.
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 8)) {
            text.replace(at, secret.size(), "********");
        }
    }
    return text;
}
