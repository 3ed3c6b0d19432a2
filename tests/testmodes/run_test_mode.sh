#!/usr/bin/env bash
# Runs one test mode of the real program on a generated folder under its own Xvfb server and
# turns its verdict file into the exit status:
#   run_test_mode.sh PROGRAM GENERATOR WORK MODE
# MODE is diagnostic, session-store, session-restore, session-other or benchmark. The session
# probes share WORK/session-probe, which session-store starts fresh; each run's verdict is read
# before the next run starts. The benchmark prints its report and passes whatever its verdict
# (speed is measured, never asserted here).
set -uo pipefail

program=$1
generator=$2
work=$3
mode=$4

xvfb() {
    xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
}

folder_of() {
    local kind=$1
    shift
    local folder="$work/folders/$kind"
    if [[ ! -d $folder ]]; then
        mkdir -p "$work/folders"
        "$generator" "$kind" "$folder.partial" "$@" >&2 && mv "$folder.partial" "$folder" ||
            { echo "cannot generate the $kind folder" >&2; exit 1; }
    fi
    echo "$folder"
}

verdict() {
    local probe=$1 pass_file=$2
    if [[ -f $probe/$pass_file ]]; then
        cat "$probe/$pass_file"
        echo
        return 0
    fi
    echo "no $pass_file in $probe"
    [[ -f $probe/FAIL.txt ]] && { cat "$probe/FAIL.txt"; echo; }
    return 1
}

case $mode in
    diagnostic)
        # The self-test sorts and turns photos: every run starts on a fresh folder.
        rm -rf "$work/folders/diagnostic"
        folder=$(folder_of diagnostic) || exit 1
        probe="$work/diagnostic-probe"
        rm -rf "$probe"
        mkdir -p "$probe"
        xvfb "$program" --diagnostic "$folder" "$probe"
        verdict "$probe" PASS.txt
        ;;
    session-store | session-other | session-restore)
        probe="$work/session-probe"
        if [[ $mode == session-store ]]; then
            rm -rf "$probe"
            mkdir -p "$probe"
        fi
        kind=session
        [[ $mode == session-other ]] && kind=other
        folder=$(folder_of "$kind") || exit 1
        xvfb "$program" "--$mode" "$folder" "$probe"
        verdict "$probe" "$mode.PASS.txt"
        ;;
    benchmark)
        folder=$(folder_of benchmark 200 1600 1067) || exit 1
        probe="$work/benchmark-probe"
        rm -rf "$probe"
        mkdir -p "$probe"
        xvfb "$program" --benchmark "$folder" "$probe"
        if [[ -f $probe/performance.txt ]]; then
            cat "$probe/performance.txt"
        fi
        [[ -f $probe/PASS.txt ]] && echo "verdict: PASS" || echo "verdict: FAIL (not gating)"
        [[ -f $probe/FAIL.txt && ! -f $probe/performance.txt ]] && cat "$probe/FAIL.txt" && echo
        exit 0
        ;;
    *)
        echo "unknown mode $mode" >&2
        exit 2
        ;;
esac
