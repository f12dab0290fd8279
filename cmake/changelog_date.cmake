# changelog_epoch(OUT FILE): the time of the first entry of the Debian
# changelog FILE, in seconds since 1970-01-01 UTC, as
# `dpkg-parsechangelog -STimestamp` gives it; the packages' file times (the
# SOURCE_DATE_EPOCH of Debian's reproducible builds), worked out here so that
# a machine without dpkg-dev (the Windows zip's) gets the same. The entry's
# trailer line is " -- NAME <ADDRESS>  Day, DD Mon YYYY HH:MM:SS +ZZZZ"; a
# line of another form stops configuring.
function(changelog_epoch out file)
    file(STRINGS "${file}" trailers REGEX "^ -- ")
    list(GET trailers 0 trailer)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    if(NOT trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
        message(FATAL_ERROR "${file}: the first entry's trailer has no date of the form 'Mon, 21 Dec 2026 15:00:00 +0000': ${trailer}")
    endif()
    # The fields, copied before any other match replaces them, then without
    # their leading zeros, which math() need not take as decimal.
    set(names day month_name year hour minute second zone_sign zone_hours zone_minutes)
    foreach(i RANGE 1 9)
        math(EXPR at "${i} - 1")
        list(GET names ${at} name)
        set(${name} "${CMAKE_MATCH_${i}}")
    endforeach()
    foreach(name day year hour minute second zone_hours zone_minutes)
        string(REGEX REPLACE "^0+([0-9])" "\\1" ${name} "${${name}}")
    endforeach()
    list(FIND months ${month_name} month)
    if(month LESS 0)
        message(FATAL_ERROR "${file}: no month ${month_name} in the first entry's trailer")
    endif()
    math(EXPR month "${month} + 1")
    # Days since 1970-01-01 of a date of the proleptic Gregorian calendar,
    # counted in years that begin on 1 March so that a leap day ends one.
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR shifted_month "${month} + 9")
    else()
        math(EXPR shifted_month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    math(EXPR epoch "${days} * 86400 + ${hour} * 3600 + ${minute} * 60 + ${second} - (${zone_sign}1) * (${zone_hours} * 3600 + ${zone_minutes} * 60)")
    set(${out} ${epoch} PARENT_SCOPE)
endfunction()
