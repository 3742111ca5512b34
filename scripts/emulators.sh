#!/usr/bin/env bash
# Starts and stops Google's Cloud Firestore emulator and the Firebase Authentication emulator for the tests
# and the benchmarks, on free loopback ports chosen at start, so that two build trees can run side by side.
#
#   scripts/emulators.sh start <state dir>   starts both, waits until they answer, writes <state dir>/emulators.env
#   scripts/emulators.sh stop <state dir>    stops exactly the process groups that `start` recorded
#
# emulators.env holds FIRESTORE_EMULATOR_HOST, FIREBASE_AUTH_EMULATOR_HOST and the project id, in shell syntax.
# Each emulator runs in its own session (setsid), so `stop` ends it with its children. A watchdog stops both
# when the process that ran `start` (ctest, a benchmark) goes away without calling `stop`.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
jar="${FIRESTORE_EMULATOR_JAR:-/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud-firestore-emulator.jar}"
firebase="$here/node_modules/.bin/firebase"
project="${EMULATORS_PROJECT_ID:-demo-marvilo}"
ready_timeout="${EMULATORS_READY_TIMEOUT:-90}"

die() {
  echo "emulators: $*" >&2
  exit 1
}

usage() { die "usage: $0 start|stop <state dir>"; }

[ $# -eq 2 ] || usage
action="$1"
state="$2"

# The process group recorded in <state>/<name>.pid, if it still runs.
running_group() {
  local f="$state/$1.pid" pgid
  [ -f "$f" ] || return 1
  pgid="$(cat "$f")"
  [[ "$pgid" =~ ^[0-9]+$ ]] || return 1
  kill -0 -- "-$pgid" 2>/dev/null || return 1
  echo "$pgid"
}

# Sends TERM to the recorded groups named in "$@" together, waits up to 5 s, then KILLs what is left.
stop_groups() {
  local name pgid i groups=()
  for name in "$@"; do
    if pgid="$(running_group "$name")"; then
      kill -TERM -- "-$pgid" 2>/dev/null || true
      groups+=("$name:$pgid")
    fi
  done
  for ((i = 0; i < 50; i++)); do
    local alive=0 g
    for g in "${groups[@]}"; do kill -0 -- "-${g#*:}" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  local g
  for g in "${groups[@]}"; do
    if kill -0 -- "-${g#*:}" 2>/dev/null; then
      echo "emulators: ${g%%:*} did not stop within 5 s; killing it" >&2
      kill -KILL -- "-${g#*:}" 2>/dev/null || true
    fi
  done
  for name in "$@"; do rm -f "$state/$name.pid"; done
}

stop_all() {
  stop_groups watchdog
  stop_groups firestore auth
  rm -f "$state/emulators.env"
}

# A TCP port on 127.0.0.1 that nothing listens on now, below the kernel's range of ephemeral ports (32768 and
# up), so that the random ports the emulators open for themselves cannot take it before they start.
free_port() {
  node -e '
    const net = require("net");
    const tryPort = () => {
      const port = 20000 + Math.floor(Math.random() * 12000);
      const s = net.createServer();
      s.once("error", tryPort);
      s.listen(port, "127.0.0.1", () => s.close(() => console.log(port)));
    };
    tryPort();'
}

# Starts "$@" in a new session; its process group id goes to <state>/<name>.pid, its output to <name>.log.
start_group() {
  local name="$1"
  shift
  # The inner shell writes its own pid, which is the session and group id, then becomes the program.
  setsid bash -c 'echo $$ > "$0"; exec "$@"' "$state/$name.pid" "$@" >"$state/$name.log" 2>&1 </dev/null &
  local i
  for ((i = 0; i < 50; i++)); do
    [ -s "$state/$name.pid" ] && return 0
    sleep 0.1
  done
  die "$name did not start (see $state/$name.log)"
}

# Waits until `curl` of $2 prints something matching $3, while the group $1 lives.
wait_ready() {
  local name="$1" url="$2" pattern="$3" deadline=$((SECONDS + ready_timeout))
  while ((SECONDS < deadline)); do
    running_group "$name" >/dev/null || {
      tail -n 20 "$state/$name.log" >&2 || true
      return 1
    }
    if curl -s --max-time 2 "$url" 2>/dev/null | grep -q "$pattern"; then return 0; fi
    sleep 0.2
  done
  echo "emulators: $name did not answer at $url within ${ready_timeout} s" >&2
  tail -n 20 "$state/$name.log" >&2 || true
  return 1
}

start() {
  command -v java >/dev/null 2>&1 || die "java is not installed; the Cloud Firestore emulator needs Java 17 (openjdk-17-jre-headless)"
  [ -f "$jar" ] || die "the Cloud Firestore emulator is not installed at $jar (package google-cloud-cli-firestore-emulator); the cloud tests cannot run"
  [ -x "$firebase" ] || die "firebase-tools is not installed in $here/node_modules; run scripts/setup"
  command -v curl >/dev/null 2>&1 || die "curl is not installed; run scripts/setup"
  case "$project" in demo-*) ;; *) die "the project id must begin with \"demo-\" so that nothing leaves this machine" ;; esac

  mkdir -p "$state"
  state="$(cd "$state" && pwd)"
  stop_all # a previous run that was not stopped

  local attempt fs_port auth_port hub_port log_port
  for attempt in 1 2 3; do
    fs_port="$(free_port)"
    auth_port="$(free_port)"
    hub_port="$(free_port)"
    log_port="$(free_port)"
    cat >"$state/firebase.json" <<EOF
{
  "emulators": {
    "auth": { "host": "127.0.0.1", "port": $auth_port },
    "hub": { "host": "127.0.0.1", "port": $hub_port },
    "logging": { "host": "127.0.0.1", "port": $log_port },
    "ui": { "enabled": false },
    "singleProjectMode": true
  }
}
EOF
    start_group firestore java -Duser.language=en -Xmx512m -cp "$jar" \
      com.google.cloud.datastore.emulator.firestore.CloudFirestore start \
      --host=127.0.0.1 --port="$fs_port" --project_id="$project"
    (cd "$state" && start_group auth env CI=true NO_UPDATE_NOTIFIER=1 FIREBASE_CLI_DISABLE_UPDATE_CHECK=true \
      "$firebase" emulators:start --only auth --project "$project" --config "$state/firebase.json")
    if wait_ready firestore "http://127.0.0.1:$fs_port/" '^Ok' &&
      wait_ready auth "http://127.0.0.1:$auth_port/" '"ready": *true'; then
      break
    fi
    # Most likely another program took a port between the choice and the start: choose again.
    echo "emulators: start attempt $attempt failed" >&2
    stop_all
    ((attempt < 3)) || die "the emulators did not start (logs in $state)"
  done

  # The first request to a fresh JVM takes about a second; make it here rather than in the first test.
  curl -s --max-time 30 -o /dev/null -X POST -H 'Authorization: Bearer owner' -H 'Content-Type: application/json' \
    "http://127.0.0.1:$fs_port/v1/projects/demo-warmup/databases/(default)/documents/warmup?documentId=w" \
    -d '{"fields":{"n":{"integerValue":"1"}}}' || true
  curl -s --max-time 30 -o /dev/null -X DELETE -H 'Authorization: Bearer owner' \
    "http://127.0.0.1:$fs_port/emulator/v1/projects/demo-warmup/databases/(default)/documents" || true

  cat >"$state/emulators.env.tmp" <<EOF
