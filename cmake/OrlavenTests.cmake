# How the tests are registered and labelled. Every test carries at least one of
# the labels below (README, "Running some of the tests"):
#   unit         a test program's cases that need no other process
#   integration  cases over real loopback sockets, or a tool run against the simulator
#   concurrency  the cases whose subject is threads, or files shared between them:
#                the programs of tests/concurrency, which scripts/test runs again
#                under ThreadSanitizer
#   wine         everything of the Windows build (run under Wine)
#   slow         a test that takes a minute or more (the release package's check)
# Once per directory: GoogleTest's module keeps the path of its discovery
# script in a variable of the directory that includes it, and the tests' files
# of every directory that discovers tests need it.
include_guard(DIRECTORY)
include(GoogleTest)

# orlaven_discover_tests(<target> LABELS <label>... [PROPERTIES name value...]):
# registers each case of a GoogleTest program as one test with the labels.
# The concurrency label goes to the programs of tests/concurrency, whose
# folder is the rule: which cases a program holds decides nothing else.
#
# The labels are set by a file of our own that ctest reads after the
# discovered tests: gtest_discover_tests writes its PROPERTIES out as one flat
# list, so a list value such as "unit;concurrency" would become the label
# "unit" and a stray word.
function(orlaven_discover_tests target)
  cmake_parse_arguments(arg "" "" "LABELS;PROPERTIES" ${ARGN})
  if(NOT arg_LABELS)
    message(FATAL_ERROR "orlaven_discover_tests(${target}): no LABELS")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    TEST_LIST ${target}_tests
    PROPERTIES ${arg_PROPERTIES})
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${labels_file}"
    "if(${target}_tests)\n"
    "  set_tests_properties(\${${target}_tests} PROPERTIES LABELS \"${arg_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()

# orlaven_wine_tests_apart(): every test of the calling directory (also those
# added after this call: it is meant for cmake_language(DEFER CALL ...)) gets the
# label "wine" and ORLAVEN_WINE_SLOT=auto, with which scripts/wine-env.sh gives
# the test a Wine prefix and a virtual display of its own; so `ctest -j N` runs
# N of them side by side. The Windows build's test programs started through the
# emulator (scripts/wine-run) take a slot by themselves.
function(orlaven_wine_tests_apart)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY LABELS wine)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ORLAVEN_WINE_SLOT=auto)
  endif()
endfunction()
