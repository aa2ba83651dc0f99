/*
 * Builds an SFTP login in layers: a TCP connection made by libcurl, an SSH session on its socket,
 * the login, the SFTP channel and a check that the remote folder opens. Connect runs the steps in
 * that order, and each relies on the state left by the one before. A failing step goes through
 * Fail, which stores the message and takes down whatever was built, so the object ends up either
 * fully connected or empty. Disconnect removes the layers in reverse order.
 */
#include "tasks/transfer/SftpSession.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "tasks/transfer/SftpKnownHosts.h"

namespace {

// A private key file is small; anything larger is not one.
constexpr std::streamsize kMaxKeyFileBytes = 1 << 20;

// An empty file or one above 1 MiB (1 << 20 bytes) is reported like one that cannot be opened.
bool ReadKeyFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && !text.empty() &&
           static_cast<std::streamsize>(text.size()) <= kMaxKeyFileBytes;
}

// The paths of the levels of `folder`, outermost first: "a/b/" gives "a" and "a/b"; none for
// "/".
std::vector<std::string> FolderLevels(const std::string& folder) {
    std::vector<std::string> levels;
    std::string level;
    size_t start = 0;
    while (start < folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string::npos)
            end = folder.size();
        // Leading, doubled and closing slashes give empty parts, which are skipped: "a//b" has the
        // same levels as "a/b".
        if (end > start) {
            level += (level.empty() ? "" : "/") + folder.substr(start, end - start);
            levels.push_back(level);
        }
        start = end + 1;
    }
    return levels;
}

}  // namespace

// Must be called while the session still exists, so callers build their message before Fail
// disconnects.
std::string SftpSession::LibraryError() const {
    char* message = nullptr;
    int length = 0;
    if (session_ == nullptr)
        return "";
    // The last argument 0 leaves the message owned by the session, hence the copy returned below.
    libssh2_session_last_error(session_, &message, &length, 0);
    return message != nullptr ? std::string(message, length) : std::string();
}

// Stores the message with the login and proxy passwords blanked out, since server or library text
// may repeat them. The result is -1 so that a caller can fail and return in one statement.
int SftpSession::Fail(const FtpSessionParams& params, const std::string& text) {
    error_ = RedactSecrets(text, {params.Password, params.Proxy.Password});
    Disconnect();
    return -1;
}

int SftpSession::OpenChannel(const FtpSessionParams& params) {
    tcp_.reset(curl_easy_init());
    if (!tcp_)
        return Fail(params, "Out of memory.");
    CURL* curl = tcp_.get();
    std::string error;
    // Only the connection is made (through the proxy when one is set); nothing is sent on it.
    CurlUrlHandle url = MakeCurlUrl("http", params.Host, params.Port, "/", error);
    if (!url || !ApplyCurlProxy(curl, params.Proxy, false, error))
        return Fail(params, error);
    curl_easy_setopt(curl, CURLOPT_CURLU, url.get());
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, params.TimeoutMs);
    char curlError[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    const CURLcode rc = curl_easy_perform(curl);
    // The error buffer and the URL are locals of this function, while the curl handle lives on in
    // tcp_ to hold the connection. Both options are cleared so that the handle keeps no pointer to
    // them.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);
    if (rc != CURLE_OK) {
        return Fail(params, std::string("Could not connect: ") +
                                (curlError[0] != '\0' ? curlError : curl_easy_strerror(rc)));
    }
    // The socket still belongs to the curl handle; libssh2 only uses it, so tcp_ must stay until
    // the session is gone.
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
        return Fail(params, "Could not connect: no socket.");
    }

    session_ = libssh2_session_init();
    if (session_ == nullptr)
        return Fail(params, "Out of memory.");
    // In blocking mode each libssh2 call waits for its own result, at most for the timeout set
    // next, in milliseconds.
    libssh2_session_set_blocking(session_, 1);
    libssh2_session_set_timeout(session_, params.TimeoutMs);
    // Ask for a key of the type already recorded, so that it can be checked.
    const std::string methods =
        KnownSftpHostKeyMethods(params.KnownHostsFile, params.Host, params.Port);
    // The preference has to be set before the handshake, where the key type is agreed. For a host
    // with no record libssh2's own list stays in force.
    if (!methods.empty())
        libssh2_session_method_pref(session_, LIBSSH2_METHOD_HOSTKEY, methods.c_str());
    if (libssh2_session_handshake(session_, socket) != 0) {
        return Fail(params, "SSH handshake failed: " + LibraryError());
    }
    // The key is checked before Connect goes on to Authenticate, so no password or key login is
    // tried with a server that was refused.
    if (CheckSftpHostKey(session_, params.KnownHostsFile, params.Host, params.Port, error) != 0) {
        return Fail(params, error);
    }
    return 0;
}

