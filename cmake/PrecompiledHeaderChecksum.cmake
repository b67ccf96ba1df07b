# Writes the checksum the compiler cache hashes in place of the test executables' precompiled
# header (see tolvan_test_precompiled_headers in cmake/Layers.cmake): the compiler's identity and
# the header's preprocessed text, which name no folder of the clone. Arguments: COMPILER, HEADER,
# DEFINITIONS and INCLUDES (the header target's lists) and OUTPUT.
execute_process(COMMAND ${COMPILER} --version OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COMPILER} --version failed: ${status}")
endif()
list(TRANSFORM DEFINITIONS PREPEND -D)
list(TRANSFORM INCLUDES PREPEND -I)
execute_process(COMMAND ${COMPILER} -std=c++20 ${DEFINITIONS} ${INCLUDES} -x c++-header -E -P ${HEADER}
  OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "preprocessing ${HEADER} failed: ${status}")
endif()
string(SHA256 checksum "${version}\n${DEFINITIONS}\n${text}")
file(WRITE ${OUTPUT}.tmp "${checksum}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
