#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build for SECONDS: fuzz/run.sh build/fuzz 600
# New inputs go to BUILD/corpus/<target>; the seeds in the source tree are only read.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${2:-60}
src=$(cd "$(dirname "$0")" && pwd)
run() {
  local target=$1
  shift
  mkdir -p "$build/corpus/$target"
  echo "== $target"
  "$build/bin/$target" -max_total_time="$seconds" "$@"
}
run fuzz_script_reader -dict="$src/script_reader/script.dict" "$build/corpus/fuzz_script_reader" \
  "$src/../tests/fixtures/story"
run fuzz_save_loader -max_len=16384 -rss_limit_mb=2048 "$build/corpus/fuzz_save_loader" "$src/save_loader/seeds"
run fuzz_rich_text -dict="$src/rich_text/rich_text.dict" "$build/corpus/fuzz_rich_text" \
  "$src/rich_text/seeds"
run fuzz_preview_message -max_len=65536 -dict="$src/preview_message/preview.dict" \
  "$build/corpus/fuzz_preview_message" "$src/preview_message/seeds"
run fuzz_picture_decoder -max_len=65536 -rss_limit_mb=2048 "$build/corpus/fuzz_picture_decoder" \
  "$src/picture_decoder/seeds"
