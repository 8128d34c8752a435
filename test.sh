#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# under build/test, and runs every test; then the counting core's tests, whose engine
# runs threads, once more under ThreadSanitizer (build/tsan).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/packages.sh"
qrmt_ensure_packages "${qrmt_build_packages[@]}" "${qrmt_test_packages[@]}"
cmake -S "$here" -B "$here/build/test" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRMT_SANITIZE=ON
cmake --build "$here/build/test"
cd "$here/build/test"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$(nproc)"

cmake -S "$here" -B "$here/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRMT_SANITIZE=thread
cmake --build "$here/build/tsan" --target test_core
TSAN_OPTIONS="halt_on_error=1" "$here/build/tsan/tests/test_core" --gtest_brief=1
