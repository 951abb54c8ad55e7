# Less compiling for the build trees of the test command (scripts/test builds
# four trees from an empty compiler cache): most of a compile is the headers
# (windows.h, the standard library's, GoogleTest's and its templates), parsed
# again in every source.
#
# ORLAVEN_FAST_BUILD (the presets and scripts/package set it): the libraries
# and programs named with orlaven_unity_build() are unity builds, several
# sources in one compiler run: the test programs, the Windows harness, and the
# product's libraries and programs. In the Windows tree those are the shipped
# programs: the release package (scripts/package) is built the same way, so
# the package holds the programs the Wine tests test, and its build reuses the
# Windows tree's objects through the compiler cache (the unity file lies at the
# same place in each build folder, and names the sources by their absolute
# paths, which CCACHE_BASEDIR leaves alone).
#
# Every file-local name of a unity-built source (in an anonymous namespace, a
# macro, a using-directive) must then be unique within its library or program:
# the sources after it see it, and a lookup or an overload there could pick it
# silently. scripts/check-unity.py <build tree> checks the built tree's unity
# files for exactly that. A source that lacks an #include can compile in a
# unity build: a plain configure (`cmake -S . -B build/dev`, ORLAVEN_FAST_BUILD
# off) compiles each source alone, with only its own includes.
option(ORLAVEN_FAST_BUILD "Unity builds for the test programs and the product's libraries and programs" OFF)

# orlaven_unity_build(<target>... [BATCH_SIZE <n>]): the targets that exist
# become unity builds when ORLAVEN_FAST_BUILD is on: n sources per compiler run
# (default 0: all of a target's sources in one, so each header is parsed once).
function(orlaven_unity_build)
  cmake_parse_arguments(arg "" "BATCH_SIZE" "" ${ARGN})
  if(NOT ORLAVEN_FAST_BUILD)
    return()
  endif()
  if(NOT DEFINED arg_BATCH_SIZE)
    set(arg_BATCH_SIZE 0)
  endif()
  foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${arg_BATCH_SIZE})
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
