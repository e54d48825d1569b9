# Run by CPack on the staged files of the Debian package, before it is built: adds the copyright
# file and the changelog Debian asks for, and compresses them and the man page as it wants.

set(stage ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${stage}/share/doc/${CPACK_PACKAGE_NAME})
set(source ${CMAKE_CURRENT_LIST_DIR}/..)

function(gzip_for_debian file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

# The changelog's latest entry must be the version being packaged.
file(STRINGS ${source}/packaging/changelog first_line LIMIT_COUNT 1)
if(NOT first_line MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with version ${CPACK_PACKAGE_VERSION}:"
                      " add an entry for it")
endif()
configure_file(${source}/packaging/changelog ${doc}/changelog COPYONLY)
gzip_for_debian(${doc}/changelog)

# The licence in Debian's machine-readable copyright format, where MIT is called Expat: its terms
# are what follows the copyright line, each line indented and blank lines written as ".".
file(READ ${source}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no copyright line followed by the terms")
endif()
set(holders "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Source: ${CPACK_DEBIAN_PACKAGE_HOMEPAGE}

Files: *
Copyright: ${holders}
License: Expat
 ${terms}
")

file(GLOB man_pages ${stage}/share/man/man*/*)
foreach(page IN LISTS man_pages)
  gzip_for_debian(${page})
endforeach()

# Modes are the package's, not the checkout's or the umask's: files copied or written here keep
# those of their source or get the umask's, and a tree checked out with group write would pass it
# on. Directories and the program are 0755, every other file 0644.
file(GLOB_RECURSE staged LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(path IN LISTS staged)
  if(IS_DIRECTORY ${path} OR path MATCHES "/bin/[^/]+$")
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                   WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
