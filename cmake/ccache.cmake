# Both builds (native and cross) go through ccache when it is installed. Its cache lives
# outside the clone, so a fresh clone on the same machine rebuilds nothing it has built;
# paths are taken relative to the source tree, so two checkouts share one cache.
find_program(ORVEL_CCACHE ccache)
if(ORVEL_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${ORVEL_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_C_COMPILER_LAUNCHER}")
endif()
