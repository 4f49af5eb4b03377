# Generates the notices file into a scratch place and checks that it names what the programs carry.
cmake_minimum_required(VERSION 3.25)
set(out "${WORK_DIR}/resources/third_party/THIRD_PARTY_NOTICES.md")
file(REMOVE "${out}")
execute_process(COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSOURCE_DIR=${SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/notices.cmake
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${out}")
  message(FATAL_ERROR "the notices file was not written")
endif()
file(READ "${out}" text)
foreach(needle IN ITEMS "### SQLite" "### libcurl" "### libsodium" "### libarchive" "### WebKitGTK"
                        "### react " "### zustand " "### @fontsource-variable/inter " "### @fontsource-variable/geist-mono "
                        "Licence: OFL-1.1")
  string(FIND "${text}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the notices file does not name \"${needle}\"")
  endif()
endforeach()
