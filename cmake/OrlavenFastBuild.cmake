# Less compiling for the build trees of the test command (scripts/test builds
# four trees from an empty compiler cache): most of a test program's compile
# time is GoogleTest's header and its templates, parsed and instantiated again
# in every source.
#
# ORLAVEN_UNITY (the presets set it): the test programs, and off Windows the
# core's libraries, are compiled as unity builds (several sources in one
# compiler run). Every file-local name of a test source must then be unique
# within its program. A source that lacks an #include can compile in a unity
# build; a plain configure (`cmake -S . -B build/dev`, ORLAVEN_UNITY off) and
# the release package's build (scripts/package) compile each source alone.
#
# The Windows tree's product libraries stay one object per source: the release
# package's two builds reuse exactly those objects through the compiler cache,
# and the package is built as shipped, without unity sources.
option(ORLAVEN_UNITY "Compile the test programs (and, off Windows, the core's libraries) as unity builds" OFF)

# orlaven_unity_build(<target>...): the targets that exist become unity builds
# when ORLAVEN_UNITY is on.
function(orlaven_unity_build)
  if(NOT ORLAVEN_UNITY)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      # 16 sources at a time: the unit tests' program is three compiler runs,
      # two of which the two cores run side by side.
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
  endforeach()
endfunction()
