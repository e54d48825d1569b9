# Renders a manual page with every groff warning turned on: any warning fails.
# Usage: cmake -DMAN_PAGE=path/to/page.1 -P check_man_page.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff not found (Debian: groff-base)")
endif()
execute_process(COMMAND ${GROFF} -man -ww -z ${MAN_PAGE}
                RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${MAN_PAGE} does not render cleanly (status ${status}):\n${warnings}")
endif()
