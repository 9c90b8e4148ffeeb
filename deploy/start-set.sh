#!/usr/bin/env bash
# Starts a set for a test or a demo, on loopback ports: reference services,
# nginx front ends that terminate TLS with a certificate of a throwaway test
# CA and spread /agent/... over all the services, and prints the URL and the CA
# for the sample host. Stops everything it started on Ctrl-C, on SIGTERM, or
# after --for seconds.
#
#   deploy/start-set.sh [--bin DIR] [--services N] [--fronts N] [--dir DIR]
#                       [--for SECONDS] [--client-ca] [-- SERVICE-OPTIONS...]
#
#   --bin DIR       the folder holding sampleservice (build/release/bin, else
#                   build/debug/bin)
#   --services N    reference services (3)
#   --fronts N      nginx front ends, each over all the services (1)
#   --dir DIR       the set's folder: certificates, configurations, logs
#                   (a new temporary folder, removed at the end)
#   --for SECONDS   stop by itself after this long (0: only on a signal)
#   --client-ca     the fronts require a client certificate of the test CA
#   -- ...          options for every service (sampleservice --help)
#
# Needs nginx (Debian's nginx-light) and openssl; no system service is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

SET_BIN=""
services=3
fronts=1
SET_DIR=""
run_for=0
keep_dir=0
SET_CLIENT_CA=0
service_args=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --bin) SET_BIN=$2; shift 2 ;;
    --services) services=$2; shift 2 ;;
    --fronts) fronts=$2; shift 2 ;;
    --dir) SET_DIR=$2; keep_dir=1; shift 2 ;;
    --for) run_for=$2; shift 2 ;;
    --client-ca) SET_CLIENT_CA=1; shift ;;
    --) shift; service_args=("$@"); break ;;
    -h | --help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "start-set: unknown option $1 (--help lists them)" >&2; exit 2 ;;
  esac
done
[[ $services =~ ^[1-9][0-9]?$ ]] || { echo "start-set: --services needs 1 to 99" >&2; exit 2; }
[[ $fronts =~ ^[1-9]$ ]] || { echo "start-set: --fronts needs 1 to 9" >&2; exit 2; }
[[ $run_for =~ ^[0-9]+$ ]] || { echo "start-set: --for needs a number of seconds" >&2; exit 2; }
if [[ -z $SET_BIN ]]; then
  for candidate in "$root/build/release/bin" "$root/build/debug/bin"; do
    [[ -x $candidate/sampleservice ]] && { SET_BIN=$candidate; break; }
  done
fi
[[ -x $SET_BIN/sampleservice ]] || { echo "start-set: no sampleservice (build it, or name its folder with --bin)" >&2; exit 1; }
command -v nginx >/dev/null || { echo "start-set: nginx is not installed (apt-get install nginx-light)" >&2; exit 1; }

if [[ -z $SET_DIR ]]; then SET_DIR=$(mktemp -d); fi
mkdir -p "$SET_DIR"
SET_DIR=$(cd "$SET_DIR" && pwd)
source "$root/deploy/setlib.sh"

finish() {
  set_stop_all
  if [[ $keep_dir -eq 0 ]]; then rm -rf "$SET_DIR"; fi
}
trap finish EXIT
trap 'exit 0' INT TERM

"$root/deploy/make-certs.sh" "$SET_DIR/certs"
numbers=()
for ((i = 1; i <= services; i++)); do
  set_start_service "$i" "${service_args[@]}"
  numbers+=("$i")
  echo "service.$i  http://127.0.0.1:${SET_PORTS[service.$i]}  pid ${SET_PIDS[service.$i]}"
done
for ((i = 1; i <= fronts; i++)); do
  set_start_front "$i" "${numbers[@]}"
  echo "front.$i    https://127.0.0.1:${SET_PORTS[front.$i]}  pid ${SET_PIDS[front.$i]}"
done
echo "ca         $SET_DIR/certs/ca.pem"
echo "logs       $SET_DIR"
extra=""
[[ $SET_CLIENT_CA -eq 1 ]] && extra=" --client-cert $SET_DIR/certs/client.pem --client-key $SET_DIR/certs/client.key"
echo "run:       bash examples/run.sh --service https://127.0.0.1:${SET_PORTS[front.1]} --ca-file $SET_DIR/certs/ca.pem$extra"
echo "ready"

if [[ $run_for -gt 0 ]]; then
  sleep "$run_for" &
else
  sleep infinity &
fi
wait $! || true
