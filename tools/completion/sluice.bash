# Bash completion for sluice-cat and sluice-probe: their options, as each tool's --help lists
# them, and the names of the config's plugins (sluice-probe NAME, sluice-cat NAME:...), as
# sluice-probe --names gives them for the config on the command line or the shipped one.
# Installed as share/bash-completion/completions/sluice-cat and .../sluice-probe.

# The options of tool $1, one a line: each word that starts an option line of its --help, with
# a trailing "=" where the option takes a value ("-o, --output FILE" gives -o= and --output=).
_sluice_options() {
    "$1" --help 2>/dev/null | awk '
        /^ +-/ {
            sub(/^ +/, ""); split($0, parts, "  "); n = split(parts[1], words, /[ ,]+/)
            takes = parts[1] ~ /[= ][A-Z]/
            for (i = 1; i <= n; i++) {
                if (words[i] !~ /^-/) continue
                sub(/=.*/, "", words[i]); sub(/\[$/, "", words[i])
                print words[i] (takes ? "=" : "")
            }
        }'
}

# The config given on the command line so far (-c X, -cX, --config X, --config=X), if any.
_sluice_config_of_line() {
    local i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --config=*) echo "${word#--config=}"; return ;;
            --config)
                # Bash splits --config=X at the "=": "--config" "=" "X".
                if [[ ${COMP_WORDS[i + 1]} == "=" ]]; then
                    echo "${COMP_WORDS[i + 2]}"
                else
                    echo "${COMP_WORDS[i + 1]}"
                fi
                return
                ;;
            -c) echo "${COMP_WORDS[i + 1]}"; return ;;
            -c?*) echo "${word#-c}"; return ;;
        esac
    done
}

# The names the config lists, one a line.
_sluice_names() {
    local config
    config=$(_sluice_config_of_line)
    sluice-probe --names ${config:+--config "$config"} 2>/dev/null
}

# $1: the tool; $2: what a word that is no option completes to (names, or names with a colon).
_sluice_complete() {
    local cur prev options option joined=
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # COMP_WORDBREAKS splits --opt=VALUE at the "=": the words are "--opt" "=" "VALUE", and right
    # after the "=" is typed the word under the cursor is "=" itself. Either way VALUE is
    # completed as after "--opt VALUE".
    if [[ $cur == "=" && $prev == --* ]]; then
        cur=
        joined=1
    elif [[ $prev == "=" && $COMP_CWORD -ge 2 && ${COMP_WORDS[COMP_CWORD - 2]} == --* ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
        joined=1
    fi
    options=$(_sluice_options "$1")
    COMPREPLY=()
    # The value of the option before, when it takes one.
    if [[ $prev == -* && $cur != -* ]] && grep -qx -- "$prev=" <<<"$options"; then
        case $prev in
            --config | -c) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
            --output | -o) mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
            --trans) mapfile -t COMPREPLY < <(compgen -W "auto udp tcp http" -- "$cur") ;;
            --format | -f)
                mapfile -t COMPREPLY < <(compgen -W "raw h264 h265 aac mjpeg ts mkv mp4" -- "$cur")
                ;;
        esac
        return
    fi
    # An option that takes no value has nothing to complete after its "=".
    [[ -z $joined ]] || return
    if [[ $cur == -* ]]; then
        # A long option that takes a value is offered with its "=", and no space after it.
        mapfile -t COMPREPLY < <(compgen -W "$(sed 's/=$//' <<<"$options")" -- "$cur")
        return
    fi
    local names
    names=$(_sluice_names)
    if [[ $2 == url ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(sed 's/$/:/' <<<"$names")" -- "$cur")
        compopt -o nospace 2>/dev/null || true  # only inside a completion
    else
        mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
    fi
}

_sluice_cat() { _sluice_complete sluice-cat url; }
_sluice_probe() { _sluice_complete sluice-probe name; }
complete -F _sluice_cat sluice-cat
complete -F _sluice_probe sluice-probe
