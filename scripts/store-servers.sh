#!/usr/bin/env bash
# Starts and stops the real servers of the store address tests, on 127.0.0.1:
#   scripts/store-servers.sh start DIR USER PASS SSH HTTP HTTPS RCLONE_DAV IMAP IMAPS
#   scripts/store-servers.sh stop DIR
#   SSH         OpenSSH's sshd, SFTP only: the system account "quillmere-sftp" signs in with PASS,
#               "quillmere-key" with the key DIR/keys/id_ed25519 alone; both have a folder
#               "Quillmere" in their home
#   HTTP        Apache with mod_dav, Digest sign-in of USER/PASS, serving DIR/dav at /dav/
#   HTTPS       the same over TLS, Basic sign-in
#   RCLONE_DAV  rclone serve webdav of DIR/rclone-dav, USER/PASS
#   IMAP        Dovecot IMAP (STARTTLS; Debian's defaults: ssl = yes, plain text login only over
#               TLS), IMAPS the same over TLS from the first byte; USER/PASS
# DIR/rclone.conf names two rclone remotes: "local-test" (type local) and "sftp-test" (the sshd
# above as quillmere-sftp). Every TLS server shows the self-signed certificate DIR/tls/cert.pem;
# sshd's host key is DIR/ssh/host_ed25519.pub. start waits until every port answers; it exits 77
# when a server program is missing or it does not run as root, and 75 when a server ended because
# its port was taken meanwhile (the caller tries other ports). With QUILLMERE_SERVERS_OWNER set
# to a process id, the servers stop when that process ends.
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR ..." >&2; exit 2; }

# shellcheck source=scripts/server-processes.sh
. "$here/scripts/server-processes.sh"

