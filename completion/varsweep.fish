# fish completion for varsweep
#
# Completes the options; a directory for DIRECTORY; and for -a/--account the
# account folders of the installation in the current directory, which is
# what --account matches there. fish hands a completion the command line up
# to the cursor only, and options come before DIRECTORY: a DIRECTORY typed
# after the cursor is not seen. Found by fish in a directory of
# $fish_complete_path. fish itself reads the typed word through its quoting
# and quotes what it inserts.

# True when the words before the cursor (argv, the command's name first,
# read through their quoting) hold a DIRECTORY: a word that is not an
# option, nor the pattern after -k or -a; "--" ends the options.
function __varsweep_has_directory
    set -l options 1
    set -l skip 0
    for i in (seq 2 (count $argv))
        if test $skip -eq 1
            set skip 0
            continue
        end
        if test $options -eq 1
            switch $argv[$i]
                case --
                    set options 0
                    continue
                case -k --keep -a --account
                    set skip 1
                    continue
                case '-*'
                    continue
            end
        end
        return 0
    end
    return 1
end

# True while an option may come: no DIRECTORY yet, no "--", and the word
# before the cursor no option waiting for its pattern (varsweep refuses
# -a -n as a forgotten pattern).
function __varsweep_takes_option
    set -l words (commandline -opc)
    contains -- -- $words; and return 1
    __varsweep_has_directory $words; and return 1
    not contains -- "$words[-1]" -k --keep -a --account
end

# True while DIRECTORY may come: there is none yet, and the word before the
# cursor is no option waiting for its pattern.
function __varsweep_takes_directory
    set -l words (commandline -opc)
    __varsweep_has_directory $words; and return 1
    contains -- -- $words; and return 0
    not contains -- "$words[-1]" -k --keep -a --account
end

# True after a separate -a or --account, where its pattern is typed.
function __varsweep_takes_account
    set -l words (commandline -opc)
    contains -- "$words[-1]" -a --account; or return 1
    not contains -- -- $words; and not __varsweep_has_directory $words[1..-2]
end

# The account folders of the installation in the current directory: the
# entries of its wtf/account (any letter case, each found once, a link to a
# directory counting as the host follows it) that are directories of their
# own, not links, and whose name does not begin with "." -- the folders
# varsweep walks. An account whose name begins with "-" is offered only
# after --account=: varsweep refuses it as the word after a separate -a.
function __varsweep_accounts
    set -l token (commandline -ct)
    # A pattern glued to -a (-aAlice) is refused.
    if string match -q -- '-*' $token; and not string match -q -- '--account=*' $token
        return
    end
    set -l dir .
    for name in wtf account
        set -l found
        for e in $dir/*
            set -l base (string replace -r -- '.*/' '' $e)
            if string match -q -i -- $name $base; and test -d $e
                set -a found $e
            end
        end
        test (count $found) -eq 1; or return
        set dir $found[1]
    end
    set -l dash 0
    string match -q -- '--account=*' $token; and set dash 1
    for e in $dir/*
        set -l base (string replace -r -- '.*/' '' $e)
        test -d $e; and not test -L $e; or continue
        if test $dash -eq 0; and string match -q -- '-*' $base
            continue
        end
        printf '%s\taccount folder\n' $base
    end
end

complete -c varsweep -f
complete -c varsweep -n __varsweep_takes_option -s n -l dry-run -d 'report what would be deleted, delete nothing'
complete -c varsweep -n __varsweep_takes_option -s i -l interactive -d 'show what would be deleted, then ask before deleting it'
complete -c varsweep -n __varsweep_takes_option -s q -l quiet -d 'no line per file'
complete -c varsweep -n __varsweep_takes_option -s t -l trash -d 'move orphans to the trash instead of deleting them'
complete -c varsweep -n __varsweep_takes_option -s b -l backups -d 'also delete the .lua.bak backups of orphans'
complete -c varsweep -n __varsweep_takes_option -s g -l by-addon -d "also show the files, accounts and size of each add-on's orphans"
complete -c varsweep -n __varsweep_takes_option -l json -d 'write the report as JSON Lines on standard output, for programs'
complete -c varsweep -n __varsweep_takes_option -s k -l keep -x -d 'keep the files of add-ons whose name matches PATTERN'
# The option's own arguments serve --account=PATTERN, the line after it the
# word after a separate -a or --account.
complete -c varsweep -n __varsweep_takes_option -s a -l account -x -a '(__varsweep_accounts)' -d 'only process the account folders whose name matches PATTERN'
complete -c varsweep -n __varsweep_takes_account -a '(__varsweep_accounts)'
complete -c varsweep -n __varsweep_takes_option -s h -l help -d 'show the help'
complete -c varsweep -n __varsweep_takes_option -s V -l version -d 'show the version'
complete -c varsweep -n __varsweep_takes_option -a -- -d 'end of options, for a DIRECTORY beginning with -'
complete -c varsweep -n __varsweep_takes_directory -a '(__fish_complete_directories (commandline -ct) "installation directory")'
