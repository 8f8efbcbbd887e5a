# The version and its releases, read before project(): app/version.txt says
# the version, CHANGELOG.md says when each release came out. Everything that
# names a version (the project, the packages, the AppStream metadata, the
# Debian changelog, the Windows resources) takes it from here.
#
# Sets SELVARA_VERSION, SELVARA_RELEASE_DATE (YYYY-MM-DD), SELVARA_RELEASE_STAMP
# (RFC 2822, for the Debian changelog) and SELVARA_APPSTREAM_RELEASES.

set(selvara_version_file ${CMAKE_CURRENT_LIST_DIR}/../app/version.txt)
set(selvara_changelog ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${selvara_version_file} ${selvara_changelog})

file(STRINGS ${selvara_version_file} selvara_version_line REGEX "^ProductVersion=")
string(REGEX REPLACE "^ProductVersion=" "" SELVARA_VERSION "${selvara_version_line}")
if(NOT SELVARA_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "app/version.txt: ProductVersion must be four numbers, not '${SELVARA_VERSION}'")
endif()

# A release's heading is "## <version> - <YYYY-MM-DD>", newest first.
file(STRINGS ${selvara_changelog} selvara_headings REGEX "^## ")
set(SELVARA_APPSTREAM_RELEASES "")
set(SELVARA_RELEASE_DATE "")
set(selvara_newest "")
foreach(heading IN LISTS selvara_headings)
  if(NOT heading MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: a release's heading reads '## 1.2.3.4 - YYYY-MM-DD', not '${heading}'")
  endif()
  set(release_version ${CMAKE_MATCH_1})
  set(release_date "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
  if(selvara_newest STREQUAL "")
    set(selvara_newest ${release_version})
    set(SELVARA_RELEASE_DATE ${release_date})
    set(selvara_year ${CMAKE_MATCH_2})
    set(selvara_month ${CMAKE_MATCH_3})
    set(selvara_day ${CMAKE_MATCH_4})
  endif()
  string(APPEND SELVARA_APPSTREAM_RELEASES "    <release version=\"${release_version}\" date=\"${release_date}\"/>\n")
endforeach()
string(STRIP "${SELVARA_APPSTREAM_RELEASES}" SELVARA_APPSTREAM_RELEASES)
if(NOT selvara_newest STREQUAL SELVARA_VERSION)
  if(selvara_newest STREQUAL "")
    set(selvara_newest "no release at all")
  endif()
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${selvara_newest}, but app/version.txt says ${SELVARA_VERSION}: "
                      "give the version an entry at the top of CHANGELOG.md, or change both together")
endif()

# The day of the week for the Debian changelog's stamp (Sakamoto's method; 0 is Sunday).
math(EXPR selvara_m "${selvara_month}")
math(EXPR selvara_d "${selvara_day}")
math(EXPR selvara_y "${selvara_year}")
if(selvara_m LESS 1 OR selvara_m GREATER 12 OR selvara_d LESS 1 OR selvara_d GREATER 31)
  message(FATAL_ERROR "CHANGELOG.md: ${SELVARA_RELEASE_DATE} is not a date")
endif()
if(selvara_m LESS 3)
  math(EXPR selvara_y "${selvara_y} - 1")
endif()
set(selvara_month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR selvara_index "${selvara_m} - 1")
list(GET selvara_month_offsets ${selvara_index} selvara_offset)
math(EXPR selvara_weekday "(${selvara_y} + ${selvara_y} / 4 - ${selvara_y} / 100 + ${selvara_y} / 400 + ${selvara_offset} + ${selvara_d}) % 7")
set(selvara_weekdays Sun Mon Tue Wed Thu Fri Sat)
set(selvara_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET selvara_weekdays ${selvara_weekday} selvara_weekday_name)
list(GET selvara_months ${selvara_index} selvara_month_name)
set(SELVARA_RELEASE_STAMP "${selvara_weekday_name}, ${selvara_d} ${selvara_month_name} ${selvara_year} 12:00:00 +0000")
