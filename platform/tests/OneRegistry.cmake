# Every library and program in the deliverables' folder reaches the window registry of the one platform
# library: none holds a copy of its own (exported or local), and the platform library exports it.
# cmake -DBIN_DIR=... -DNM=nm -DPLATFORM=KvlPlatform.so -P OneRegistry.cmake
file(GLOB files LIST_DIRECTORIES false "${BIN_DIR}/*")
set(defining "")
set(exporting "")
foreach(f IN LISTS files)
  execute_process(COMMAND "${NM}" -C "${f}" OUTPUT_VARIABLE all ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    continue() # not an object file
  endif()
  get_filename_component(name "${f}" NAME)
  if(all MATCHES "\n[0-9a-f]+ [TtWw] platform::RegisterWindow\\(")
    list(APPEND defining "${name}")
  endif()
  execute_process(COMMAND "${NM}" -D -C --defined-only "${f}" OUTPUT_VARIABLE dynamic ERROR_QUIET)
  if(dynamic MATCHES "platform::RegisterWindow\\(")
    list(APPEND exporting "${name}")
  endif()
endforeach()
if(NOT defining STREQUAL PLATFORM OR NOT exporting STREQUAL PLATFORM)
  message(FATAL_ERROR "platform::RegisterWindow defined in: ${defining}; exported by: ${exporting}; "
                      "expected ${PLATFORM} alone")
endif()
message(STATUS "platform::RegisterWindow defined and exported by ${PLATFORM} alone")
