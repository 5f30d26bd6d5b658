# The build settings are compiled into an object library, so each variant of the
# program (release, demo, test) links the same code with its own values.
#
# quorvane_check_publisher_keys(<setting name> <value>)
# Stops the configure step unless <value> is empty or a list, separated by
# semicolons, of SHA-256 digests in lowercase hexadecimal. A malformed pin would
# never match, and every signature would then be refused on the users' machines.
function(quorvane_check_publisher_keys name value)
  if(value STREQUAL "")
    return()
  endif()
  if(value MATCHES "^;|;;|;$")
    message(FATAL_ERROR "${name} holds an empty entry: \"${value}\"\n"
      "Give the keys separated by single semicolons, with none at the start or end.")
  endif()
  foreach(key IN LISTS value)
    if(NOT key MATCHES "^[0-9a-f]+$" OR NOT key MATCHES "^................................................................$")
      message(FATAL_ERROR "${name}: \"${key}\" is not a key digest.\n"
        "Each entry must be 64 lowercase hexadecimal digits, the SHA-256 of a certificate's DER "
        "SubjectPublicKeyInfo, as tools/publish-release.sh prints them.")
    endif()
  endforeach()
endfunction()

# quorvane_check_limit(<setting name> <value>)
# Stops the configure step unless <value> is a whole number from 1 to 2^64 - 1.
function(quorvane_check_limit name value)
  string(LENGTH "${value}" digits)
  # Compared as text: CMake's numbers stop short of 64 unsigned bits.
  if(NOT value MATCHES "^[1-9][0-9]*$" OR digits GREATER 20 OR
     (digits EQUAL 20 AND value STRGREATER "18446744073709551615"))
    message(FATAL_ERROR "${name}: \"${value}\" is not a whole number from 1 to 18446744073709551615.")
  endif()
endfunction()

