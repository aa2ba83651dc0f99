#pragma once
// The program's own known-hosts file for SFTP servers (OpenSSH format). The first key a
// server shows is recorded; later logins must show the same key.
// Thread safety: functions may run on any thread; concurrent recording into one file may
// lose one of the new lines (the later rename wins), never corrupt the file.
#include <libssh2.h>

#include <string>

// $XDG_CONFIG_HOME/brisklyn/sftp_known_hosts, or ~/.config/brisklyn/sftp_known_hosts; empty
// when neither variable is set.
std::string DefaultSftpKnownHostsFile();

// The host-key algorithms (libssh2 method list) of the keys recorded in `file` for `host`
// and `port`, for asking the server for a key that can be checked; empty when none.
std::string KnownSftpHostKeyMethods(const std::string& file, const std::string& host, int port);

// Checks the host key of the handshaken `session` against `file`. A key recorded for the
// host must match; a host with no key recorded gets the shown key recorded (the folder and
// file are made as needed, the file replaced whole). 0 = accepted; -1 = refused, `error`
// says why (a changed key, a key of another type than the recorded ones, an unreadable file
// or a failed recording).
int CheckSftpHostKey(LIBSSH2_SESSION* session, const std::string& file, const std::string& host,
                     int port, std::string& error);
