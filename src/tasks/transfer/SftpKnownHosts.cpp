/*
 * Decides by the host key an SFTP server shows whether the login may go on, and keeps the record
 * of those keys. Before the handshake the caller asks for the methods that fit the recorded keys;
 * after it, the shown key is compared with the file, and a host without a record is added and the
 * file rewritten. Both steps read the file anew, so no record is held in memory between calls.
 * They are tied together by RecordName, which gives lookups and new lines the same spelling. An
 * unreadable file means an empty method list in the first step and a refusal in the second.
 */
#include "tasks/transfer/SftpKnownHosts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// libssh2 frees the list through the session it was made with, so a handle must be gone before
// that session is freed.
struct KnownHostsDeleter {
    void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};
using KnownHostsHandle = std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsDeleter>;

// The name a host is recorded under, as OpenSSH writes it.
std::string RecordName(const std::string& host, int port) {
    // The default SSH port is left out: "h" on port 22 is recorded as "h", on port 2222 as
    // "[h]:2222". Two servers on one host but different ports thus have separate records.
    if (port == 22)
        return host;
    return "[" + host + "]:" + std::to_string(port);
}

// Gives nullptr for a key type it has no method for; MethodsRecordedFor skips such entries.
const char* MethodsOfKeyType(int keyType) {
    switch (keyType) {
        case LIBSSH2_KNOWNHOST_KEY_SSHRSA:
            // One RSA key can sign with any of these three algorithms, so a recorded RSA key
            // allows them all, the SHA-2 ones preferred.
            return "rsa-sha2-512,rsa-sha2-256,ssh-rsa";
        case LIBSSH2_KNOWNHOST_KEY_SSHDSS:
            return "ssh-dss";
        case LIBSSH2_KNOWNHOST_KEY_ECDSA_256:
            return "ecdsa-sha2-nistp256";
        case LIBSSH2_KNOWNHOST_KEY_ECDSA_384:
            return "ecdsa-sha2-nistp384";
        case LIBSSH2_KNOWNHOST_KEY_ECDSA_521:
            return "ecdsa-sha2-nistp521";
        case LIBSSH2_KNOWNHOST_KEY_ED25519:
            return "ssh-ed25519";
        default:
            return nullptr;
    }
}

