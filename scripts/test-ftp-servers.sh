#!/usr/bin/env bash
# Starts or stops the loopback FTP, FTPS, SFTP and proxy servers of the FTP client tests.
#   test-ftp-servers.sh start DIR   configuration, keys, certificates, users and served folders
#                                   under DIR; free ports on 127.0.0.1; writes DIR/env (exports)
#   test-ftp-servers.sh stop DIR    stops what start began in DIR (by pid) and waits for it
# sshd runs in a private mount namespace where a copy of /etc with its own passwd and shadow files
# stands in for the system's, so its test users exist for it alone and nothing outside DIR changes.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

stop_pid() {
    local pidfile=$1 pid
    [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
}

stop_servers() {
    stop_pid "$dir/ftp.pid"
    stop_pid "$dir/sshd.pid"
}

random_secret() {
    echo "T$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
}

make_certificates() {
    local tls="$dir/tls"
    mkdir -p "$tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Brisklyn test CA" \
        -keyout "$tls/ca-key.pem" -out "$tls/ca.pem" >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$tls/key.pem" -out "$tls/server.csr" >/dev/null 2>&1
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >"$tls/ext.cnf"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca-key.pem" \
        -CAcreateserial -days 2 -extfile "$tls/ext.cnf" -out "$tls/cert.pem" >/dev/null 2>&1
    # A second authority that signed nothing: trusting it alone must fail verification.
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Brisklyn other CA" \
        -keyout "$tls/other-ca-key.pem" -out "$tls/other-ca.pem" >/dev/null 2>&1
}

start_ftp() {
    local python=/usr/bin/python3
    mkdir -p "$dir/ftp-root"
    rm -f "$dir/ftp.ports"
    "$python" "$here/test-ftp-server.py" --root "$dir/ftp-root" --user brisklyn \
        --password "$ftp_password" --cert "$dir/tls/cert.pem" --key "$dir/tls/key.pem" \
        --ports "$dir/ftp.ports" --proxy-user proxyuser --proxy-password "$proxy_password" \
        >"$dir/ftp.log" 2>&1 &
    echo $! >"$dir/ftp.pid"
    for _ in $(seq 1 100); do
        [ -f "$dir/ftp.ports" ] && break
        kill -0 "$(cat "$dir/ftp.pid")" 2>/dev/null || break
        sleep 0.1
    done
    [ -f "$dir/ftp.ports" ] || { echo "could not start the FTP test server:" >&2; cat "$dir/ftp.log" >&2; exit 1; }
    read -r ftp_port ftps_port proxy_port <"$dir/ftp.ports"
}

# sshd works as the test users, who must be able to pass through every folder above DIR.
check_reachable() {
    local path=$dir mode
    while [ "$path" != / ]; do
        mode=$(stat -c %a "$path")
        if [ $(( 8#$mode & 1 )) = 0 ]; then
            echo "the SFTP test users cannot pass $path (chmod o+x it or use another DIR)" >&2
            exit 1
        fi
        path=$(dirname "$path")
    done
}

start_sshd() {
    local ssh="$dir/ssh" uid=4242 user
    mkdir -p "$ssh" "$dir/sftp-home"
    ssh-keygen -q -t ed25519 -N '' -C brisklyn-test-host -f "$ssh/host_ed25519"
    ssh-keygen -q -t ed25519 -N '' -C brisklyn-test-other -f "$ssh/other_host_ed25519"
    ssh-keygen -q -t ecdsa -N '' -C brisklyn-test-other-type -f "$ssh/other_type_host_ecdsa"
    ssh-keygen -q -t ed25519 -N '' -C brisklyn-test-client -f "$ssh/client_ed25519"
    ssh-keygen -q -t ed25519 -N '' -C brisklyn-test-stranger -f "$ssh/stranger_ed25519"
    cp "$ssh/client_ed25519.pub" "$ssh/authorized_keys"

    local hash
    hash=$(openssl passwd -6 "$sftp_password")
    grep -E '^(root|sshd|nobody):' /etc/passwd >"$ssh/passwd"
    : >"$ssh/shadow"
    for user in sftp-pw sftp-key sftp-both; do
        mkdir -p "$dir/sftp-home/$user"
        chown "$uid:$uid" "$dir/sftp-home/$user"
        echo "$user:x:$uid:$uid::$dir/sftp-home/$user:/bin/sh" >>"$ssh/passwd"
        echo "$user:$hash:19000:0:99999:7:::" >>"$ssh/shadow"
    done
    chmod 600 "$ssh/shadow"
    # sshd sees a copy of /etc with the test users' passwd and shadow. The copy is mounted whole:
    # a file mounted alone over /etc/passwd would be let go as soon as a program outside
    # replaced /etc/passwd (useradd and userdel, as the tests that add local users run them),
    # and sshd would then know no test user.
    cp -a /etc "$ssh/etc"
    cp "$ssh/passwd" "$ssh/etc/passwd"
    cp "$ssh/shadow" "$ssh/etc/shadow"

    local sshd=/usr/sbin/sshd port started=0 pid
    for _ in $(seq 1 20); do
        port=$(( 20000 + RANDOM % 40000 ))
        port_in_use "$port" && continue
        cat >"$ssh/sshd_config" <<CFG
Port $port
ListenAddress 127.0.0.1
HostKey $ssh/host_ed25519
PidFile $dir/sshd.real.pid
AuthorizedKeysFile $ssh/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AllowUsers sftp-pw sftp-key sftp-both
AllowTcpForwarding no
X11Forwarding no
Subsystem sftp internal-sftp
ForceCommand internal-sftp
Match User sftp-pw
    AuthenticationMethods password
Match User sftp-key
    AuthenticationMethods publickey
Match User sftp-both
    AuthenticationMethods publickey,password
CFG
        unshare --mount --propagation private sh -c '
            mount --bind "$1/etc" /etc &&
            mount -t tmpfs -o mode=755 tmpfs /run &&
            mkdir -m 755 /run/sshd &&
            exec "$2" -D -e -f "$1/sshd_config"' sh "$ssh" "$sshd" >"$dir/sshd.log" 2>&1 &
        pid=$!
        echo "$pid" >"$dir/sshd.pid"
        for _ in $(seq 1 100); do
            if port_in_use "$port"; then started=1; break; fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        [ "$started" = 1 ] && break
        stop_pid "$dir/sshd.pid"
    done
    if [ "$started" != 1 ]; then
        echo "could not start the SFTP test server; its log:" >&2
        tail -n 30 "$dir/sshd.log" >&2 || true
        exit 1
    fi
    sftp_port=$port
}

start_servers() {
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    check_reachable
    stop_servers
    rm -rf "$dir/tls" "$dir/ssh" "$dir/ftp-root" "$dir/sftp-home" "$dir/env"
    ftp_password=$(random_secret)
    proxy_password=$(random_secret)
    sftp_password=$(random_secret)
    make_certificates
    start_ftp
    start_sshd
    cat >"$dir/env" <<ENV
export BRISKLYN_FTP_HOST=127.0.0.1
export BRISKLYN_FTP_PORT=$ftp_port
export BRISKLYN_FTPS_IMPLICIT_PORT=$ftps_port
export BRISKLYN_FTP_USER=brisklyn
export BRISKLYN_FTP_PASSWORD=$ftp_password
export BRISKLYN_FTP_ROOT=$dir/ftp-root
export BRISKLYN_FTP_CA=$dir/tls/ca.pem
export BRISKLYN_FTP_OTHER_CA=$dir/tls/other-ca.pem
export BRISKLYN_PROXY_PORT=$proxy_port
export BRISKLYN_PROXY_USER=proxyuser
export BRISKLYN_PROXY_PASSWORD=$proxy_password
export BRISKLYN_SFTP_PORT=$sftp_port
export BRISKLYN_SFTP_PASSWORD=$sftp_password
export BRISKLYN_SFTP_HOME=$dir/sftp-home
export BRISKLYN_SFTP_KEY=$dir/ssh/client_ed25519
export BRISKLYN_SFTP_STRANGER_KEY=$dir/ssh/stranger_ed25519
export BRISKLYN_SFTP_OTHER_HOSTKEY=$dir/ssh/other_host_ed25519.pub
export BRISKLYN_SFTP_OTHER_TYPE_HOSTKEY=$dir/ssh/other_type_host_ecdsa.pub
ENV
}

case "$cmd" in
    start) start_servers ;;
    stop) stop_servers ;;
    *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
