# What configure could not find, and the one message that names the Debian packages to install.
# The packages come from tools/packages, which tools/install-packages installs from too.

set(loopcheck_missing_things)
set(loopcheck_missing_groups)

# Notes that `thing`, which the packages of `group` give, was not found.
function(loopcheck_missing group thing)
  list(APPEND loopcheck_missing_things "${thing}")
  list(APPEND loopcheck_missing_groups "${group}")
  set(loopcheck_missing_things "${loopcheck_missing_things}" PARENT_SCOPE)
  set(loopcheck_missing_groups "${loopcheck_missing_groups}" PARENT_SCOPE)
endfunction()

# Notes each of `things` whose find did not set <thing>_FOUND, as one the packages of `group` give.
function(loopcheck_missing_unless_found group)
  foreach(thing IN LISTS ARGN)
    if(NOT ${thing}_FOUND)
      loopcheck_missing(${group} ${thing})
    endif()
  endforeach()
  set(loopcheck_missing_things "${loopcheck_missing_things}" PARENT_SCOPE)
  set(loopcheck_missing_groups "${loopcheck_missing_groups}" PARENT_SCOPE)
endfunction()

# Stops configure when anything was not found.
function(loopcheck_stop_if_missing)
  if(NOT loopcheck_missing_things)
    return()
  endif()
  list(REMOVE_DUPLICATES loopcheck_missing_groups)
  file(STRINGS "${PROJECT_SOURCE_DIR}/tools/packages" lines REGEX "^[a-z]+:")
  set(packages)
  foreach(group IN LISTS loopcheck_missing_groups)
    foreach(line IN LISTS lines)
      if(line MATCHES "^${group}:(.*)$")
        separate_arguments(names UNIX_COMMAND "${CMAKE_MATCH_1}")
        list(APPEND packages ${names})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  # Only those that are not installed, where dpkg can tell.
  find_program(LOOPCHECK_DPKG_QUERY dpkg-query)
  if(LOOPCHECK_DPKG_QUERY)
    set(installed_ones)
    foreach(package IN LISTS packages)
      execute_process(COMMAND "${LOOPCHECK_DPKG_QUERY}" -W "-f=\${Status}" "${package}"
                      OUTPUT_VARIABLE status ERROR_QUIET)
      if(status STREQUAL "install ok installed")
        list(APPEND installed_ones "${package}")
      endif()
    endforeach()
    list(REMOVE_ITEM packages ${installed_ones})
  endif()
  list(JOIN loopcheck_missing_things ", " things)
  list(JOIN packages " " names)
  list(JOIN loopcheck_missing_groups " " groups)
  if(NOT packages)
    message(FATAL_ERROR "Not found: ${things}, though the Debian packages of ${groups} in "
                        "tools/packages are installed.")
  endif()
  message(FATAL_ERROR
          "Not found: ${things}. Install the Debian packages ${names}: as root, "
          "`apt-get install ${names}`, or `bash tools/install-packages ${groups}`.")
endfunction()
