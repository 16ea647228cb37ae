#!/usr/bin/env bash
# Makes the seed corpora of the update feed fuzzers: envelopes as the feed
# sends them (fuzz_update_feed) and manifests as the signature covers them
# (fuzz_update_manifest, which signs each input itself).
#   fuzz/make_update_corpus.sh FEED_DIR MANIFEST_DIR
set -euo pipefail
feed=${1:?usage: make_update_corpus.sh FEED_DIR MANIFEST_DIR}
manifest=${2:?usage: make_update_corpus.sh FEED_DIR MANIFEST_DIR}
mkdir -p "$feed" "$manifest"
sha=$(printf '%064d' 0 | tr 0 a)
good='{"schema":1,"app":"audio","target":"x86_64-pc-windows-msvc","version":"1.2.3","issued_at":1699999000,"expires_at":1800000000,"changelog":"Fixes.","url":"https://updates.example/audio-1.2.3.msi","sha256":"'$sha'","size":123456,"installer":"windows-msi"}'
printf '%s' "$good" > "$manifest/good"
printf '%s' "${good/1.2.3\"/1.0.0\"}" > "$manifest/same-version"
printf '%s' "${good/\"1.2.3\"/\"2.0.0-rc.1+b5\"}" > "$manifest/prerelease"
printf '%s' "${good/https:/http:}" > "$manifest/plain-http"
printf '%s' "${good/updates.example/user:pw@updates.example}" > "$manifest/credentials"
printf '%s' "${good/,\"installer\":\"windows-msi\"/}" > "$manifest/missing-member"
printf '%s' "${good/\}/,\"extra\":1\}}" > "$manifest/extra-member"
printf '%s' "${good/\"size\":123456/\"size\":123456.5}" > "$manifest/fraction"
printf '%s' "${good/\"schema\":1/\"schema\":1,\"schema\":2}" > "$manifest/repeated-key"
printf '%s' '[]' > "$manifest/array"
b64() { printf '%s' "$1" | base64 -w0; }
sig=$(head -c 64 /dev/zero | tr '\0' 'A' | base64 -w0)
printf '{"payload":"%s","signature":"%s"}' "$(b64 "$good")" "$sig" > "$feed/envelope"
printf '{"payload":"%s","signature":"AAAA"}' "$(b64 "$good")" > "$feed/short-signature"
printf '{"payload":"%s=","signature":"%s"}' "$(b64 "$good")" "$sig" > "$feed/bad-padding"
printf '{"payload":"%s","signature":"%s","more":true}' "$(b64 "$good")" "$sig" > "$feed/extra-member"
printf '{"payload":"","signature":""}' > "$feed/empty"
printf '{"signature":"%s"}' "$sig" > "$feed/no-payload"
echo "corpus: $(ls "$feed" | wc -l) feeds in $feed, $(ls "$manifest" | wc -l) manifests in $manifest"
