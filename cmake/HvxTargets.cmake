# Shared compiler settings and helpers for every Halvorix target.

add_library(hvx_warnings INTERFACE)
target_compile_options(hvx_warnings INTERFACE -Wall -Wextra)
if(HVX_WERROR)
  target_compile_options(hvx_warnings INTERFACE -Werror)
endif()

# hvx_library(<name> SOURCES ... [LIBS ...])
# A static library whose headers are included relative to the source root.
function(hvx_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE hvx_warnings)
endfunction()

# hvx_test(<name> SOURCES ... [LIBS ...] [XVFB])
# A GoogleTest executable registered with ctest. Every test runs with the
# offscreen platform and a private HOME/XDG tree, so no test touches the
# real user profile. XVFB runs the whole executable under xvfb-run instead.
function(hvx_test name)
  cmake_parse_arguments(ARG "XVFB" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} hvx_testsupport GTest::gtest GTest::gmock hvx_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(ARG_XVFB)
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run-isolated --xvfb $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run-isolated $<TARGET_FILE:${name}>)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "HVX_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# hvx_quick_test(<name> DIR <folder> [SOURCES ...] [LIBS ...] [XVFB])
# A Qt Quick Test executable over the tst_*.qml documents in <folder>,
# registered with ctest like hvx_test. The harness (tests/support) imports the
# kit's QML modules and registers the built-in fonts; SOURCES add the suite's
# own probes and stand-ins. Offscreen runs use the software renderer; XVFB
# runs on a virtual X display with OpenGL, for suites that check pixels.
function(hvx_quick_test name)
  cmake_parse_arguments(ARG "XVFB" "DIR" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/support/QuickTestMain.cpp ${ARG_SOURCES})
  target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${ARG_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} hvx_quicktestsupport hvx_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(isolation ${PROJECT_SOURCE_DIR}/tests/support/run-isolated)
  if(ARG_XVFB)
    add_test(NAME ${name} COMMAND ${isolation} --xvfb $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${isolation} $<TARGET_FILE:${name}>)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "HVX_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
