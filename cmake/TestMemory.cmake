# The memory each ctest test asks for (CTest's resource "memory_mib", in MiB): its peak in the
# sanitizer build, the proportional set size of the test program and every process it started,
# with a tenth added (measured in docs/testing.md, "How many tests run at once"). scripts/test
# offers the memory it finds free (MemAvailable, less a reserve) as that resource, so that ctest
# starts no more tests at once than fit; a plain ctest without a resource file ignores these.
# scripts/test-parallelism reads these lines too: keep them "set(NAME MIB)".
# A test executable's own tests, or one shard of them (most need 100 to 300).
set(TOLVAN_TEST_MEMORY_MIB 400)
# Test executables that need more, each shard of them (TOLVAN_TEST_MEMORY_MIB_<executable>).
set(TOLVAN_TEST_MEMORY_MIB_tolvan_client_application_tests 1100)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_compression_tests 1000)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_content_system_tests 1000)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_sql_fundamentals_tests 1000)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_plugin_platform_tests 800)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_client_core_tests 800)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_app_tests 800)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_game_tracking_tests 700)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_user_library_tests 700)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_external_platforms_tests 600)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_offline_products_tests 600)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_data_migration_tests 500)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_product_storage_tests 500)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_client_tests 500)
set(TOLVAN_TEST_MEMORY_MIB_tolvan_local_services_tests 500)
# A test program that runs the browser engine's processes (the engine tests, the notifications).
set(TOLVAN_ENGINE_TEST_MEMORY_MIB 1600)
# A case of the run's acceptance tests: the client and the local services.
set(TOLVAN_CLIENT_TEST_MEMORY_MIB 1400)
# Such a case whose client shows its pages in the engine.
set(TOLVAN_CLIENT_PAGES_TEST_MEMORY_MIB 1500)
