# The zip's README.txt (doc/README-windows.txt) names every option the help
# lists: each word of the help's option lines that is an option (-n,
# --dry-run, --, /? on Windows) is in the README as a word of its own. The
# README is plain ASCII text, which every Windows editor shows alike.
#   cmake -DREADME=doc/README-windows.txt -DHELP_FILE=help.txt -P tests/windows_readme_test.cmake
#   cmake -DREADME=doc/README-windows.txt "-DHELP_COMMAND=build/varsweep;--help" -DWORK_DIR=... -P ...
if(DEFINED HELP_COMMAND)
    execute_process(COMMAND ${HELP_COMMAND} OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${HELP_COMMAND}: exit status ${status}")
    endif()
else()
    file(READ "${HELP_FILE}" help)
endif()
file(READ "${README}" readme)
string(REPLACE "\r\n" "\n" help "${help}")

string(REGEX MATCHALL "\n  [-/][^\n]*" option_lines "\n${help}")
if(option_lines STREQUAL "")
    message(FATAL_ERROR "the help lists no option lines (lines beginning '  -'):\n${help}")
endif()
set(options)
foreach(line IN LISTS option_lines)
    string(REGEX MATCHALL "[ ,](--?[A-Za-z][-A-Za-z]*|--|/\\?)([ ,=]|$)" words "${line}")
    foreach(word IN LISTS words)
        string(REGEX REPLACE "^[ ,]|[ ,=]$" "" word "${word}")
        list(APPEND options "${word}")
    endforeach()
endforeach()
list(REMOVE_DUPLICATES options)

set(missing)
foreach(option IN LISTS options)
    string(REGEX REPLACE "([][+*?./\\\\^$|(){}-])" "\\\\\\1" pattern "${option}")
    if(NOT readme MATCHES "(^|[ \n,\"])${pattern}([ \r\n,=.\"]|$)")
        list(APPEND missing "${option}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "${README} does not name the options ${missing} of the help:\n${help}")
endif()

if(readme MATCHES "[^\t\r\n -~]")
    message(FATAL_ERROR "${README}: a byte that is not printable ASCII")
endif()
message(STATUS "${README} names every option of the help: ${options}")
