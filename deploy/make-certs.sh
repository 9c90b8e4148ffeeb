#!/usr/bin/env bash
# Makes a throwaway certificate authority and the certificates a test or demo
# set needs, with the openssl command:
#
#   deploy/make-certs.sh DIR
#
#   DIR/ca.pem, ca.key           the test CA (hosts trust ca.pem)
#   DIR/server.pem, server.key   the front end's certificate, for 127.0.0.1, ::1
#                                and localhost, signed by the CA
#   DIR/client.pem, client.key   a client certificate signed by the CA, for
#                                fronts that require one
#
# Keys are created unencrypted with mode 600 and never leave DIR; the
# certificates are valid for two days. Nothing here is meant for production:
# there the CA is the organisation's and the keys are made on the machines
# that hold them (docs/deployment.md, "Certificates").
set -euo pipefail

dir=${1:?usage: $0 DIR}
mkdir -p "$dir"
cd "$dir"
umask 077
days=2

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
  -subj "/CN=service agent test CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

# issue NAME SUBJECT EXTENSIONS: NAME.key and NAME.pem signed by the CA.
issue() {
  local name=$1 subject=$2 extensions=$3
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "$subject" -keyout "$name.key" -out "$name.csr" 2>/dev/null
  printf '%b' "$extensions" >"$name.ext"
  openssl x509 -req -sha256 -days "$days" -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
    -extfile "$name.ext" -out "$name.pem" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}

issue server "/CN=localhost" \
  "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n"
issue client "/CN=service agent test host" \
  "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=clientAuth\n"
rm -f ca.srl
chmod 644 ca.pem server.pem client.pem