# quorvane_check_oldest_release(<setting name> <value> <require archive signature> <out var>)
# Stops the configure step unless <value> is empty or a UTC date and time written
# YYYY-MM-DDTHH:MM:SSZ that exists, and unless the archive signature is required with
# it: only that signature dates a release, so the setting would do nothing without it.
# <out var> gets its Unix seconds (0 when empty).
function(quorvane_check_oldest_release name value require_archive_signature out)
  set(${out} 0 PARENT_SCOPE)
  if(value STREQUAL "")
    return()
  endif()
  set(hint "Give the UTC date and time of the last release that fixed a security hole, as 2027-01-01T00:00:00Z.")
  if(NOT value MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])T([0-9][0-9]):([0-9][0-9]):([0-9][0-9])Z$")
    message(FATAL_ERROR "${name} is \"${value}\": not a date and time written YYYY-MM-DDTHH:MM:SSZ.\n${hint}")
  endif()
  set(matched "${CMAKE_MATCH_1};${CMAKE_MATCH_2};${CMAKE_MATCH_3};${CMAKE_MATCH_4};${CMAKE_MATCH_5};${CMAKE_MATCH_6}")
  # Leading zeros dropped, so that no number is read another way than decimal.
  foreach(part IN LISTS matched)
    string(REGEX REPLACE "^0+([0-9])" "\\1" part "${part}")
    list(APPEND parts ${part})
  endforeach()
  list(GET parts 0 y)
  list(GET parts 1 m)
  list(GET parts 2 d)
  list(GET parts 3 hh)
  list(GET parts 4 mm)
  list(GET parts 5 ss)
  set(month_days 31 28 31 30 31 30 31 31 30 31 30 31)
  math(EXPR by4 "${y} % 4")
  math(EXPR by100 "${y} % 100")
  math(EXPR by400 "${y} % 400")
  set(leap OFF)
  if((by4 EQUAL 0 AND NOT by100 EQUAL 0) OR by400 EQUAL 0)
    set(leap ON)
  endif()
  set(last_day 0)
  if(m GREATER_EQUAL 1 AND m LESS_EQUAL 12)
    math(EXPR index "${m} - 1")
    list(GET month_days ${index} last_day)
    if(m EQUAL 2 AND leap)
      set(last_day 29)
    endif()
  endif()
  if(y LESS 1970 OR m LESS 1 OR m GREATER 12 OR d LESS 1 OR d GREATER last_day OR hh GREATER 23 OR mm GREATER 59 OR
     ss GREATER 59)
    message(FATAL_ERROR "${name} is \"${value}\": no such date and time.\n${hint}")
  endif()
  if(NOT require_archive_signature)
    message(FATAL_ERROR "${name} is set, but QUORVANE_REQUIRE_ARCHIVE_SIGNATURE is not: only the archive "
      "signature says when a release was signed, so the oldest release would be checked on nothing.")
  endif()
  # Days since 1970-01-01 by the civil-from-days rule, years starting in March.
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR shifted "${m} + 9")
  else()
    math(EXPR shifted "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${shifted} + 2) / 5 + ${d} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR seconds "(${era} * 146097 + ${day_of_era} - 719468) * 86400 + ${hh} * 3600 + ${mm} * 60 + ${ss}")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# quorvane_add_settings(<target> ORIGIN <url> PUBLISHER <name> [PUBLISHER_KEYS <list>]
#                       [TIMESTAMP_AUTHORITY_KEYS <list>]
#                       [DEVELOPER <text>] [EMAIL <text>] [PHONE <text>]
#                       [REQUIRE_ARCHIVE_SIGNATURE ON|OFF] [OLDEST_RELEASE <YYYY-MM-DDTHH:MM:SSZ>]
#                       [MAX_EXTRACTED_BYTES <bytes>] [MAX_ENTRIES <count>])
# The two limits default to 8 GiB and 100,000, not to the cache values, so that a
# test variant does not change with the release's settings.
function(quorvane_add_settings target)
  cmake_parse_arguments(ARG "" "ORIGIN;PUBLISHER;DEVELOPER;EMAIL;PHONE;REQUIRE_ARCHIVE_SIGNATURE;OLDEST_RELEASE;MAX_EXTRACTED_BYTES;MAX_ENTRIES" "PUBLISHER_KEYS;TIMESTAMP_AUTHORITY_KEYS" ${ARGN})
  if(NOT DEFINED ARG_MAX_EXTRACTED_BYTES)
    set(ARG_MAX_EXTRACTED_BYTES 8589934592)
  endif()
  if(NOT DEFINED ARG_MAX_ENTRIES)
    set(ARG_MAX_ENTRIES 100000)
  endif()
  quorvane_check_limit("the largest extraction of ${target}" "${ARG_MAX_EXTRACTED_BYTES}")
  quorvane_check_limit("the most entries of ${target}" "${ARG_MAX_ENTRIES}")
  set(QV_MAX_EXTRACTED_BYTES "${ARG_MAX_EXTRACTED_BYTES}")
  set(QV_MAX_ENTRIES "${ARG_MAX_ENTRIES}")
  foreach(field DEVELOPER EMAIL PHONE)
    if(NOT DEFINED ARG_${field})
      set(ARG_${field} "")
    endif()
  endforeach()
  if(ARG_DEVELOPER STREQUAL "")
    set(ARG_DEVELOPER "${QUORVANE_DEVELOPER_NAME}")
  endif()
  if(ARG_EMAIL STREQUAL "")
    set(ARG_EMAIL "${QUORVANE_SUPPORT_EMAIL}")
  endif()
  if(ARG_PHONE STREQUAL "")
    set(ARG_PHONE "${QUORVANE_SUPPORT_PHONE}")
  endif()
  # Off unless asked for: a test variant does not change with the release's cache value.
  if(ARG_REQUIRE_ARCHIVE_SIGNATURE)
    set(QV_REQUIRE_ARCHIVE_SIGNATURE true)
  else()
    set(QV_REQUIRE_ARCHIVE_SIGNATURE false)
  endif()
  quorvane_check_oldest_release("the oldest release of ${target}" "${ARG_OLDEST_RELEASE}"
    "${ARG_REQUIRE_ARCHIVE_SIGNATURE}" QV_OLDEST_RELEASE_SECONDS)
  set(QV_OLDEST_RELEASE "${ARG_OLDEST_RELEASE}")
  set(QV_ORIGIN "${ARG_ORIGIN}")
  set(QV_PUBLISHER "${ARG_PUBLISHER}")
  set(QV_DEVELOPER "${ARG_DEVELOPER}")
  set(QV_EMAIL "${ARG_EMAIL}")
  set(QV_PHONE "${ARG_PHONE}")
  quorvane_check_publisher_keys("the publisher keys of ${target}" "${ARG_PUBLISHER_KEYS}")
  set(QV_PUBLISHER_KEYS "")
  foreach(key IN LISTS ARG_PUBLISHER_KEYS)
    string(APPEND QV_PUBLISHER_KEYS "\"${key}\", ")
  endforeach()
  quorvane_check_publisher_keys("the timestamp authority keys of ${target}" "${ARG_TIMESTAMP_AUTHORITY_KEYS}")
  set(QV_TIMESTAMP_AUTHORITY_KEYS "")
  foreach(key IN LISTS ARG_TIMESTAMP_AUTHORITY_KEYS)
    string(APPEND QV_TIMESTAMP_AUTHORITY_KEYS "\"${key}\", ")
  endforeach()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/src/settings/build_settings.cpp.in" "${out}" @ONLY)
  add_library(${target} OBJECT "${out}")
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PRIVATE quorvane_flags)
endfunction()