// Success is judged by asking the session, not by the result of a single attempt: a server that
// wants both methods reports the first one as not yet enough, even when it accepted it.
int SftpSession::Authenticate(const FtpSessionParams& params) {
    const std::string& user = params.Username;
    std::string key;
    bool keyRead = false;
    if (params.SftpAuth != SftpAuthMode::kPassword)
        keyRead = ReadKeyFile(params.PrivateKeyFile, key);

    std::string keyError;
    auto tryKey = [&] {
        if (!keyRead) {
            keyError = "The private key file could not be read.";
            return;
        }
        // No public key is passed, as libssh2 can derive it from the private one; no passphrase is
        // passed either.
        if (libssh2_userauth_publickey_frommemory(session_, user.c_str(), user.size(), nullptr, 0,
                                                  key.data(), key.size(), nullptr) != 0) {
            keyError = LibraryError();
        }
    };
    std::string passwordError;
    auto tryPassword = [&] {
        if (libssh2_userauth_password_ex(session_, user.c_str(), user.size(),
                                         params.Password.c_str(), params.Password.size(),
                                         nullptr) != 0) {
            passwordError = LibraryError();
        }
    };
    auto done = [&] { return libssh2_userauth_authenticated(session_) != 0; };

    switch (params.SftpAuth) {
        case SftpAuthMode::kKey:
            tryKey();
            break;
        case SftpAuthMode::kPassword:
            tryPassword();
            break;
        case SftpAuthMode::kKeyAndPassword:
            // Servers that want both take them in their own order: key then password, or
            // password then key.
            tryKey();
            if (!done())
                tryPassword();
            // With a server that wants the password first, the first key attempt fails, the
            // password is accepted in part, and this second key attempt completes the login. The
            // earlier key error is dropped so that only the latest one is reported.
            if (!done() && keyRead) {
                keyError.clear();
                tryKey();
            }
            break;
    }
    // The key text is overwritten only here because the second key attempt above still needs it.
    key.assign(key.size(), '\0');
    if (done())
        return 0;
    std::string text = "Authentication of " + user + " failed";
    if (!keyError.empty())
        text += "; key: " + keyError;
    if (!passwordError.empty())
        text += "; password: " + passwordError;
    return Fail(params, text + ".");
}

// Opening the folder is only a test, so the handle is closed at once. If it fails, "a/b" leads to
// mkdir of "a" and then "a/b" with mode 0755, and a second try decides the result; the mkdir
// results are not looked at. An empty name stands for "/".
int SftpSession::OpenFolder(const std::string& folder) {
    const std::string path = folder.empty() ? "/" : folder;
    LIBSSH2_SFTP_HANDLE* handle = libssh2_sftp_opendir(sftp_, path.c_str());
    if (handle == nullptr) {
        std::vector<std::string> levels = FolderLevels(path);
        if (levels.empty())
            levels.push_back(path);
        for (const std::string& level : levels) {
            // A level that exists already fails here; that is expected.
            libssh2_sftp_mkdir(sftp_, level.c_str(),
                               LIBSSH2_SFTP_S_IRWXU | LIBSSH2_SFTP_S_IRGRP | LIBSSH2_SFTP_S_IXGRP |
                                   LIBSSH2_SFTP_S_IROTH | LIBSSH2_SFTP_S_IXOTH);
        }
        handle = libssh2_sftp_opendir(sftp_, path.c_str());
    }
    if (handle == nullptr)
        return -1;
    libssh2_sftp_closedir(handle);
    return 0;
}

int SftpSession::Connect(const FtpSessionParams& params) {
    // Lets one object be used for several logins: an old connection is closed before its members
    // are set again.
    Disconnect();
    error_.clear();
    if (!EnsureNetworkLibrariesStarted())
        return Fail(params, "The network libraries could not be started.");
    // Both steps have already called Fail, so the message is stored and only the code is passed
    // on.
    if (OpenChannel(params) != 0 || Authenticate(params) != 0)
        return -1;
    sftp_ = libssh2_sftp_init(session_);
    if (sftp_ == nullptr)
        return Fail(params, "The SFTP subsystem could not be started: " + LibraryError());
    if (OpenFolder(params.RemoteFolder) != 0) {
        // The SFTP status is read while the message is built, before Fail shuts sftp_ down.
        return Fail(params, "The remote folder \"" + params.RemoteFolder +
                                "\" could not be opened or created (SFTP status " +
                                std::to_string(libssh2_sftp_last_error(sftp_)) + ").");
    }
    return 0;
}

// Each pointer is cleared after its release, so a second call, such as the destructor's after a
// failed Connect, finds nothing left to free. SFTP goes first because it runs inside the session.
void SftpSession::Disconnect() {
    if (sftp_ != nullptr) {
        libssh2_sftp_shutdown(sftp_);
        sftp_ = nullptr;
    }
    if (session_ != nullptr) {
        libssh2_session_disconnect(session_, "Normal Shutdown");
        libssh2_session_free(session_);
        session_ = nullptr;
    }
    tcp_.reset();  // closes the socket, after the session that used it
}
