# Helpers shared by every folder.

# kvl_test(NAME SOURCES... LIBS lib...) builds one GoogleTest program and registers its cases.
function(kvl_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_compile_definitions(${name} PRIVATE KVL_DATA_DIR="${KVL_DATA_DIR}")
  # What a test takes from the machine's setup (testsupport/Setup.h).
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/testsupport/include)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