if [ "$action" = stop ]; then
  for f in "$dir"/run/*.pid; do
    [ -f "$f" ] || continue
    stop_pid "$(cat "$f")" &
  done
  wait
  rm -f "$dir"/run/*.pid
  exit 0
fi
[ "$action" = start ] || { echo "usage: $0 start|stop DIR ..." >&2; exit 2; }
[ $# -eq 10 ] || { echo "usage: $0 start DIR USER PASS SSH HTTP HTTPS RCLONE_DAV IMAP IMAPS" >&2; exit 2; }
user=$3 pass=$4 ssh=$5 http=$6 https=$7 rclone_dav=$8 imap=$9 imaps=${10}

missing=()
[ -x /usr/sbin/sshd ] || missing+=(openssh-server)
[ -x /usr/sbin/apache2 ] || missing+=(apache2)
[ -x /usr/sbin/dovecot ] && [ -x /usr/lib/dovecot/imap ] || missing+=(dovecot-imapd)
command -v rclone >/dev/null 2>&1 || missing+=(rclone)
if ((${#missing[@]})); then
  echo "not installed: ${missing[*]} (scripts/setup.sh installs them)" >&2
  exit 77
fi
if [ "$(id -u)" != 0 ]; then
  echo "the store servers run as root only" >&2
  exit 77
fi

mkdir -p "$dir/run" "$dir/log" "$dir/tls" "$dir/ssh" "$dir/keys" "$dir/home" "$dir/dav" \
  "$dir/rclone-dav" "$dir/mail" "$dir/local"
chmod 755 "$dir" "$dir/run" "$dir/log" "$dir/tls" "$dir/home"
chown nobody:nogroup "$dir/mail"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
  -keyout "$dir/tls/key.pem" -out "$dir/tls/cert.pem" >/dev/null 2>&1
chmod 644 "$dir/tls/cert.pem" "$dir/tls/key.pem"

# The account tools lock /etc/passwd and /etc/shadow: another test's servers may hold them.
retry() {
  for _ in $(seq 50); do "$@" && return 0; sleep 0.1; done
  "$@"
}

# sshd: SFTP only, its own host key, two accounts without a shell.
ssh-keygen -q -t ed25519 -N '' -f "$dir/ssh/host_ed25519" <<<y >/dev/null 2>&1
ssh-keygen -q -t ed25519 -N '' -f "$dir/keys/id_ed25519" <<<y >/dev/null 2>&1
for account in quillmere-sftp quillmere-key; do
  home=$dir/home/$account
  id "$account" >/dev/null 2>&1 ||
    retry useradd --system --no-create-home --shell /usr/sbin/nologin "$account"
  retry usermod --home "$home" "$account" >/dev/null 2>&1
  mkdir -p "$home/.ssh" "$home/Quillmere"
  chown -R "$account" "$home"
  chmod 755 "$home"
  chmod 700 "$home/.ssh"
done
set_password() { printf '%s:%s\n' "$1" "$2" | chpasswd; }
retry set_password quillmere-sftp "$pass"
# A locked password would refuse even a key: the key account gets one nobody knows.
retry set_password quillmere-key "$(openssl rand -hex 16)"
install -m 600 -o quillmere-key "$dir/keys/id_ed25519.pub" "$dir/home/quillmere-key/.ssh/authorized_keys"
mkdir -p /run/sshd
cat >"$dir/run/sshd.conf" <<CONF
ListenAddress 127.0.0.1:$ssh
HostKey $dir/ssh/host_ed25519
PidFile $dir/run/sshd.pidfile
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin no
AllowUsers quillmere-sftp quillmere-key
Subsystem sftp internal-sftp
ForceCommand internal-sftp
LogLevel VERBOSE
MaxStartups 50
CONF
/usr/sbin/sshd -D -e -f "$dir/run/sshd.conf" >>"$dir/log/sshd.log" 2>&1 &
echo $! >"$dir/run/sshd.pid"

# Apache with mod_dav: Digest on HTTP, Basic on HTTPS, both over the same folder.
chown www-data:www-data "$dir/dav"
realm=Quillmere
printf '%s:%s:%s\n' "$user" "$realm" "$(printf '%s:%s:%s' "$user" "$realm" "$pass" | md5sum | cut -d' ' -f1)" >"$dir/run/dav.digest"
printf '%s:%s\n' "$user" "$(openssl passwd -apr1 "$pass")" >"$dir/run/dav.basic"
chmod 644 "$dir/run/dav.digest" "$dir/run/dav.basic"
modules=/usr/lib/apache2/modules
cat >"$dir/run/apache.conf" <<CONF
ServerRoot $dir/run
ServerName localhost
PidFile $dir/run/apache.pidfile
ErrorLog $dir/log/apache-error.log
LogFormat "%h %u \"%r\" %>s %b" plain
CustomLog $dir/log/apache-access.log plain
Mutex file:$dir/run
DefaultRuntimeDir $dir/run
User www-data
Group www-data
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule auth_digest_module $modules/mod_auth_digest.so
LoadModule alias_module $modules/mod_alias.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
LoadModule ssl_module $modules/mod_ssl.so
LoadModule socache_shmcb_module $modules/mod_socache_shmcb.so
Listen 127.0.0.1:$http
Listen 127.0.0.1:$https
DavLockDB $dir/run/davlock
Alias /dav $dir/dav
<VirtualHost 127.0.0.1:$http>
  <Location /dav>
    Dav On
    AuthType Digest
    AuthName $realm
    AuthDigestProvider file
    AuthUserFile $dir/run/dav.digest
    Require valid-user
  </Location>
</VirtualHost>
<VirtualHost 127.0.0.1:$https>
  SSLEngine on
  SSLCertificateFile $dir/tls/cert.pem
  SSLCertificateKeyFile $dir/tls/key.pem
  <Location /dav>
    Dav On
    AuthType Basic
    AuthName $realm
    AuthBasicProvider file
    AuthUserFile $dir/run/dav.basic
    Require valid-user
  </Location>
</VirtualHost>
<Directory $dir/dav>
  Require all granted
</Directory>
CONF
chown www-data "$dir/run"
/usr/sbin/apache2 -f "$dir/run/apache.conf" -DFOREGROUND >>"$dir/log/apache-error.log" 2>&1 &
echo $! >"$dir/run/apache.pid"

# rclone: a WebDAV server of its own, and the remotes the rclone store tests use.
RCLONE_CONFIG=/dev/null rclone serve webdav "$dir/rclone-dav" --addr "127.0.0.1:$rclone_dav" \
  --user "$user" --pass "$pass" >>"$dir/log/rclone-dav.log" 2>&1 &
echo $! >"$dir/run/rclone-dav.pid"
cat >"$dir/rclone.conf" <<CONF
[local-test]
type = local

[sftp-test]
type = sftp
host = 127.0.0.1
port = $ssh
user = quillmere-sftp
pass = $(RCLONE_CONFIG=/dev/null rclone obscure "$pass")
CONF

# Dovecot IMAP with Debian's defaults for TLS.
printf '%s:{PLAIN}%s\n' "$user" "$pass" >"$dir/run/dovecot.passwd"
cat >"$dir/run/dovecot.conf" <<CONF
protocols = imap
listen = 127.0.0.1
base_dir = $dir/run/dovecot
state_dir = $dir/run/dovecot-state
log_path = $dir/log/dovecot.log
ssl = yes
ssl_cert = <$dir/tls/cert.pem
ssl_key = <$dir/tls/key.pem
disable_plaintext_auth = yes
auth_mechanisms = plain
auth_failure_delay = 0
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
mail_location = maildir:~/Maildir
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%n $dir/run/dovecot.passwd
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$dir/mail/%n
}
service imap-login {
  inet_listener imap {
    port = $imap
  }
  inet_listener imaps {
    port = $imaps
    ssl = yes
  }
}
CONF
/usr/sbin/dovecot -F -c "$dir/run/dovecot.conf" >>"$dir/log/dovecot.log" 2>&1 &
echo $! >"$dir/run/dovecot.pid"

watch_owner "$dir/run/watchdog.pid" "$here/scripts/store-servers.sh" stop "$dir"

for port in "$ssh" "$http" "$https" "$rclone_dav" "$imap" "$imaps"; do
  up=0
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then up=1; break; fi
    sleep 0.1
  done
  if [ $up = 0 ]; then
    echo "a server did not come up on port $port; logs in $dir/log" >&2
    "$here/scripts/store-servers.sh" stop "$dir"
    exit 1
  fi
done
# A port that answers may be another program's that took it first; then the server of this run
# that was to listen there has ended.
sleep 0.2
for f in "$dir"/run/*.pid; do
  [ "$f" = "$dir/run/watchdog.pid" ] && continue
  if ! kill -0 "$(cat "$f")" 2>/dev/null; then
    echo "the server $(basename "$f" .pid) has ended (its port taken?); logs in $dir/log" >&2
    "$here/scripts/store-servers.sh" stop "$dir"
    exit 75
  fi
done
exit 0
