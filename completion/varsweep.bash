# bash completion for varsweep                             -*- shell-script -*-
#
# Completes the options; a directory for DIRECTORY; and for -a/--account the
# account folders of the installation the command line names (its
# DIRECTORY, else the current directory), which is what --account matches.
# Loaded by bash-completion from share/bash-completion/completions.

# The word w as the shell would read it, for the simple quoting a path is
# typed with ('...', "...", backslashes, a leading ~/): never through eval,
# so that completing a pasted command line runs nothing in it. Sets REPLY.
_varsweep_unquote()
{
    local w=$1 out='' i c
    case $w in
    \'*\') out=${w:1:${#w}-2} ;;
    \"*\") out=${w:1:${#w}-2} ;;
    *)
        for ((i = 0; i < ${#w}; i++)); do
            c=${w:i:1}
            if [[ $c == \\ ]]; then
                ((i++))
                c=${w:i:1}
            fi
            out+=$c
        done
        ;;
    esac
    case $out in
    "~") out=$HOME ;;
    "~/"*) out=$HOME/${out#"~/"} ;;
    esac
    REPLY=$out
}

# The DIRECTORY the command line names, if any (REPLY empty if none), and
# its word's index (_varsweep_at): the first word that is not an option, nor
# the pattern after -k or -a, nor the word being completed; "--" ends the
# options. Reads words and cword as _init_completion set them
# (--keep=PATTERN one word).
_varsweep_directory()
{
    local i w options=1
    REPLY=
    _varsweep_at=0
    for ((i = 1; i < ${#words[@]}; i++)); do
        w=${words[i]}
        ((i == cword)) && continue
        if ((options)); then
            case $w in
            --) options=0; continue ;;
            -k | --keep | -a | --account) ((i++)); continue ;;
            -*) continue ;;
            esac
        fi
        _varsweep_unquote "$w"
        _varsweep_at=$i
        return 0
    done
    return 0
}

# The one entry of directory $1 whose name is $2 (a glob of ASCII letters in
# either case, such as [Ww][Tt][Ff]) and that is a directory; none when there
# is none or more than one, where varsweep would stop. Sets REPLY.
_varsweep_find_nocase()
{
    local found=() e
    for e in "$1"/$2; do
        [[ -d $e ]] && found+=("$e")
    done
    REPLY=
    ((${#found[@]} == 1)) && REPLY=${found[0]}
}

# The names of the account folders of installation $1, in the array
# _varsweep_found: the entries of its wtf/account (any letter case) that
# are directories of their own, not links, and whose name does not begin
# with "." -- the folders varsweep walks.
_varsweep_accounts()
{
    local reset e name
    _varsweep_found=()
    reset=$(shopt -p nullglob dotglob failglob nocaseglob extglob)
    shopt -s nullglob
    shopt -u dotglob failglob nocaseglob
    _varsweep_find_nocase "$1" '[Ww][Tt][Ff]'
    if [[ -n $REPLY ]]; then
        _varsweep_find_nocase "$REPLY" '[Aa][Cc][Cc][Oo][Uu][Nn][Tt]'
        if [[ -n $REPLY ]]; then
            for e in "$REPLY"/*; do
                name=${e##*/}
                [[ $name != .* && -d $e && ! -L $e ]] && _varsweep_found+=("$name")
            done
        fi
    fi
    eval "$reset"
}

_varsweep()
{
    local cur prev words cword split
    _init_completion -s || return

    # Options come before DIRECTORY, and there is one DIRECTORY at most:
    # after it varsweep takes nothing more.
    _varsweep_directory
    [[ -n $REPLY ]] && ((_varsweep_at < cword)) && return

    case $prev in
    -a | --account)
        _varsweep_accounts "${REPLY:-.}"
        local name
        COMPREPLY=()
        for name in "${_varsweep_found[@]}"; do
            [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
        done
        # Quoted as file names are: an account may hold spaces.
        compopt -o filenames 2>/dev/null
        return
        ;;
    -k | --keep)
        # A pattern of the user's own.
        return
        ;;
    -h | --help | -V | --version)
        return
        ;;
    esac
    $split && return

    local i
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && { _filedir -d; return; }
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-n --dry-run -i --interactive -q --quiet -t --trash -b --backups -g --by-addon
            -k --keep -a --account
            -h --help -V --version --' -- "$cur"))
        return
    fi
    _filedir -d
} &&
    complete -F _varsweep varsweep

# ex: filetype=sh
