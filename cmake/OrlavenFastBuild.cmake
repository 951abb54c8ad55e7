# Less compiling for the test command's trees (scripts/test builds them from
# an empty compiler cache): most of a test source's compile is its headers
# (windows.h, the standard library's, GoogleTest's and its templates), parsed
# again in every source.
#
# ORLAVEN_FAST_BUILD (the presets of the native and Windows trees set it): the
# test programs, their support library and the Windows harness, named with
# orlaven_unity_build(), are unity builds, several sources in one compiler
# run. The product (its libraries and programs, the release package) is always
# compiled source by source, as it ships.
#
# A unity-built source's file-local names (in an anonymous namespace, a macro,
# a using-directive) reach the sources after it in the same compiler run,
# where a lookup or an overload could take them. A name that may meet another
# source's, and every using-directive, goes inside the namespace
# ORLAVEN_UNITY_ID, which CMake defines uniquely for each source of a unity
# build (UNITY_BUILD_UNIQUE_ID) and this file as a plain name everywhere else:
#   namespace orlaven { namespace { namespace ORLAVEN_UNITY_ID { ... } } }
# A source that lacks an #include can still compile in a unity build: the
# ThreadSanitizer tree (ORLAVEN_FAST_BUILD off) compiles each of its sources
# alone, as a plain configure (`cmake -S . -B build/dev`) does.
option(ORLAVEN_FAST_BUILD "Unity builds for the test programs and the Windows harness" OFF)

# orlaven_unity_build(<target>... [BATCH_SIZE <n>]): the targets that exist
# become unity builds when ORLAVEN_FAST_BUILD is on: n sources per compiler run
# (default 0: all of a target's sources in one, so each header is parsed once).
# Their sources can name ORLAVEN_UNITY_ID either way.
function(orlaven_unity_build)
  cmake_parse_arguments(arg "" "BATCH_SIZE" "" ${ARGN})
  if(NOT DEFINED arg_BATCH_SIZE)
    set(arg_BATCH_SIZE 0)
  endif()
  foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
    if(NOT TARGET ${target})
      continue()
    endif()
    if(ORLAVEN_FAST_BUILD)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${arg_BATCH_SIZE}
        UNITY_BUILD_UNIQUE_ID ORLAVEN_UNITY_ID)
    else()
      target_compile_definitions(${target} PRIVATE ORLAVEN_UNITY_ID=single_source)
    endif()
  endforeach()
endfunction()

# orlaven_test_optimisation(<target>...): in the Windows tree (a release build,
# -Os), the test programs' own code and GoogleTest are compiled with -Og, which
# costs a third less than -Os and keeps GCC's flow warnings; the code under
# test (the product's libraries) keeps the release flags.
function(orlaven_test_optimisation)
  if(NOT ORLAVEN_FAST_BUILD OR NOT WIN32)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE -Og)
    endif()
  endforeach()
endfunction()
