# Test areas beyond the kernel, each with the libraries it links.

# The VST 2.4 build: the wrapper driven through a probe plug-in, and the built
# Voxtrel.so loaded by the in-repo test host and by Ardour's plug-in scanner.
find_package(Threads REQUIRED)
if(TARGET voxtrel_framework_vst2)
  voxtrel_add_test_area(vst2 voxtrel_framework_vst2 voxtrel_kernel ${CMAKE_DL_LIBS} Threads::Threads)
endif()
