#!/bin/sh
# Nautilus passes the selected items as arguments, local ones relative to the folder it shows,
# which is the working directory. Kestrane opens exactly one folder; anything else is left alone.
[ "$#" -eq 1 ] && [ -d "$1" ] || exit 0
case "$1" in
    /*) exec kestrane "$1" ;;
    *) exec kestrane "$PWD/$1" ;;
esac
