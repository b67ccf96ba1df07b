# Choices that keep the build fast, each measured on a clean build of the whole tree (see README).

# Unity builds compile the sources of each layer library and test executable in batches, which
# saves most of the time spent parsing the same headers again and again.
option(TOLVAN_UNITY_BUILD "Compile layer libraries and test executables in unity batches" OFF)
set(TOLVAN_UNITY_BATCH_SIZE 32 CACHE STRING "Number of sources per unity batch")
# The layer libraries' batches are twice as large: on two cores of a loaded machine the two largest
# layers took 709 CPU seconds in batches of 64 against 798 in batches of 32 (Release), and since no
# layer waits for another to compile, fewer batches leave no core idle. A changed source of a layer
# recompiles a larger batch; test executables keep the smaller one.
set(TOLVAN_LAYER_UNITY_BATCH_SIZE 64 CACHE STRING "Number of sources per unity batch of a layer library")

# With Clang, the batches of every test executable (and of the other programs built on the test
# support library: benchmarks, fuzz targets, drivers, the local services) read GoogleTest, gmock,
# fmt and the common standard headers from one precompiled header instead of parsing them again, and
# outside the Release build the layer libraries read fmt, Poco's and the standard headers from
# another (GCC's precompiled headers cost more than they saved, so GCC builds without).
option(TOLVAN_PRECOMPILED_HEADERS "Precompile the common headers (Clang only)" ON)

# Every test case as a ctest test of its own runs in a process of its own: the sanitizer's start
# and leak check then cost more than most tests. Off, ctest runs each test executable once.
option(TOLVAN_TEST_PER_CASE "Register every test case as a ctest test of its own" ON)

# The layer libraries (and the message schemas) as shared libraries: each test executable then holds
# only its own tests instead of a copy of every layer below it, which keeps the sanitizer build
# several times smaller on disk and its links short. The programs a user runs stay static.
option(TOLVAN_SHARED_LAYERS "Build the layer libraries as shared libraries" OFF)
if(TOLVAN_SHARED_LAYERS)
  set(TOLVAN_LAYER_LIBRARY_TYPE SHARED)
else()
  set(TOLVAN_LAYER_LIBRARY_TYPE STATIC)
endif()
# A shared layer binds the calls of its own functions to itself (-Bsymbolic-functions) and keeps its
# inline functions out of its table of symbols (-fvisibility-inlines-hidden): the loader then looks
# up only what a layer takes from another, where it looked up every one of a layer's own inline
# functions and template instances through every library of the process at every start. A layer's
# data (its statics, the one copy of a function-local static) is still bound across libraries. It
# follows that an inline function's address differs from one layer to the next, so nothing may tell
# a function apart by its address (the database statements run by a mark of a type of their own,
# `sql_fundamentals::now`), and a state meant to be one lives in one source (fundamentals/Singleton.h).
# The layers' precompiled header is made with the same options. Inline functions are hidden under
# Clang only, which leaves a function-local static of a hidden inline function visible (one copy in
# the process); GCC's build keeps them exported.
function(tolvan_shared_layer target)
  if(TOLVAN_SHARED_LAYERS AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
  if(TOLVAN_SHARED_LAYERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -fvisibility-inlines-hidden)
  endif()
endfunction()
# A shared layer hides its inline functions, so the standard library's template instances that a
# layer used to export (GoogleTest's archive names some) now come from the standard library. Named
# in a test's link before GoogleTest's archive, it gives them first: else the linker took them from
# a member of the test support archive that defines one too (a stand-in's listener), with its needs
# of layers that a test of a lower layer does not link.
function(tolvan_runtime_before_test_support target)
  if(TOLVAN_SHARED_LAYERS AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_libraries(${target} PRIVATE stdc++)
  endif()
endfunction()
# Components whose tests link a static copy of their layer even then (see cmake/Layers.cmake).
set(TOLVAN_STATIC_LAYER_TESTS service_library)

# lld links the large sanitizer executables several times faster than the default linker.
find_program(TOLVAN_LLD ld.lld)
if(TOLVAN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The sanitizer build carries line tables only: its reports still name file and line, and the
# compiler writes far less debug information.
if(TOLVAN_SANITIZE)
  set(CMAKE_CXX_FLAGS_DEBUG "-g1")
endif()

# Test executables are linked at a fixed address: a position-independent executable makes the
# loader patch every pointer of its data (about 700,000 relocations in a sanitizer test
# executable, each a write to a fresh page), and the tests start one process per test case.
function(tolvan_fast_start target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()
