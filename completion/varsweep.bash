# bash completion for varsweep                             -*- shell-script -*-
#
# Completes the options; a directory for DIRECTORY; and for -a/--account the
# account folders of the installation the command line names (its
# DIRECTORY, else the current directory), which is what --account matches.
# Loaded by bash-completion from share/bash-completion/completions.

# The word w as the shell would read it, for the quoting a path or a name is
# typed with ('...', "...", backslashes, a leading ~ or ~/), a quote still
# open at its end included: never through eval, so that completing a pasted
# command line runs nothing in it. Sets REPLY to the word's value and
# _varsweep_open to the quote left open at its end (' or ", else empty).
_varsweep_unquote()
{
    local w=$1 out='' quote='' i c
    for ((i = 0; i < ${#w}; i++)); do
        c=${w:i:1}
        if [[ $quote == "'" ]]; then
            [[ $c == "'" ]] && quote= || out+=$c
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=
            elif [[ $c == \\ && ${w:i+1:1} == [\$\`\"\\] ]]; then
                ((i++))
                out+=${w:i:1}
            else
                out+=$c
            fi
        elif [[ $c == \\ ]]; then
            ((i++))
            out+=${w:i:1}
        elif [[ $c == [\'\"] ]]; then
            quote=$c
        elif [[ $c == '~' ]] && ((i == 0)) && [[ ${#w} == 1 || ${w:1:1} == / ]]; then
            out+=$HOME
        else
            out+=$c
        fi
    done
    REPLY=$out
    _varsweep_open=$quote
}

# The text s written so that the shell reads it back as s where the quote q
# (' or ", else none) is open: readline closes an open quote itself after
# the one completion. Sets REPLY.
_varsweep_quote()
{
    local q=$1 s=$2
    case $q in
    "'") REPLY=${s//"'"/"'\\''"} ;;
    '"')
        s=${s//\\/\\\\}
        s=${s//\$/\\\$}
        s=${s//\`/\\\`}
        REPLY=${s//\"/\\\"}
        ;;
    *) printf -v REPLY '%q' "$s" ;;
    esac
}

# Sets COMPREPLY to those of the candidates (the words after the first)
# whose text begins with the value of the typed word w (the first, as
# typed, --account= included when it is written so), each as the text that
# replaces the part of w readline completes: the part after a quote still
# open, else after an "=" that COMP_WORDBREAKS splits at, else all of w;
# quoted for the quote open there, and followed by a blank where text
# follows the cursor (_varsweep_split_at_cursor).
_varsweep_offer()
{
    local w=$1 typed rest head i name
    shift
    _varsweep_unquote "$w"
    typed=$REPLY
    # Where readline's part of w begins: after the last quote that opens,
    # or after --account=.
    head=
    if [[ -n $_varsweep_open ]]; then
        for ((i = ${#w} - 1; i >= 0; i--)); do
            if [[ ${w:i:1} == "$_varsweep_open" ]]; then
                _varsweep_unquote "${w:0:i+1}"
                [[ $_varsweep_open == "${w:i:1}" ]] && { head=${w:0:i+1}; break; }
            fi
        done
        _varsweep_unquote "$w"
    elif [[ $w == --*=* && $COMP_WORDBREAKS == *=* ]]; then
        head=${w%%=*}=
    fi
    local open=$_varsweep_open
    _varsweep_unquote "$head"
    head=$REPLY
    COMPREPLY=()
    for name; do
        [[ $name == "$typed"* ]] || continue
        rest=${name:${#head}}
        _varsweep_quote "$open" "$rest"
        COMPREPLY+=("$REPLY${_varsweep_after:+ }")
    done
}

# Where the cursor is inside the word being completed (moved back to put
# -a before DIRECTORY: varsweep -a |App), readline puts a completion in
# place of the text before the cursor and leaves the rest: that rest is
# then a word of its own, DIRECTORY here, and each completion is followed
# by a blank that keeps the two apart. Splits words[cword] so: the typed
# part stays the word being completed and the rest, in _varsweep_after
# (empty when the cursor is at the word's end), becomes the next word.
# Inside a quote still open at the cursor the rest is part of the quoted
# text, and the word is left whole. Reads cur, prev and split as
# _init_completion -s set them.
_varsweep_split_at_cursor()
{
    local typed=$cur word=${words[cword]}
    $split && typed=$prev=$cur
    _varsweep_after=
    [[ $word == "$typed"?* ]] || return 0
    _varsweep_unquote "$typed"
    [[ -z $_varsweep_open ]] || return 0
    _varsweep_after=${word:${#typed}}
    words=("${words[@]:0:cword}" "$typed" "$_varsweep_after" "${words[@]:cword+1}")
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
    local cur prev words cword split _varsweep_after
    _init_completion -s || return
    _varsweep_split_at_cursor

    # Options come before DIRECTORY, and there is one DIRECTORY at most:
    # after it varsweep takes nothing more.
    _varsweep_directory
    [[ -n $REPLY ]] && ((_varsweep_at < cword)) && return

    case $prev in
    -a | --account)
        _varsweep_accounts "${REPLY:-.}"
        local name names=()
        # varsweep takes the word after a separate -a as its pattern only
        # when it does not begin with "-": such an account is offered as
        # --account=-NAME alone.
        for name in "${_varsweep_found[@]}"; do
            if $split; then
                names+=("--account=$name")
            elif [[ $name != -* ]]; then
                names+=("$name")
            fi
        done
        if $split; then
            _varsweep_offer "--account=$cur" "${names[@]}"
        else
            _varsweep_offer "$cur" "${names[@]}"
        fi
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
    _varsweep_unquote "$cur"
    if [[ $REPLY == -* ]]; then
        _varsweep_offer "$cur" -n --dry-run -i --interactive -q --quiet -t --trash -b --backups -g --by-addon \
            --json -k --keep -a --account -h --help -V --version --
        return
    fi
    _filedir -d
} &&
    complete -F _varsweep varsweep

# ex: filetype=sh
