# bash completion for labelconv                              -*- shell-script -*-
#
# Completes the commands (convert, show), the options of the program and of each
# command, and file and directory names where a command takes them. Installed as
# share/bash-completion/completions/labelconv, where bash-completion loads it the first
# time `labelconv` is completed. Sourced into a shell without bash-completion, it still
# completes, with bash's own word splitting and file names.

# File and directory names: bash-completion's, or bash's own without it.
_labelconv_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_labelconv()
{
    local cur prev words cword split=false
    if declare -F _init_completion >/dev/null; then
        _init_completion -s || return
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    # The command is the first word after the program's own options.
    local i command='' command_at=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *)
                command=${words[i]}
                command_at=$i
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        local word
        for word in "${words[@]:1:cword-1}"; do
            # --help and --version end the run: nothing follows them.
            [[ $word == @(-h|--help|--version) ]] && return
        done
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version -h' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'convert show' -- "$cur"))
        fi
        return
    fi

    # The words of the command so far: options end at "--", the rest are operands.
    local options operands=0 dashdash=''
    for ((i = command_at + 1; i < cword; i++)); do
        if [[ -n $dashdash || ${words[i]} != -* || ${words[i]} == - ]]; then
            # The argument of -j or --jobs is no operand.
            [[ -z $dashdash && ${words[i - 1]} == @(-j|--jobs) ]] || ((operands++))
        elif [[ ${words[i]} == -- ]]; then
            dashdash=1
        elif [[ ${words[i]} == @(-h|--help) ]]; then
            return
        fi
    done

    case $command in
        convert)
            options='--dry-run --recursive --quiet --no-backup --keep-date --jobs
                --no-progress --help -n -r -q -j -h'
            case $prev in
                -j | --jobs)
                    # How many files are converted at once: up to the number of cores.
                    local cores
                    cores=$(nproc 2>/dev/null) || cores=4
                    COMPREPLY=($(compgen -W "$(seq 1 "$cores")" -- "$cur"))
                    return
                    ;;
            esac
            $split && return
            if [[ -z $dashdash && $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$options" -- "$cur"))
                return
            fi
            # SOURCE, a directory or one file, then TARGET, likewise; nothing after.
            ((operands < 2)) && _labelconv_files
            ;;
        show)
            options='--csv --help -h'
            $split && return
            if [[ -z $dashdash && $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$options" -- "$cur"))
                return
            fi
            _labelconv_files
            ;;
    esac
} &&
    complete -F _labelconv labelconv

# ex: filetype=sh