FIRESTORE_EMULATOR_HOST=127.0.0.1:$fs_port
FIREBASE_AUTH_EMULATOR_HOST=127.0.0.1:$auth_port
EMULATORS_PROJECT_ID=$project
EOF
  mv "$state/emulators.env.tmp" "$state/emulators.env"

  # Stops both when the owner (the caller of `start`) ends without `stop`, e.g. a killed ctest.
  local owner="${EMULATORS_OWNER_PID:-$PPID}"
  start_group watchdog bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 2; done; EMULATORS_FROM_WATCHDOG=1 exec "$2" stop "$3"' \
    watchdog "$owner" "$here/scripts/emulators.sh" "$state"

  local fs_rss auth_rss
  fs_rss="$(ps -o rss= -s "$(cat "$state/firestore.pid")" | awk '{s+=$1} END {print int(s/1024)}')"
  auth_rss="$(ps -o rss= -s "$(cat "$state/auth.pid")" | awk '{s+=$1} END {print int(s/1024)}')"
  echo "emulators: Firestore on 127.0.0.1:$fs_port (${fs_rss} MiB), Authentication on 127.0.0.1:$auth_port (${auth_rss} MiB), project $project"
}

case "$action" in
  start) start ;;
  stop)
    [ -d "$state" ] || exit 0
    state="$(cd "$state" && pwd)"
    # The watchdog runs `stop` itself once its owner is gone; it must not kill its own group first.
    if [ "${EMULATORS_FROM_WATCHDOG:-}" = 1 ]; then rm -f "$state/watchdog.pid"; else stop_groups watchdog; fi
    stop_groups firestore auth
    rm -f "$state/emulators.env"
    echo "emulators: stopped"
    ;;
  *) usage ;;
esac
