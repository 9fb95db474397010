add_test([=[KernelSmoke.CreatesAndRenders]=]  /work/main/build/tests/test_kernel [==[--gtest_filter=KernelSmoke.CreatesAndRenders]==] --gtest_also_run_disabled_tests)
set_tests_properties([=[KernelSmoke.CreatesAndRenders]=]  PROPERTIES WORKING_DIRECTORY /work/main/build/tests SKIP_REGULAR_EXPRESSION [==[\[  SKIPPED \]]==] TIMEOUT 600)
set(  test_kernel_TESTS KernelSmoke.CreatesAndRenders)
