#!/usr/bin/env bash
# A single-node Ceph cluster with a RADOS Gateway on 127.0.0.1, from nothing: the
# S3 store the publishing tests upload to. One monitor, one manager, one OSD
# (BlueStore on a sparse file) and one gateway with its own TLS frontend, a user
# and a bucket.
#   ceph_store.sh start <folder> <bucket>
#                                  starts it; returns once the bucket takes writes.
#                                  <folder>/env holds the AWS_* settings, the
#                                  gateway's port and its CA, for a test to source.
#                                  Status 77 when the packages are missing.
#   ceph_store.sh stop <folder>    stops every daemon by its PID and removes <folder>
# The daemons belong to a supervisor, which stops them by PID when it is told to
# stop, when it is killed, and at the latest after an hour, so that an interrupted
# run leaves nothing behind.
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above

die() { echo "ceph_store: $*" >&2; exit 1; }
lifetime=3600

# The start-up's steps with their times, in log/supervisor.out.
step() { echo "$(date +%T.%N) $*"; }

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The configuration of every daemon and client. With authentication off there are no
# keyrings to make; the gateway still asks the monitor for one unless its client
# mode is plain CRC, and loops on -13 otherwise. The monitor's paxos intervals are
# lowered from a second or more: each map change of the start-up waits for them.
write_config() {
  local dir=$1 mon_port=$2 rgw_port=$3
  cat >"$dir/ceph.conf" <<CONF
[global]
fsid = $(cat "$dir/fsid")
mon host = v2:127.0.0.1:$mon_port
public addr = 127.0.0.1
ms bind msgr1 = false
ms bind ipv6 = false
auth cluster required = none
auth service required = none
auth client required = none
run dir = $dir/run
# No admin sockets: their path would be bound by the length of a socket address.
admin socket =
log file = $dir/log/\$name.log
pid file = $dir/run/\$name.pid
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
osd crush chooseleaf type = 0
mon allow pool size one = true
mon allow pool delete = true
mon warn on pool no redundancy = false
# A shared disk's free share is not the cluster's business.
mon data avail warn = 1
mon data avail crit = 0

[mon]
mon data = $dir/mon
paxos propose interval = 0.05
paxos min wait = 0.01
mon osd full ratio = 0.99
mon osd nearfull ratio = 0.98
mon osd backfillfull ratio = 0.985

[mgr]
mgr data = $dir/mgr

[osd]
osd data = $dir/osd
osd objectstore = bluestore
bluestore block create = true
bluestore block size = 4294967296
bluestore fsck on mkfs = false
osd max object name len = 460
osd max object namespace len = 64

[client]
ms mon client mode = crc
# A few objects never need their bucket index resharded.
rgw dynamic resharding = false
rgw dns name = localhost
rgw data = $dir/rgw
rgw gc obj min wait = 30

[client.rgw.store]
rgw frontends = beast ssl_endpoint=127.0.0.1:$rgw_port ssl_certificate=$dir/tls/server.crt ssl_private_key=$dir/tls/server.key
CONF
}

# The gateway's certificate names the bucket's virtual host too, so that the bucket
# is the whole origin there, as the updater needs.
make_tls() {
  local dir=$1/tls
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -keyout "$dir/ca.key" -out "$dir/ca.crt" \
    -subj "/CN=Quorvane test store CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -keyout "$dir/server.key" -out "$dir/server.req" -subj "/CN=127.0.0.1" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=IP:127.0.0.1,DNS:$bucket.localhost" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.req" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial -days 2 -sha256 \
    -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
}

# A process that has ended stays a zombie until its parent waits for it.
running() { [[ $(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c 1) == [^Z] ]]; }

daemons=()
stop_daemons() {
  local pid i
  # The gateway first, the monitor last, one after the other: each says goodbye to
  # the monitor, and an OSD waits seconds for an answer from a monitor already gone.
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    pid=${daemons[i]}
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 250); do running "$pid" || break; sleep 0.02; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  daemons=()
}

