# The fuzz build: every library carries libFuzzer's coverage instrumentation, so that the
# fuzzer sees which branches of a reader an input reached, and the fuzz targets link libFuzzer's
# main. Its own build folder, since the instrumentation changes every object file.
if(TOLVAN_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOLVAN_BUILD_FUZZERS needs Clang (libFuzzer); configure with CXX=clang++")
  endif()
  if(NOT TOLVAN_SANITIZE)
    message(FATAL_ERROR "TOLVAN_BUILD_FUZZERS needs TOLVAN_SANITIZE=ON: the fuzzers run under the sanitizers")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Fuzzing runs each reader millions of times: a little optimisation doubles the executions
  # while keeping the sanitizers' reports exact.
  set(CMAKE_CXX_FLAGS_DEBUG "-O1 -g1")
endif()
