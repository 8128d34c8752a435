#!/bin/sh
# Strips as Debian's packaging does: debugging symbols and the compiler's
# notes go. Given to the package build as CMAKE_STRIP.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
