# Less compiling for the build trees of the test command (scripts/test builds
# four trees from an empty compiler cache): most of a test program's compile
# time is the headers (GoogleTest's and its templates, windows.h), parsed again
# in every source.
#
# ORLAVEN_FAST_BUILD (the presets set it): the test programs, and off Windows
# the core's libraries, are compiled as unity builds (several sources in one
# compiler run), and the Windows harness with a precompiled header. Every
# file-local name of a unity-built source must then be unique within its
# program. A source that lacks an #include can compile this way; a plain
# configure (`cmake -S . -B build/dev`, ORLAVEN_FAST_BUILD off) and the release
# package's build (scripts/package) compile each source alone, with only its
# own includes.
#
# The Windows tree's product libraries stay one object per source: the release
# package's two builds reuse exactly those objects through the compiler cache,
# and the package is built as shipped.
option(ORLAVEN_FAST_BUILD "Unity builds and precompiled headers for the test programs (and, off Windows, the core)"
       OFF)

# orlaven_unity_build(<target>...): the targets that exist become unity builds
# when ORLAVEN_FAST_BUILD is on.
function(orlaven_unity_build)
  if(NOT ORLAVEN_FAST_BUILD)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      # 16 sources at a time: the unit tests' program is two compiler runs,
      # which the two cores run side by side.
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
  endforeach()
endfunction()

# orlaven_precompiled_headers(<target> <header>...): when ORLAVEN_FAST_BUILD is
# on and the target exists, it is compiled with these headers precompiled.
# ccache caches such a compile only with the sloppiness below (it cannot see
# into the precompiled header; CMake's -include puts it before any #define of
# the source, and no source uses __DATE__ or __TIME__).
function(orlaven_precompiled_headers target)
  if(NOT ORLAVEN_FAST_BUILD OR NOT TARGET ${target})
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(launcher MATCHES "ccache$")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${launcher}")
  endif()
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
