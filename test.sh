#!/bin/sh
# Installs what is missing, builds everything and runs every test.
set -e
cd "$(dirname "$0")"
. ./scripts_common.sh

orvanel_install
orvanel_build build
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir build --output-on-failure -j2

# The test suite under ASan + UBSan and the thread tests under TSan, then each
# fuzz target for about 30 s (ORVANEL_SKIP_SANITIZE=1 / ORVANEL_SKIP_FUZZ=1
# skip them for quick local runs; CI always runs them).
[ -n "$ORVANEL_SKIP_SANITIZE" ] || scripts/sanitize_test.sh
[ -n "$ORVANEL_SKIP_FUZZ" ] || scripts/fuzz_test.sh

# The Windows program, cross-built and tested under Wine (ORVANEL_SKIP_WINDOWS=1
# skips it for quick local runs; CI always runs it).
if [ -x scripts/windows_test.sh ] && [ -z "$ORVANEL_SKIP_WINDOWS" ]; then
    scripts/windows_test.sh
fi
