# Layer targets. Each layer is one static library made of the sources of its components
# (src/<component>/**/*.cpp, tests excluded) and links only the layers listed before it.
# Every component with a tests/ folder gets its own test executable tolvan_<component>_tests.

set(TOLVAN_LAYERS "")

# Every source of a layer or test executable compiles in a batch with others of its target when
# TOLVAN_UNITY_BUILD is on; sources added later join the batches by themselves. An optional second
# argument is the batch size (default TOLVAN_UNITY_BATCH_SIZE).
function(tolvan_unity_build target)
  set(size ${TOLVAN_UNITY_BATCH_SIZE})
  if(ARGC GREATER 1)
    set(size ${ARGV1})
  endif()
  set_target_properties(${target} PROPERTIES
    UNITY_BUILD ${TOLVAN_UNITY_BUILD}
    UNITY_BUILD_BATCH_SIZE ${size})
endfunction()

# A precompiled header made once by an object library (the owner) and read by every target given
# to it with tolvan_use_precompiled_header. The owner's usage requirements (compile definitions above
# all) must be the common part of its users': Clang refuses a precompiled header made with a
# definition its user lacks, and accepts more. Arguments: the owner, HEADERS and PACKAGES (what the
# owner links for its include folders and definitions).
function(tolvan_precompiled_header owner)
  cmake_parse_arguments(ARG "" "" "HEADERS;PACKAGES" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/generated/${owner}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Owns a precompiled header.\n")
  endif()
  add_library(${owner} OBJECT ${source})
  set_target_properties(${owner} PROPERTIES AUTOMOC OFF)
  target_link_libraries(${owner} PRIVATE tolvan_compile_options ${ARG_PACKAGES})
  target_precompile_headers(${owner} PRIVATE ${ARG_HEADERS})
  # A header without the time of its making: the compiler cache stores it and its users (see
  # the launcher's sloppiness in CMakeLists.txt), so that another clone's build takes them from it.
  target_compile_options(${owner} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  # The header records the absolute paths of its inputs, so its bytes differ from one clone to
  # the next while its meaning does not. The cache hashes a checksum of what it was made of in
  # its place (the launcher's CCACHE_PCH_EXTSUM), so that another clone's users hit.
  set(directory ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${owner}.dir)
  set(header ${directory}/cmake_pch.hxx.pch)
  add_custom_command(OUTPUT ${header}.sum
    COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DHEADER=${directory}/cmake_pch.hxx
      "-DDEFINITIONS=$<TARGET_PROPERTY:${owner},COMPILE_DEFINITIONS>"
      "-DINCLUDES=$<TARGET_PROPERTY:${owner},INCLUDE_DIRECTORIES>" -DOUTPUT=${header}.sum
      -P ${CMAKE_SOURCE_DIR}/cmake/PrecompiledHeaderChecksum.cmake
    DEPENDS ${header} ${CMAKE_SOURCE_DIR}/cmake/PrecompiledHeaderChecksum.cmake VERBATIM)
  add_custom_target(${owner}_checksum DEPENDS ${header}.sum)
  add_dependencies(${owner}_checksum ${owner})
endfunction()

function(tolvan_use_precompiled_header target owner)
  target_precompile_headers(${target} REUSE_FROM ${owner})
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  add_dependencies(${target} ${owner}_checksum)
endfunction()

# Precompiled headers are made under Clang only: GCC's cost more than they saved.
if(TOLVAN_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(TOLVAN_USE_PRECOMPILED_HEADERS ON)
else()
  set(TOLVAN_USE_PRECOMPILED_HEADERS OFF)
endif()

# The test executables' header: GoogleTest, gmock, fmt and the common standard headers.
function(tolvan_test_precompiled_headers target)
  if(NOT TOLVAN_USE_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT TARGET tolvan_test_headers)
    tolvan_precompiled_header(tolvan_test_headers
      HEADERS <gmock/gmock.h> <gtest/gtest.h> <fmt/format.h>
        <algorithm> <chrono> <condition_variable> <cstdint> <functional> <map> <memory> <mutex>
        <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>
      PACKAGES GTest::gmock fmt::fmt Qt6::Core Poco::Foundation Threads::Threads)
  endif()
  tolvan_use_precompiled_header(${target} tolvan_test_headers)
endfunction()

# The programs built beside the tests on the test support library (benchmarks, fuzz targets, the
# local services, the page driver) read the same header in the test build; the Release build of the
# client and the services that `scripts/run` makes goes without.
function(tolvan_support_precompiled_headers target)
  if(TOLVAN_BUILD_TESTS AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    tolvan_test_precompiled_headers(${target})
  endif()
endfunction()

# The layer libraries' header: the standard, fmt and Poco headers most of their sources include.
# No Qt header: Qt's keywords (`slots`, `signals`, `emit`) would become macros in sources that never
# asked for them. Not in the Release build, where optimising is most of a batch's time and the
# header saved nothing.
function(tolvan_layer_precompiled_headers target)
  if(NOT TOLVAN_USE_PRECOMPILED_HEADERS OR CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
  endif()
  if(NOT TARGET tolvan_layer_headers)
    tolvan_precompiled_header(tolvan_layer_headers
      HEADERS <fmt/format.h> <Poco/Exception.h> <Poco/JSON/Object.h>
        <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <exception> <filesystem>
        <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string>
        <string_view> <thread> <unordered_map> <utility> <vector>
      PACKAGES fmt::fmt Poco::Foundation Poco::JSON Threads::Threads)
    # Made as the layers are compiled: position-independent, as a shared layer's code.
    set_target_properties(tolvan_layer_headers PROPERTIES POSITION_INDEPENDENT_CODE ON)
    tolvan_shared_layer(tolvan_layer_headers)
  endif()
  tolvan_use_precompiled_header(${target} tolvan_layer_headers)
endfunction()

# Defines each NAME as the path of a built program or a source folder that a test uses, written
# relative to the test programs' folder and made whole when the test runs (builtPath in
# test_support/BuiltPaths.h): an absolute path on the compiler's command line would keep another
# clone's build of these sources out of the compiler cache. Arguments: the target, then NAME and
# PATH pairs; a PATH may be a generator expression ($<TARGET_FILE:...>).
function(tolvan_built_paths target)
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR last "${count} - 2")
  set(definitions "")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR value "${index} + 1")
    list(GET pairs ${index} name)
    list(GET pairs ${value} path)
    list(APPEND definitions
      "${name}=::tolvan::test_support::builtPath(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_RUNTIME_OUTPUT_DIRECTORY}>\")")
  endforeach()
  target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()

# Registers a test executable with ctest as one test, or, with a shard count above one, as that
# many tests each running every shard-count-th case (GoogleTest's GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX), so that ctest -j spreads a slow executable over the cores. The cases that run
# a process named as the communication service run as a test of their own that holds its lock.
# Sharded executables are the slow ones: a higher cost lets ctest start them first.
# Each test asks for the memory of a test executable, or the executable's own figure
# (cmake/TestMemory.cmake).
function(tolvan_add_test_shards exe shards comm_service_process_tests environment)
  set(memory "memory_mib:${TOLVAN_TEST_MEMORY_MIB}")
  if(DEFINED TOLVAN_TEST_MEMORY_MIB_${exe})
    set(memory "memory_mib:${TOLVAN_TEST_MEMORY_MIB_${exe}}")
  endif()
  if(NOT shards OR shards LESS 2)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 1200 RESOURCE_GROUPS "${memory}")
    if(comm_service_process_tests)
      set_tests_properties(${exe} PROPERTIES RESOURCE_LOCK tolvan_comm_service_process)
    endif()
    return()
  endif()
  set(filter "*")
  if(comm_service_process_tests)
    add_test(NAME ${exe}_comm_service_process COMMAND ${exe} "--gtest_filter=${comm_service_process_tests}")
    set_tests_properties(${exe}_comm_service_process PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 1200
      RESOURCE_LOCK tolvan_comm_service_process COST ${shards} RESOURCE_GROUPS "${memory}")
    set(filter "-${comm_service_process_tests}")
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test ${exe}_shard${number}of${shards})
    add_test(NAME ${test} COMMAND ${exe} "--gtest_filter=${filter}")
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
      TIMEOUT 1200 COST ${shards} RESOURCE_GROUPS "${memory}")
  endforeach()
