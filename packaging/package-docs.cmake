# Run by cpack once the files are installed into its staging folder, before
# the .deb is made: what a Debian package holds beside the programs. The
# manual pages are compressed (man reads them so; the .so page of zutra2
# included), and /usr/share/doc/zutra gets the copyright file and a
# changelog, compressed, as Debian's policy asks of every package.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB_RECURSE pages "${root}/share/man/*.[1-9]")
foreach(page ${pages})
  execute_process(COMMAND gzip -9n -f "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip of ${page} failed")
  endif()
endforeach()
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_ZUTRA_PACKAGING_DIR}/copyright" DESTINATION "${doc}")
# The date of the changelog entry: SOURCE_DATE_EPOCH when it is set, so that
# the same sources make the same package.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${CPACK_PACKAGE_VERSION}; see /usr/share/man/man1/zutra.1.gz.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
execute_process(COMMAND gzip -9n -f "${doc}/changelog" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip of the changelog failed")
endif()
