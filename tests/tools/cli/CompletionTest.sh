#!/usr/bin/env bash
# The bash completion of both tools, as a user's TAB would call it: options from each tool's
# --help, option values, and the names of the config on the command line.
#   CompletionTest.sh <completion script> <bin folder> <config folder>
set -uo pipefail  # no -e: a completion function may end on a failed test
script=$1
bin=$2
conf=$3
export PATH="$bin:$PATH"
# shellcheck disable=SC1090
source "$script"
failures=0

# complete <expected replies, space-separated> <words of the line, the last one being completed>
complete_line() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    case ${COMP_WORDS[0]} in
        sluice-cat) _sluice_cat ;;
        sluice-probe) _sluice_probe ;;
    esac
    local got="${COMPREPLY[*]:-}"
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$*' completes to '$got', not '$expected'"
        failures=$((failures + 1))
    fi
}

complete_line "--config" sluice-probe --con
complete_line "--try" sluice-probe --tr
complete_line "--time-limit" sluice-probe --ti
complete_line "--isolate" sluice-probe --is
complete_line "--no-isolate" sluice-probe --no
complete_line "--names" sluice-probe --na
complete_line "--trans" sluice-cat --tr
complete_line "tcp" sluice-cat --trans t
complete_line "mjpeg mkv mp4" sluice-cat --format m
complete_line "ts" sluice-cat -f t
complete_line "testsrc" sluice-probe --config "$conf" te
complete_line "testsrc" sluice-probe "--config=$conf" te
complete_line "testsrc" sluice-probe -c "$conf" te
complete_line "testsrc" sluice-probe "-c$conf" -j te
complete_line "testsrc: other:" sluice-cat --config "$conf" --null ""
complete_line "other:" sluice-cat --config "$conf" o
complete_line "$conf/Sluice_Plugin.ini" sluice-probe --config "$conf/Sl"
# Bash splits --opt=VALUE at the "=" into three words, and right after the "=" the word under
# the cursor is "=" itself: the value completes as after a space.
complete_line "raw h264 h265 aac mjpeg ts mkv mp4" sluice-cat --format =
complete_line "mjpeg mkv mp4" sluice-cat --format = m
complete_line "auto udp tcp http" sluice-cat --trans =
complete_line "tcp" sluice-cat --trans = t
complete_line "$conf/Sluice_Plugin.ini" sluice-probe --config = "$conf/Sl"
complete_line "$conf/Sluice_Plugin.ini" sluice-cat --output = "$conf/Sl"
complete_line "testsrc" sluice-probe --config = "$conf" te
complete_line "other:" sluice-cat --config = "$conf" --null o
complete_line "" sluice-cat --null =
complete_line "--verbose" sluice-cat --verb
complete_line "--quiet" sluice-probe --qu

[ "$failures" -eq 0 ] || exit 1
echo "completion: all lines complete as expected"
