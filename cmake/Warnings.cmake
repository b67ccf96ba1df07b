# Flags for the project's own code only (third-party headers come in as SYSTEM includes).
add_library(tolvan_compile_options INTERFACE)
target_compile_options(tolvan_compile_options INTERFACE -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # `typeid(*pointer)` asks for the dynamic type on purpose; Clang warns that it reads the pointer.
  target_compile_options(tolvan_compile_options INTERFACE -Wno-potentially-evaluated-expression)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND TOLVAN_UNITY_BUILD)
  # GCC takes every file a source includes for a header and warns when a type of it holds a type of
  # an anonymous namespace (a test fixture's case, a member's lambda). A unity batch includes its
  # sources, so each source's own anonymous namespace would count as a header's; the builds without
  # unity batches keep the warning.
  target_compile_options(tolvan_compile_options INTERFACE -Wno-subobject-linkage)
endif()
target_include_directories(tolvan_compile_options INTERFACE
  ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)

string(TOLOWER "${TOLVAN_SANITIZE}" _tolvan_sanitize_kind)
if(_tolvan_sanitize_kind STREQUAL "thread")
  # ThreadSanitizer cannot be combined with AddressSanitizer. Only the project's code is
  # instrumented: Qt, Poco and OpenSSL come from the distribution as they are, so some reports
  # about their insides are false (the README lists the families). -O1 as ThreadSanitizer's own
  # guide advises: its checks make unoptimised code slow enough to change which interleavings occur.
  set(_tolvan_sanitize -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${_tolvan_sanitize} -O1)
  add_link_options(${_tolvan_sanitize})
elseif(TOLVAN_SANITIZE)
  # A sanitizer report must fail the test that caused it, so nothing recovers.
  set(_tolvan_sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Left out for compile time (together about a sixth of the sanitizer build's compiling): null
    # checks, since a null access already ends in an AddressSanitizer report with file and line;
    # alignment and pointer-overflow checks, for faults the client's processors tolerate; and the
    # use-after-return instrumentation, which sits in every function although its detection is
    # off unless ASAN_OPTIONS turns it on. And the check of calls through a pointer of another
    # function type (`function`): no source casts a function pointer (GCC's -Wextra refuses such a
    # cast), and the check gave every function type an RTTI object with a symbol relocation in every
    # library that has a function of that type (13,000 in one layer), which the loader resolved at
    # every start of every program.
    list(APPEND _tolvan_sanitize -fno-sanitize=null,alignment,pointer-overflow,function
      -fsanitize-address-use-after-return=never)
  endif()
  add_compile_options(${_tolvan_sanitize})
  add_link_options(${_tolvan_sanitize})
endif()
