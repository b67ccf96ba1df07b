# The memory each ctest test asks for (CTest's resource "memory_mib", in MiB): its peak in the
# sanitizer build, the proportional set size of the test and every process it started, as measured
# in docs/testing.md ("How many tests run at once"). scripts/test offers the memory it finds free
# (MemAvailable, less a reserve) as that resource, so that ctest starts no more tests than fit; a
# plain ctest without a resource file ignores these. scripts/test-parallelism reads these lines
# too: keep them "set(NAME MIB)".
# A test executable's own tests, or one shard of them; TOLVAN_TEST_MEMORY_MIB_<executable> sets a
# larger figure for one executable that needs more.
set(TOLVAN_TEST_MEMORY_MIB 400)
# A test program that runs the browser engine's processes (the engine tests, the notifications).
set(TOLVAN_ENGINE_TEST_MEMORY_MIB 1000)
# A case of the run's acceptance tests: the client (its engine without pages) and the services.
set(TOLVAN_CLIENT_TEST_MEMORY_MIB 900)
# Such a case whose client shows its pages in the engine.
set(TOLVAN_CLIENT_PAGES_TEST_MEMORY_MIB 1400)
