#!/bin/sh
# The HTTPS side of the curl smoke test, run by the test itself (under Wine too,
# which starts Unix programs).
#
#   tls-server.sh start DIR    makes in DIR a throwaway test CA (ca.pem), a CA
#                              that signed nothing the server shows
#                              (other-ca.pem), a server certificate from the
#                              test CA for localhost and 127.0.0.1, body.txt
#                              and reply.http, a reply with body.txt as its
#                              body; serves DIR with `openssl s_server -HTTP`
#                              (replies with a length) and `-WWW` (bodies that
#                              end with the connection) on free loopback
#                              ports, then writes the two ports to DIR/ports
#                              (or the reason to DIR/failed)
#   tls-server.sh stop DIR     ends those servers and removes DIR
#
# Each server stops by itself after 32 connections or 300 s. Keys are made here
# and never leave DIR.
set -u
mode=$1
dir=$2
cd "$dir" || exit 1

if [ "$mode" = stop ]; then
  for pid in length.pid close.pid; do
    [ -f $pid ] && kill "$(cat $pid)" 2>/dev/null
  done
  cd / && rm -rf "$dir"
  exit 0
fi

exec >setup.log 2>&1 </dev/null
fail() {
  echo "$1" >failed
  exit 1
}

days=2
openssl req -x509 -newkey rsa:2048 -nodes -days $days -keyout ca.key -out ca.pem \
  -subj "/CN=Curl smoke test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign ||
  fail "openssl: cannot make the test CA"
openssl req -x509 -newkey rsa:2048 -nodes -days $days -keyout other-ca.key -out other-ca.pem \
  -subj "/CN=Curl smoke test other CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign ||
  fail "openssl: cannot make the other CA"
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost ||
  fail "openssl: cannot make the server key"
cat >server.ext <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
EXT
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days $days \
  -extfile server.ext -out server.pem ||
  fail "openssl: cannot sign the server certificate"
# Two servers: -HTTP sends reply.http as the whole reply (a body with its
# length); -WWW sends body.txt as a body that the end of the connection ends.
openssl rand -hex 16 >body.txt || fail "openssl: no random body"
printf 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %s\r\n\r\n' "$(wc -c <body.txt)" >reply.http
cat body.txt >>reply.http

# serve NAME MODE: an s_server in MODE, its output in NAME.log, its pid in NAME.pid.
serve() {
  timeout 300 openssl s_server -accept 127.0.0.1:0 -cert server.pem -key server.key "$2" -naccept 32 \
    >"$1.log" 2>&1 </dev/null &
  echo $! >"$1.pid"
}
# port NAME: the port that server listens on, once it does.
port() {
  sed -n 's/^ACCEPT 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$1.log"
}
serve length -HTTP
serve close -WWW
tries=0
while [ $tries -lt 300 ]; do
  length=$(port length)
  close=$(port close)
  if [ -n "$length" ] && [ -n "$close" ]; then
    echo "$length $close" >ports.tmp && mv ports.tmp ports
    exit 0
  fi
  for name in length close; do
    kill -0 "$(cat $name.pid)" 2>/dev/null || fail "openssl s_server ended: $(cat $name.log)"
  done
  sleep 0.1
  tries=$((tries + 1))
done
fail "openssl s_server did not listen within 30 s"