// The session and the known-hosts list number the key types differently, so a type from the
// handshake must pass through here before it goes into a type mask.
int KeyTypeOfHostKey(int hostKeyType) {
    switch (hostKeyType) {
        case LIBSSH2_HOSTKEY_TYPE_RSA:
            return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
        case LIBSSH2_HOSTKEY_TYPE_DSS:
            return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
        case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
            return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
        case LIBSSH2_HOSTKEY_TYPE_ED25519:
            return LIBSSH2_KNOWNHOST_KEY_ED25519;
        default:
            return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Reads `file` into `hosts`: true when it was read or does not exist yet.
bool ReadKnownHosts(LIBSSH2_KNOWNHOSTS* hosts, const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return errno == ENOENT;
    // A folder or device under this name counts as a failed read, not as an empty list, so it is
    // not taken for a first use.
    if (!S_ISREG(st.st_mode))
        return false;
    // libssh2 returns the number of hosts read, or a negative error; an empty file gives 0 and is
    // accepted.
    return libssh2_knownhost_readfile(hosts, file.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) >= 0;
}

// The key types recorded for the exact record name of the host.
std::string MethodsRecordedFor(LIBSSH2_KNOWNHOSTS* hosts, const std::string& name) {
    std::string methods;
    libssh2_knownhost* entry = nullptr;
    libssh2_knownhost* previous = nullptr;
    while (libssh2_knownhost_get(hosts, &entry, previous) == 0) {
        previous = entry;
        // The name is null for an entry that has no plain-text host name; such an entry cannot be
        // compared here and is passed over.
        if (entry->name == nullptr || name != entry->name)
            continue;
        const char* m = MethodsOfKeyType(entry->typemask & LIBSSH2_KNOWNHOST_KEY_MASK);
        if (m == nullptr)
            continue;
        // Several keys of one type add their methods once. A substring search is enough because no
        // string from MethodsOfKeyType is contained in another.
        if (methods.find(m) != std::string::npos)
            continue;
        if (!methods.empty())
            methods += ',';
        methods += m;
    }
    return methods;
}

// Turns each 3 bytes into 4 characters and leaves out the closing "=" signs, as OpenSSH does when
// it prints fingerprints. For 32 bytes, ten full groups give 40 characters and the last 2 bytes
// give 3 more: 43 in all.
std::string Base64NoPadding(const unsigned char* data, size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over gives two characters, two bytes give three; the absent bytes count as
    // zero bits.
    if (i < size) {
        const unsigned v = (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (i + 1 < size)
            out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string Fingerprint(LIBSSH2_SESSION* session) {
    const char* hash = libssh2_hostkey_hash(session, LIBSSH2_HOSTKEY_HASH_SHA256);
    if (hash == nullptr)
        return "(unknown)";
    // The hash is raw bytes without a terminator, so the length of a SHA-256 digest, 32, is given
    // here.
    return "SHA256:" + Base64NoPadding(reinterpret_cast<const unsigned char*>(hash), 32);
}

// Makes the folder of `file` and its parents (mode 0700 for new ones).
bool MakeParentFolders(const std::string& file) {
    // The search starts at 1 to skip the leading "/" of an absolute path. "/a/b/f" makes "/a" and
    // then "/a/b"; "f" has no slash after it and is left alone.
    for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
        const std::string folder = file.substr(0, at);
        // mkdir fails for a folder that is already there, so a failure counts only when nothing
        // exists at that path.
        if (::mkdir(folder.c_str(), 0700) != 0 && !FileExists(folder))
            return false;
    }
    return true;
}

// Writes the whole list to a temporary file and renames it over the real one, so a reader sees
// either the old or the new content. The temporary file lies in the same folder because rename
// cannot cross file systems.
bool WriteKnownHosts(LIBSSH2_KNOWNHOSTS* hosts, const std::string& file) {
    if (!MakeParentFolders(file))
        return false;
    // The process id keeps the temporary names of different processes apart, the atomic counter
    // those of threads in one process.
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        file + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
    if (libssh2_knownhost_writefile(hosts, temporary.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) !=
        0) {
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::string DefaultSftpKnownHostsFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path is used; a relative one is treated as if the variable were not set.
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/brisklyn/sftp_known_hosts";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/brisklyn/sftp_known_hosts";
    }
    return "";
}

std::string KnownSftpHostKeyMethods(const std::string& file, const std::string& host, int port) {
    // A known-hosts list needs a session to belong to, and this runs before the real one has
    // shaken hands, so a session without a connection serves for the reading.
    LIBSSH2_SESSION* scratch = libssh2_session_init();
    if (scratch == nullptr)
        return "";
    std::string methods;
    {
        KnownHostsHandle hosts(libssh2_knownhost_init(scratch));
        if (hosts && ReadKnownHosts(hosts.get(), file)) {
            methods = MethodsRecordedFor(hosts.get(), RecordName(host, port));
        }
    }
    libssh2_session_free(scratch);
    return methods;
}

int CheckSftpHostKey(LIBSSH2_SESSION* session, const std::string& file, const std::string& host,
                     int port, std::string& error) {
    const std::string name = RecordName(host, port);
    // Without a file nothing could be compared or recorded, so the login is refused rather than
    // accepted unchecked.
    if (file.empty()) {
        error = "No known-hosts file is set: the host key of " + name + " cannot be checked.";
        return -1;
    }
    size_t keyLength = 0;
    int hostKeyType = 0;
    const char* key = libssh2_session_hostkey(session, &keyLength, &hostKeyType);
    const int keyType = KeyTypeOfHostKey(hostKeyType);
    if (key == nullptr || keyType == LIBSSH2_KNOWNHOST_KEY_UNKNOWN) {
        error = "The server " + name + " showed a host key of an unknown type.";
        return -1;
    }
    KnownHostsHandle hosts(libssh2_knownhost_init(session));
    if (!hosts) {
        error = "Out of memory.";
        return -1;
    }
    if (!ReadKnownHosts(hosts.get(), file)) {
        error = "The known-hosts file " + file + " cannot be read.";
        return -1;
    }
    // The key type is part of the mask, so an entry of another type does not count as a mismatch
    // but as not found; the test after the switch deals with that case. The check takes the bare
    // host and the port, not the name from RecordName.
    const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | keyType;
    const int check = libssh2_knownhost_checkp(hosts.get(), host.c_str(), port, key, keyLength,
                                               typeMask, nullptr);
    switch (check) {
        case LIBSSH2_KNOWNHOST_CHECK_MATCH:
            return 0;
        case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
            error = "The host key of " + name + " has changed (now " + Fingerprint(session) +
                    "); the login was refused. If the server's key was changed on purpose, remove "
                    "its line from " +
                    file + ".";
            return -1;
        case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
            break;
        default:
            error = "The host key of " + name + " could not be checked.";
            return -1;
    }
    // A host with keys of other types recorded must not be taken on a key of a new type: that
    // is how an impostor would get past the check.
    if (!MethodsRecordedFor(hosts.get(), name).empty()) {
        error = "The server " + name +
                " showed a host key of another type than the one recorded "
                "in " +
                file + "; the login was refused.";
        return -1;
    }
    const std::string comment = "recorded by Brisklyn";
    // The new key joins the entries read above, so rewriting the file keeps them. The host is
    // accepted only once its key is on disk; otherwise the next login would again count as the
    // first.
    if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key, keyLength, comment.c_str(),
                               comment.size(), typeMask, nullptr) != 0 ||
        !WriteKnownHosts(hosts.get(), file)) {
        error = "The host key of " + name + " could not be recorded in " + file + ".";
        return -1;
    }
    return 0;
}
