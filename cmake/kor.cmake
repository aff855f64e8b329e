# kor_library(<name> SOURCES ... DEPENDS ...): one static library per folder.
function(kor_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPENDS})
endfunction()

# kor_test(<name> SOURCES ... DEPENDS ...): one gtest executable per library,
# its cases discovered by ctest; runs offscreen with its own Firebird lock folder.
function(kor_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  if(NOT KOR_TESTS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE kor_test_support ${A_DEPENDS} GTest::gtest GTest::gmock)
  add_dependencies(${name} quorvex)
  include(GoogleTest)
  # The test main sets the offscreen platform and finds the build folder from
  # the binary's place, so one variable is enough here (a list would be split).
  # The time limit only ends a hung test: the longest tests take a minute or
  # two alone and several times that on a loaded machine.
  set(props ENVIRONMENT "KOR_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 900)
  if(A_LABELS)
    list(APPEND props LABELS ${A_LABELS})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# Sources of a folder: every .cpp directly in it (new files are picked up
# without editing the folder's CMakeLists).
function(kor_sources out dir)
  file(GLOB s CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${s} PARENT_SCOPE)
endfunction()
# Test sources of a folder: every .cpp in its tests/ folder.
function(kor_test_sources out dir)
  file(GLOB s CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  set(${out} ${s} PARENT_SCOPE)
endfunction()
