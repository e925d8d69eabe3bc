#!/usr/bin/env bash
# exports_test.sh LIBRARY: the shared library is named libtextstream.so.1 to
# the programs linked against it, and exports its interface alone: every
# symbol it defines for them is in namespace textstream, and the calls of
# the public headers are among them.
set -euo pipefail
library=$1
fail() { echo "exports: $*"; exit 1; }

soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libtextstream.so.1 ] || fail "soname is '$soname'"

exported=$(nm -D --defined-only "$library" | awk '{print $3}' | c++filt)
outside=$(grep -v '^textstream::' <<<"$exported" || true)
[ -z "$outside" ] || fail "exported outside namespace textstream: $outside"
for call in 'textstream::Convert(' 'textstream::ConvertBytes(' \
            'textstream::DecodeBytes(' 'textstream::EncodeText(' \
            'textstream::DetectCharset(' 'textstream::CoStream::Create(' \
            'textstream::Stream::LoadFromFile(' 'textstream::PathFromNative'; do
  grep -qF "$call" <<<"$exported" || fail "$call is not exported"
done
echo "libtextstream.so.1 exports $(wc -l <<<"$exported") symbols, all of its interface"
