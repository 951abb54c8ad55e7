# How the tests are registered and labelled. Every test carries at least one of
# the labels below (README, "Running some of the tests"):
#   unit         a test program's cases that need no other process
#   integration  cases over real loopback sockets, or a tool run against the simulator
#   concurrency  the cases whose subject is threads, or files shared between them:
#                scripts/test runs these again under ThreadSanitizer
#   wine         everything of the Windows build (run under Wine)
#   slow         a test that takes a minute or more (the release package's check)
# Once per directory: GoogleTest's module keeps the path of its discovery
# script in a variable of the directory that includes it, and the tests' files
# of every directory that discovers tests need it.
include_guard(DIRECTORY)
include(GoogleTest)

# The suites whose subject is threads or files shared between them: worker and
# scheduler, the reply wait and its cancel, query thread, activity log, cycle,
# status query, exchange, settings store, files, the engine and its stop, the
# service's loop, the session panel's link state. GoogleTest filter syntax:
# suite name patterns, ':' between.
set(ORLAVEN_CONCURRENCY_SUITES
    "SyncWorker*:SchedulerTest*:DatagramWait*:QueryThreadTest*:ActivityLog*:SyncCycle*:StatusQuery*:QueryServers*:SyncWithServer*:ExchangeWithServer*:PlatformFile*:UnusualPaths*:SettingsTest*:LoadSettingsTest*:Engine*:ServiceLoop*:PanelLink*")

# orlaven_concurrency_sources(<list variable>): keeps, of the sources in the
# list, those that define a case of a concurrency suite (TEST, TEST_F or TEST_P
# whose suite the filter above selects). The ThreadSanitizer tree runs only
# those cases, so it builds only these sources.
function(orlaven_concurrency_sources list_var)
  set(suites "")
  string(REPLACE ":" ";" patterns "${ORLAVEN_CONCURRENCY_SUITES}")
  foreach(pattern IN LISTS patterns)
    if(NOT pattern MATCHES "^[A-Za-z0-9_]+\\*$")
      message(FATAL_ERROR "concurrency suite pattern '${pattern}': only <prefix>* is understood here")
    endif()
    string(REPLACE "*" "[A-Za-z0-9_]*" pattern "${pattern}")
    list(APPEND suites "${pattern}")
  endforeach()
  list(JOIN suites "|" suites)
  set(kept "")
  foreach(source IN LISTS ${list_var})
    file(STRINGS "${source}" cases REGEX "^(TEST|TEST_F|TEST_P)\\((${suites}),")
    if(cases)
      list(APPEND kept "${source}")
    endif()
  endforeach()
  if(NOT kept)
    message(FATAL_ERROR "no source defines a concurrency suite's case")
  endif()
  set(${list_var} "${kept}" PARENT_SCOPE)
endfunction()

# orlaven_discover_tests(<target> <label> [PROPERTIES name value...]): registers
# each case of a GoogleTest program as one test labelled <label>, the cases of
# the concurrency suites with "concurrency" as well.
#
# The two labels are set by a file of our own that ctest reads after the
# discovered tests: gtest_discover_tests writes its PROPERTIES out as one flat
# list, so a list value such as "unit;concurrency" would become the label
# "unit" and a stray word, and no test would carry "concurrency".
function(orlaven_discover_tests target label)
  cmake_parse_arguments(arg "" "" "PROPERTIES" ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${ORLAVEN_CONCURRENCY_SUITES}"
    TEST_LIST ${target}_concurrency_tests
    PROPERTIES LABELS ${label} ${arg_PROPERTIES})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    TEST_FILTER "-${ORLAVEN_CONCURRENCY_SUITES}"
    TEST_LIST ${target}_other_tests
    PROPERTIES LABELS ${label} ${arg_PROPERTIES})
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_concurrency_labels.cmake")
  file(WRITE "${labels_file}"
    "if(${target}_concurrency_tests)\n"
    "  set_tests_properties(\${${target}_concurrency_tests} PROPERTIES LABELS \"${label};concurrency\")\n"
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
