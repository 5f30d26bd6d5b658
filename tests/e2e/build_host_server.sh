#!/bin/sh
# Builds the local update server for the build machine, from a cross build's tests:
# a native build folder of its own, with none of the cross build's pkg-config setup.
#   build_host_server.sh <source folder> <build folder>
set -eu
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$2" --target quorvane-update-server >/dev/null
