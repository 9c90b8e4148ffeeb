# Functions that start and stop a set of reference services behind nginx
# front ends on loopback ports; sourced by deploy/start-set.sh and the deploy
# tests. Every process is started as a child of the calling shell, recorded by
# its id in SET_PIDS, and stopped by that id (set_stop_all); nothing else on
# the machine is touched.
#
# Before use: SET_DIR (an empty folder of the set's own) and SET_BIN (the
# folder holding sampleservice). Ports are picked free on 127.0.0.1.

declare -A SET_PIDS=()      # name -> process id: service.N, front.N
declare -A SET_PORTS=()     # name -> port
SET_DEADLINE_S=${SET_DEADLINE_S:-30}

# set_free_port: prints a port that was free on 127.0.0.1 a moment ago.
set_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# set_wait_port PORT: waits up to 10 s until PORT accepts connections.
set_wait_port() {
  local port=$1 tries
  for ((tries = 0; tries < 100; tries++)); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# set_start_service N [ARGS...]: starts reference service N (on its former port
# when it ran before, else on a free one) with ARGS passed on.
set_start_service() {
  local n=$1
  shift
  local name=service.$n log=$SET_DIR/service.$n.log port=${SET_PORTS[service.$n]:-0}
  "$SET_BIN/sampleservice" --address 127.0.0.1 --port "$port" "$@" >"$log" 2>&1 &
  SET_PIDS[$name]=$!
  local tries line
  for ((tries = 0; tries < 100; tries++)); do
    line=$(grep -m1 -o 'listening on http://127\.0\.0\.1:[0-9]*' "$log" 2>/dev/null || true)
    if [[ -n $line ]]; then
      SET_PORTS[$name]=${line##*:}
      return 0
    fi
    kill -0 "${SET_PIDS[$name]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "set: service $n did not start:" >&2
  cat "$log" >&2
  return 1
}

# set_stop NAME [SIGNAL]: stops one process of the set by its id and reaps it.
set_stop() {
  local name=$1 signal=${2:-TERM} pid=${SET_PIDS[$1]:-}
  [[ -n $pid ]] || return 0
  kill "-$signal" "$pid" 2>/dev/null || true
  local tries
  for ((tries = 0; tries < 100; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "SET_PIDS[$name]"
}

# set_write_front N SERVICES...: writes front N's configuration, forwarding to
# the listed service numbers. Needs SET_DIR/certs (deploy/make-certs.sh).
set_write_front() {
  local n=$1
  shift
  local dir=$SET_DIR/front.$n upstreams="" s
  mkdir -p "$dir/tmp"
  for s in "$@"; do
    upstreams+="    server 127.0.0.1:${SET_PORTS[service.$s]} max_fails=1 fail_timeout=2s;"$'\n'
  done
  local port=${SET_PORTS[front.$n]:-$(set_free_port)}
  SET_PORTS[front.$n]=$port
  local user=""
  # As root, the workers run as nobody: they must reach the temporary folders.
  if [[ $(id -u) -eq 0 ]]; then
    user="user nobody nogroup;"
    chmod 711 "$SET_DIR" "$dir"
  fi
  local client_ca=""
  if [[ ${SET_CLIENT_CA:-0} -eq 1 ]]; then
    client_ca="    ssl_client_certificate $SET_DIR/certs/ca.pem;"$'\n'"    ssl_verify_client on;"
  fi
  local template
  template=$(<"$(dirname "${BASH_SOURCE[0]}")/nginx.conf.in")
  template=${template//@DIR@/$dir}
  template=${template//@USER@/$user}
  template=${template//@UPSTREAMS@/${upstreams%$'\n'}}
  template=${template//@LISTEN@/127.0.0.1:$port}
  template=${template//@CERT@/$SET_DIR/certs/server.pem}
  template=${template//@KEY@/$SET_DIR/certs/server.key}
  template=${template//@CLIENT_CA@/$client_ca}
  template=${template//@DEADLINE_S@/$SET_DEADLINE_S}
  printf '%s\n' "$template" >"$dir/nginx.conf"
}

# set_start_front N SERVICES...: writes front N's configuration and starts its
# nginx in the foreground of a child process. Returns 2 when nginx refuses the
# configuration, 1 when it does not start with it.
set_start_front() {
  local n=$1
  set_write_front "$@"
  local dir=$SET_DIR/front.$n
  nginx -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf" -t -q 2>"$dir/check.log" || {
    echo "set: front $n's configuration is refused:" >&2
    cat "$dir/check.log" >&2
    return 2
  }
  nginx -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf" >"$dir/stdout.log" 2>&1 &
  SET_PIDS[front.$n]=$!
  if ! set_wait_port "${SET_PORTS[front.$n]}"; then
    echo "set: front $n did not start:" >&2
    cat "$dir/error.log" >&2
    return 1
  fi
}

# set_stop_all: stops every process of the set, fronts first.
set_stop_all() {
  local name
  for name in "${!SET_PIDS[@]}"; do
    [[ $name == front.* ]] && set_stop "$name" QUIT
  done
  for name in "${!SET_PIDS[@]}"; do
    set_stop "$name"
  done
}
