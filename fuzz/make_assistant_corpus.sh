#!/usr/bin/env bash
# Makes the seed corpora of the assistant's fuzzers: chat-completions
# answers (fuzz_chat_reply; the catalogue in the target knows edit.undo,
# edit.redo, transport.play and session.save) and service addresses
# (fuzz_url: IPv4 number forms, IPv6, IDNA, ports, dot segments, escapes).
#   fuzz/make_assistant_corpus.sh CHAT_DIR URL_DIR
set -euo pipefail
chat=${1:?usage: make_assistant_corpus.sh CHAT_DIR URL_DIR}
url=${2:?usage: make_assistant_corpus.sh CHAT_DIR URL_DIR}
mkdir -p "$chat" "$url"
reply() { printf '{"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":%s},"finish_reason":"stop"}],"usage":{"total_tokens":9}}' "$1"; }
reply '"{\"command_ids\":[\"edit.undo\",\"session.save\"]}"' > "$chat/two"
reply '"{\"command_ids\":[]}"' > "$chat/none"
reply '"{\"command_ids\":[\"edit.undo\",\"edit.undo\"]}"' > "$chat/repeated"
reply '"{\"command_ids\":[\"file.delete_everything\"]}"' > "$chat/unknown"
reply '"{\"command_ids\":[\"edit.undo\"],\"command_ids\":[\"edit.redo\"]}"' > "$chat/repeated-key"
reply '"{\"command_ids\":[\"edit.undo\"],\"why\":\"text\"}"' > "$chat/extra-member"
reply '"Here you go: edit.undo"' > "$chat/prose"
reply '{"command_ids":["edit.undo"]}' > "$chat/object-content"
printf '{"choices":[]}' > "$chat/no-choice"
printf '{"choices":{"0":{"message":{"content":"{}"}}}}' > "$chat/object-choices"
n=0
for u in 'https://api.example.com/v1' 'http://127.0.0.1:8080/v1/' 'http://0x7f.1/v1' 'http://2130706433/' \
         'http://[::1]:11434/v1' 'https://[2001:db8::1:0:0:1]/x' 'http://[::ffff:192.168.0.1]/' \
         'https://xn--bcher-kva.example/v1' 'https://BÜCHER.example/a/./b/../c' 'https://ex%41mple.com/%7e?q=a b#f' \
         'https://user:pass@host.example:443/v1' 'http://localhost:65535' 'http://10.0.0.1/v1' \
         'https://host.example:99999/' 'ftp://files.example/x' 'data:text/plain,hi' 'https:\\host\path' \
         'HTTPS://Host.Example/%2e%2E/v1' 'http://1.2.3.4.5/' 'http://0300.0250.0.1/' 'relative/path'; do
  n=$((n + 1))
  printf '%s' "$u" > "$url/url-$n"
done
echo "corpus: $(ls "$chat" | wc -l) replies in $chat, $(ls "$url" | wc -l) addresses in $url"