# wait_until <seconds> <what> <command...>
wait_until() {
  local limit=$1 what=$2 i
  shift 2
  for ((i = 0; i < limit * 20; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    for pid in "${daemons[@]}"; do running "$pid" || die "$what: a daemon ended (PID $pid); see $log"; done
    sleep 0.05
  done
  die "$what: not within $limit s; see $log"
}

# Runs in the background until stopped: brings the cluster up, writes <folder>/env and
# <folder>/ready, then waits.
supervise() {
  dir=$1 bucket=$2 log=$1/log
  trap stop_daemons EXIT
  trap 'exit 0' TERM INT HUP
  mkdir -p "$dir/run" "$log" "$dir/mon" "$dir/mgr" "$dir/osd" "$dir/rgw" "$dir/aws"
  uuidgen >"$dir/fsid"
  local mon_port rgw_port conf=$dir/ceph.conf osd_uuid osd_id
  mon_port=$(free_port) rgw_port=$(free_port)
  write_config "$dir" "$mon_port" "$rgw_port"
  make_tls "$dir"
  local ceph=(ceph -c "$conf" --connect-timeout 10)

  monmaptool --create --fsid "$(cat "$dir/fsid")" --addv a "[v2:127.0.0.1:$mon_port]" "$dir/monmap" >/dev/null
  step "monitor: starting"
  ceph-mon -c "$conf" -i a --mkfs --monmap "$dir/monmap" >"$log/mon-mkfs.out" 2>&1
  ceph-mon -c "$conf" -i a -f >"$log/mon.out" 2>&1 &
  daemons+=($!)
  wait_until 30 "the monitor" "${ceph[@]}" mon stat
  step "manager: starting"
  ceph-mgr -c "$conf" -i x -f >"$log/mgr.out" 2>&1 &
  daemons+=($!)

  # BlueStore makes the sparse file "block" in the OSD's folder itself; a block path
  # pointing there would make it a link to itself.
  step "OSD: making"
  osd_uuid=$(uuidgen)
  osd_id=$("${ceph[@]}" osd new "$osd_uuid")
  ceph-osd -c "$conf" -i "$osd_id" --mkfs --osd-uuid "$osd_uuid" >"$log/osd-mkfs.out" 2>&1
  step "OSD: starting"
  ceph-osd -c "$conf" -i "$osd_id" -f >"$log/osd.out" 2>&1 &
  daemons+=($!)

  # The gateway's first writes would wait for the next tick of its client while the
  # OSD is still booting: it starts once the OSD is up.
  wait_until 60 "the OSD" sh -c "${ceph[*]} osd dump | grep -q '^osd.$osd_id up'"
  step "OSD up; gateway: starting"
  radosgw -c "$conf" -n client.rgw.store -f >"$log/rgw.out" 2>&1 &
  daemons+=($!)
  wait_until 60 "the gateway" curl -sf --cacert "$dir/tls/ca.crt" "https://127.0.0.1:$rgw_port/"

  step "gateway answers; user: making"
  local access secret
  access=QUORVANETEST$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
  secret=$(od -An -N20 -tx1 /dev/urandom | tr -d ' \n')
  radosgw-admin -c "$conf" user create --uid=publisher --display-name="Quorvane publisher" \
    --access-key="$access" --secret-key="$secret" >"$log/user.out" 2>&1
  printf '[default]\naws_access_key_id = %s\naws_secret_access_key = %s\n' "$access" "$secret" >"$dir/aws/credentials"
  # Path-style addressing: the store is reached by its address, 127.0.0.1, which has no bucket names under it.
  printf '[default]\nregion = us-east-1\ns3 =\n  addressing_style = path\n' >"$dir/aws/config"
  cat >"$dir/env" <<ENV
unset AWS_PROFILE AWS_DEFAULT_PROFILE AWS_ACCESS_KEY_ID AWS_SECRET_ACCESS_KEY AWS_SESSION_TOKEN AWS_REGION AWS_DEFAULT_REGION AWS_ENDPOINT_URL_S3
export AWS_CONFIG_FILE=$dir/aws/config AWS_SHARED_CREDENTIALS_FILE=$dir/aws/credentials
export AWS_ENDPOINT_URL=https://127.0.0.1:$rgw_port AWS_CA_BUNDLE=$dir/tls/ca.crt
store_dir=$dir store_port=$rgw_port store_bucket=$bucket store_ca=$dir/tls/ca.crt
store_origin=https://$bucket.localhost:$rgw_port
ENV
  step "bucket: making"
  # The gateway makes its data pool on the first write: done here, before any test times anything.
  (
    . "$dir/env"
    aws=(/usr/bin/aws --endpoint-url "$AWS_ENDPOINT_URL")
    "${aws[@]}" s3api create-bucket --bucket "$bucket"
    echo probe >"$dir/probe"
    "${aws[@]}" s3api put-object --bucket "$bucket" --key probe --body "$dir/probe"
    "${aws[@]}" s3api delete-object --bucket "$bucket" --key probe
  ) >"$log/bucket.out" 2>&1 || die "cannot make the bucket: $(tail -n 3 "$log/bucket.out")"
  step "ready"
  touch "$dir/ready"
  sleep "$lifetime" &
  daemons=("$!" "${daemons[@]}")
  wait "$!" || true
}

case ${1-} in
  start)
    [[ $# -eq 3 ]] || die "usage: ceph_store.sh start <folder> <bucket>"
    dir=$2
    # A store left running there by an interrupted run is stopped first.
    [[ -s $dir/supervisor.pid ]] && bash "$0" stop "$dir"
    if ! command -v radosgw >/dev/null || ! command -v ceph-osd >/dev/null || [[ ! -x /usr/bin/aws ]]; then
      echo "ceph_store: the store needs Debian's radosgw, ceph-mon, ceph-mgr, ceph-osd, ceph-common and awscli (scripts/install-deps.sh s3)" >&2
      rm -rf "$dir"
      exit 77
    fi
    rm -rf "$dir"
    mkdir -p "$dir/log"
    dir=$(cd "$dir" && pwd -P)
    setsid bash "$0" supervise "$dir" "$3" >"$dir/log/supervisor.out" 2>&1 </dev/null &
    echo $! >"$dir/supervisor.pid"
    for _ in $(seq 1200); do
      [[ -e $dir/ready ]] && { echo "store ready: $dir/env"; exit 0; }
      kill -0 "$(cat "$dir/supervisor.pid")" 2>/dev/null || break
      sleep 0.05
    done
    cat "$dir/log/supervisor.out" >&2
    bash "$0" stop "$dir" || true
    die "the store did not start"
    ;;
  supervise)
    supervise "$2" "$3"
    ;;
  stop)
    [[ $# -eq 2 ]] || die "usage: ceph_store.sh stop <folder>"
    dir=$2
    if [[ -s $dir/supervisor.pid ]]; then
      pid=$(cat "$dir/supervisor.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 750); do running "$pid" || break; sleep 0.02; done
      running "$pid" && die "the store's supervisor (PID $pid) did not stop"
    fi
    rm -rf "$dir"
    ;;
  *)
    die "usage: ceph_store.sh start <folder> <bucket> | stop <folder>"
    ;;
esac
