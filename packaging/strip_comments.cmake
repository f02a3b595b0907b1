# SPDX-License-Identifier: MIT
# Run by CPack on the staged package before it is packed: the compilers' notes in
# .comment go from the programs, as Debian's own packaging strips them.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_KTR_OBJCOPY}" --remove-section=.comment "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${program}")
  endif()
endforeach()
