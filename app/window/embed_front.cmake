# Builds app-front into DIST and writes OUT: an assembler file that carries every built file
# (.incbin) and a table of {path, path length, bytes, size} named quobel_front_assets.
if(NOT EXISTS ${FRONT_DIR}/node_modules)
  message(FATAL_ERROR "app-front/node_modules is missing: run scripts/setup first")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QUOBEL_FRONT_OUT=${DIST} ${NPM} run --silent build
  WORKING_DIRECTORY ${FRONT_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the front-end build failed")
endif()

file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(data "\t.section .rodata.quobel_front,\"a\"\n")
set(table "\t.section .data.rel.ro.quobel_front,\"aw\"\n\t.balign 8\n\t.globl quobel_front_assets\nquobel_front_assets:\n")
set(i 0)
foreach(rel IN LISTS files)
  if(rel MATCHES "[\"\\\\]")
    message(FATAL_ERROR "unexpected character in built file name: ${rel}")
  endif()
  string(LENGTH "/${rel}" path_len)
  string(APPEND data "\t.balign 16\nquobel_front_${i}:\n\t.incbin \"${DIST}/${rel}\"\nquobel_front_${i}_end:\n")
  string(APPEND data "quobel_front_path_${i}:\n\t.ascii \"/${rel}\"\n")
  string(APPEND table "\t.quad quobel_front_path_${i}, ${path_len}, quobel_front_${i}, quobel_front_${i}_end - quobel_front_${i}\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND table "\t.globl quobel_front_asset_count\n\t.balign 8\nquobel_front_asset_count:\n\t.quad ${i}\n")
file(WRITE ${OUT} "${data}${table}\t.section .note.GNU-stack,\"\",@progbits\n")