# quorvane_check_origin(<setting name> <value>)
# Stops the configure step unless <value> is an HTTPS origin: "https://" and a host,
# optionally ":" and a port, and nothing else. The updater appends "/version.json"
# and "/downloads/..." to it: a trailing slash or a path gives URLs that some servers
# serve and others (object storage) do not, and a blank gives none at all.
function(quorvane_check_origin name value)
  set(problem "")
  if(value STREQUAL "")
    set(problem "it is empty")
  elseif(value MATCHES "[ \t\r\n]")
    set(problem "it holds a blank")
  elseif(NOT value MATCHES "^https://")
    set(problem "it must begin with https:// (the updater talks HTTPS only)")
  elseif(value MATCHES "^https://[^/]*/$")
    set(problem "it ends with a slash")
  elseif(value MATCHES "^https://[^/]*/")
    set(problem "it holds a path; the update server's files must be at the top of the origin")
  elseif(value MATCHES "[?#@]")
    set(problem "it holds a query, a fragment or a user name")
  elseif(NOT value MATCHES "^https://([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?$")
    set(problem "the host or the port is malformed")
  elseif(value MATCHES ":([0-9]+)$")
    if(CMAKE_MATCH_1 EQUAL 0 OR CMAKE_MATCH_1 GREATER 65535)
      set(problem "the port is out of range")
    endif()
  endif()
  if(NOT problem STREQUAL "")
    message(FATAL_ERROR "${name} is \"${value}\": ${problem}.\n"
      "Give the update server's origin as https://host or https://host:port, with no path and no trailing slash.")
  endif()
endfunction()

# quorvane_check_publisher(<setting name> <value>)
# An empty publisher would be matched by no signer: every update would be refused.
function(quorvane_check_publisher name value)
  if(value STREQUAL "")
    message(FATAL_ERROR "${name} is empty.\n"
      "Give the common name of the certificate that signs the setup program, exactly as it reads there.")
  endif()
endfunction()

# Prints the settings a release build is made with, in one block.
function(quorvane_print_release_settings origin publisher keys require_archive_signature authority_keys oldest_release developer email phone)
  foreach(list keys authority_keys)
    if(${list} STREQUAL "")
      set(${list} "none")
    else()
      string(REPLACE ";" ", " ${list} "${${list}}")
    endif()
  endforeach()
  if(require_archive_signature)
    set(archive "required")
  else()
    set(archive "not required")
  endif()
  if(oldest_release STREQUAL "")
    set(oldest_release "none")
  endif()
  message(STATUS "Quorvane Updater settings:\n"
    "   update server origin   ${origin}\n"
    "   setup publisher        \"${publisher}\"\n"
    "   publisher key pins     ${keys}\n"
    "   archive signature      ${archive}\n"
    "   timestamp key pins     ${authority_keys}\n"
    "   oldest release         ${oldest_release}\n"
    "   footer: developer      \"${developer}\"\n"
    "   footer: support e-mail \"${email}\"\n"
    "   footer: support phone  \"${phone}\"")
endfunction()
