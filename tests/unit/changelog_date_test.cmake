# The packages' file times: changelog_epoch (cmake/changelog_date.cmake)
# against dpkg-parsechangelog, Debian's own reading of a changelog's date, on
# a table of trailers (the epoch itself, leap days and a century year without
# one, a day of one digit, time zones either side of UTC, the turn of a year
# in another zone), and the refusal of a trailer with no date it can read.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P tests/changelog_date_test.cmake
include("${SOURCE_DIR}/cmake/changelog_date.cmake")
find_program(parser dpkg-parsechangelog REQUIRED)

set(changelog "${WORK_DIR}/changelog")
function(write_changelog date)
    file(WRITE "${changelog}" "varsweep (1.0) unstable; urgency=medium\n\n  * An entry.\n\n"
                              " -- A Packager <packager@example.org>  ${date}\n\n"
                              "varsweep (0.9) unstable; urgency=medium\n\n  * An older one.\n\n"
                              " -- A Packager <packager@example.org>  Thu, 01 Jan 1970 00:00:00 +0000\n")
endfunction()

foreach(date "Mon, 21 Dec 2026 15:00:00 +0000"
             "Thu, 01 Jan 1970 00:00:00 +0000"
             "Tue, 29 Feb 2028 08:09:09 +0530"
             "Sun, 01 Mar 2020 23:59:59 -0800"
             "Wed, 9 Aug 2023 09:08:07 +0100"
             "Thu, 31 Dec 2026 23:30:00 -0100"
             "Fri, 01 Jan 2100 00:00:00 +0000"
             "Mon, 01 Mar 2100 00:00:00 +0000"
             "Tue, 29 Feb 2000 12:00:00 +1400")
    write_changelog("${date}")
    changelog_epoch(ours "${changelog}")
    execute_process(COMMAND "${parser}" -l "${changelog}" -STimestamp
                    OUTPUT_VARIABLE theirs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT ours STREQUAL theirs)
        message(SEND_ERROR "${date}: changelog_epoch gives ${ours}, dpkg-parsechangelog ${theirs} (status ${status})")
    endif()
endforeach()

# A trailer without a date stops configuring; run in a CMake of its own to
# see it stop.
write_changelog("yesterday")
file(WRITE "${WORK_DIR}/bad.cmake" "include(\"${SOURCE_DIR}/cmake/changelog_date.cmake\")\nchangelog_epoch(e \"${changelog}\")\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -P "${WORK_DIR}/bad.cmake" RESULT_VARIABLE status ERROR_VARIABLE err)
if(status EQUAL 0 OR NOT err MATCHES "has[ \t\n]+no[ \t\n]+date[ \t\n]+of[ \t\n]+the[ \t\n]+form")
    message(SEND_ERROR "a trailer without a date was taken (status ${status}): ${err}")
endif()