endfunction()

function(tolvan_add_layer name)
  cmake_parse_arguments(ARG "" "" "COMPONENTS;FILES;LAYERS;PACKAGES" ${ARGN})
  set(sources "")
  # FILES: single files of a component (paths below src/) that a lower layer compiles, since
  # layers below the component's own need them; the component's layer then leaves them out.
  get_property(claimed GLOBAL PROPERTY TOLVAN_CLAIMED_SOURCES)
  foreach(file IN LISTS ARG_FILES)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/src/${file})
    set_property(GLOBAL APPEND PROPERTY TOLVAN_CLAIMED_SOURCES ${PROJECT_SOURCE_DIR}/src/${file})
  endforeach()
  foreach(component IN LISTS ARG_COMPONENTS)
    set(dir ${PROJECT_SOURCE_DIR}/src/${component})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(FILTER found EXCLUDE REGEX "/tests/")
    # A part of a component that needs higher layers ("component/folder" in
    # TOLVAN_COMPONENT_PARTS) is compiled into the layer that names it, not with its component.
    foreach(part IN LISTS TOLVAN_COMPONENT_PARTS)
      if(part MATCHES "^${component}/")
        list(FILTER found EXCLUDE REGEX "/src/${part}/")
      endif()
    endforeach()
    # Sources of a left-out backend (the browser engine's with BROWSER_BACKEND=none).
    if(TOLVAN_LAYER_EXCLUDE_REGEX)
      list(FILTER found EXCLUDE REGEX "${TOLVAN_LAYER_EXCLUDE_REGEX}")
    endif()
    # A component's program entry belongs to its executable, not to the layer.
    list(FILTER found EXCLUDE REGEX "/src/${component}/main\\.cpp$")
    if(claimed)
      list(REMOVE_ITEM found ${claimed})
    endif()
    list(APPEND sources ${found})
  endforeach()
  set(placeholder ${CMAKE_BINARY_DIR}/generated/${name}_placeholder.cpp)
  if(NOT EXISTS ${placeholder})
    file(WRITE ${placeholder} "// Keeps the layer library non-empty while its components grow.\n")
  endif()
  # A source that includes the build's identity, which changes with every commit, compiles on its
  # own: a new commit then recompiles that source alone, not its whole batch.
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      file(STRINGS ${source} identity REGEX "#include \"client_base/BuildInfo.h\"")
      if(identity)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
  add_library(${name} ${TOLVAN_LAYER_LIBRARY_TYPE} ${sources} ${placeholder})
  tolvan_shared_layer(${name})
  target_link_libraries(${name} PUBLIC tolvan_compile_options ${ARG_LAYERS} ${ARG_PACKAGES})
  tolvan_unity_build(${name} ${TOLVAN_LAYER_UNITY_BATCH_SIZE})
  tolvan_layer_precompiled_headers(${name})
  set_property(GLOBAL APPEND PROPERTY TOLVAN_LAYER_TARGETS ${name})

  if(TOLVAN_BUILD_TESTS)
    foreach(component IN LISTS ARG_COMPONENTS)
      set(test_dir ${PROJECT_SOURCE_DIR}/src/${component}/tests)
      if(NOT IS_DIRECTORY ${test_dir})
        continue()
      endif()
      file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${test_dir}/*.cpp ${test_dir}/*.h)
      # Programs that tests start (tests/driver/) are executables of their own.
      list(FILTER test_sources EXCLUDE REGEX "/tests/driver/")
      if(NOT test_sources)
        continue()
      endif()
      string(REPLACE "/" "_" exe_component ${component})
      set(exe tolvan_${exe_component}_tests)
      add_executable(${exe} ${test_sources})
      tolvan_unity_build(${exe})
      tolvan_test_precompiled_headers(${exe})
      # moc's scan of every source costs about a second per target: only tests that declare Qt
      # objects of their own need it.
      set(declares_qt_objects OFF)
      foreach(source IN LISTS test_sources)
        file(STRINGS ${source} qt_object REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
        if(qt_object)
          set(declares_qt_objects ON)
          break()
        endif()
      endforeach()
      set_target_properties(${exe} PROPERTIES AUTOMOC ${declares_qt_objects})
      tolvan_fast_start(${exe})
      # Tests of how a process reads its environment once need a process that has read nothing
      # while it loaded; a shared layer computes its folder constants as it loads, so these
      # tests link a static copy of their layer (the lowest one, with no layer below it).
      if(TOLVAN_SHARED_LAYERS AND component IN_LIST TOLVAN_STATIC_LAYER_TESTS)
        # The copy is an archive of the shared layer's own objects (compiled position-independent,
        # as every user of Qt is), so the layer is compiled once.
        if(NOT TARGET ${name}_static)
          add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}>)
          set_target_properties(${name}_static PROPERTIES AUTOMOC OFF LINKER_LANGUAGE CXX)
          target_link_libraries(${name}_static PUBLIC tolvan_compile_options ${ARG_LAYERS} ${ARG_PACKAGES})
        endif()
        target_link_libraries(${exe} PRIVATE ${name}_static tolvan_test_support GTest::gmock)
      else()
        target_link_libraries(${exe} PRIVATE ${name} tolvan_test_support GTest::gmock)
      endif()
      tolvan_runtime_before_test_support(${exe})
      # Every test runs in a root of its own (HOME and the XDG folders), never in the user's: through
      # the shared test main, or a main of the component's own that enters that root first.
      if(NOT EXISTS ${test_dir}/main.cpp)
        target_link_libraries(${exe} PRIVATE tolvan_test_main)
      else()
        file(STRINGS ${test_dir}/main.cpp isolated REGEX "runWithIsolatedEnvironment|runBackendClientTests")
        if(NOT isolated)
          message(FATAL_ERROR "${test_dir}/main.cpp runs its tests in the user's own folders: call "
            "test_support::runWithIsolatedEnvironment (test_support/IsolatedEnvironment.h) before the tests")
        endif()
      endif()
      set(environment "LANG=C.UTF-8;TZ=UTC;QT_QPA_PLATFORM=offscreen")
      # Tests that run a process named as the communication service take turns (a gtest filter per
      # component in TOLVAN_COMM_SERVICE_PROCESS_TESTS_<component>); every other test runs in parallel.
      set(comm_service_process_tests "${TOLVAN_COMM_SERVICE_PROCESS_TESTS_${component}}")
      if(TOLVAN_TEST_PER_CASE)
        if(comm_service_process_tests)
          gtest_discover_tests(${exe}
            DISCOVERY_MODE PRE_TEST
            NO_PRETTY_VALUES
            DISCOVERY_TIMEOUT 60
            TEST_FILTER "${comm_service_process_tests}"
            PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300 RESOURCE_LOCK tolvan_comm_service_process
              RESOURCE_GROUPS "memory_mib:${TOLVAN_TEST_MEMORY_MIB}")
          set(other_tests "-${comm_service_process_tests}")
        else()
          set(other_tests "*")
        endif()
        gtest_discover_tests(${exe}
          DISCOVERY_MODE PRE_TEST
          NO_PRETTY_VALUES
          DISCOVERY_TIMEOUT 60
          TEST_FILTER "${other_tests}"
          PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300 RESOURCE_GROUPS "memory_mib:${TOLVAN_TEST_MEMORY_MIB}")
      else()
        tolvan_add_test_shards(${exe} "${TOLVAN_TEST_SHARDS_${component}}" "${comm_service_process_tests}"
          "${environment}")
      endif()
    endforeach()
  endif()
endfunction()
