# Test areas beyond the kernel, each with the libraries it links.

include(${CMAKE_CURRENT_SOURCE_DIR}/ardour/ardour.cmake)

# The one writer of every file (files/OutputFile.h); its tests set and read
# ACLs through libacl.
voxtrel_add_test_area(files voxtrel_files PkgConfig::VOXTREL_ACL)
voxtrel_add_test_area(framework voxtrel_framework)
voxtrel_add_test_area(plugin voxtrel_plugin)
# Allocations, locks and file calls on the audio path are seen through the
# program's own operator new, pthread_mutex_lock, open, read, fsync and the like.
# A sanitizer's runtime owns malloc: there MallocWatch counts nothing.
if(VOXTREL_SANITIZE OR VOXTREL_TSAN)
  set(VOXTREL_MALLOC_WATCH ${CMAKE_CURRENT_SOURCE_DIR}/MallocWatchNone.cpp)
else()
  set(VOXTREL_MALLOC_WATCH ${CMAKE_CURRENT_SOURCE_DIR}/MallocWatch.cpp)
endif()
set(VOXTREL_AUDIO_PATH_WATCHES ${CMAKE_CURRENT_SOURCE_DIR}/FailingAllocation.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/LockWatch.cpp ${CMAKE_CURRENT_SOURCE_DIR}/FileWatch.cpp ${VOXTREL_MALLOC_WATCH})
target_sources(test_plugin PRIVATE ${VOXTREL_AUDIO_PATH_WATCHES})
# Tests that install the factory library into their home (FactoryInstall.h).
if(TARGET voxtrel-factory)
  add_dependencies(test_plugin voxtrel_factory_presets voxtrel-factory)
  target_compile_definitions(test_plugin PRIVATE VOXTREL_FACTORY_DIR="${VOXTREL_FACTORY_DIR}"
                             VOXTREL_FACTORY_BINARY="$<TARGET_FILE:voxtrel-factory>")
endif()

# The VST 2.4 build: the wrapper driven through a probe plug-in, and the built
# Voxtrel.so loaded by the in-repo test host and by Ardour's plug-in scanner.
find_package(Threads REQUIRED)
if(TARGET voxtrel_vst2)
  voxtrel_add_test_area(vst2 voxtrel_framework_vst2 voxtrel_kernel voxtrel_presets voxtrel_scenes ${CMAKE_DL_LIBS} Threads::Threads)
  # The test host dlopens the library itself, as a host does.
  add_dependencies(test_vst2 voxtrel_vst2)
  target_compile_definitions(test_vst2 PRIVATE VOXTREL_VST2_MODULE_PATH="$<TARGET_FILE:voxtrel_vst2>")
  # Exported, the program's own operator new and delete, locks and file calls
  # also serve the loaded library, so a test can make one of its allocations
  # fail and watch what its audio path calls.
  target_sources(test_vst2 PRIVATE ${VOXTREL_AUDIO_PATH_WATCHES})
  set_target_properties(test_vst2 PROPERTIES ENABLE_EXPORTS ON)

  # A host's whole life with the library in one process: loaded after its
  # audio thread was made, played, closed and unloaded. In the sanitized
  # build LeakSanitizer checks the process at exit, and the test fails when
  # it cannot as when it finds a leak.
  if(VOXTREL_SANITIZE)
    add_executable(vst2_load_play_unload vst2/unload/load_play_unload.cpp)
    target_include_directories(vst2_load_play_unload PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(vst2_load_play_unload PRIVATE voxtrel_warnings ${CMAKE_DL_LIBS} Threads::Threads)
    add_dependencies(vst2_load_play_unload voxtrel_vst2)
    add_test(NAME Vst2Library.LoadedPlayedAndUnloadedPassesTheLeakCheck
             COMMAND vst2_load_play_unload $<TARGET_FILE:voxtrel_vst2>)
    # A home that holds nothing: the preset numbers find no library there.
    set_tests_properties(Vst2Library.LoadedPlayedAndUnloadedPassesTheLeakCheck PROPERTIES
                         FAIL_REGULAR_EXPRESSION "LeakSanitizer;Tracer caught signal" TIMEOUT 120
                         ENVIRONMENT "HOME=${CMAKE_CURRENT_BINARY_DIR}/no-home;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/no-home")
  endif()

  # The thread sanitizer's build runs its thread tests only (CMakeLists.txt).
  if(NOT VOXTREL_TSAN)
    add_test(NAME Vst2Library.ExportsOnlyTheEntries
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:voxtrel_vst2> VSTPluginMain main)
    add_test(NAME Vst2Library.KeepsItsThreadLocalDataInStaticTls
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_static_tls.sh $<TARGET_FILE:voxtrel_vst2>)
  endif()
  # A sanitized library cannot be loaded by a host built without the
  # sanitizers, so the real host scan runs in the plain build only.
  if(NOT VOXTREL_SANITIZE AND NOT VOXTREL_TSAN)
    add_test(NAME Vst2Library.ArdourScannerFindsTheInstrument
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/vst2/ardour_scan.sh $<TARGET_FILE:voxtrel_vst2>)
    set_tests_properties(Vst2Library.ArdourScannerFindsTheInstrument PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
  endif()
  voxtrel_add_ardour_session_test(Vst2Library.ArdourSessionPlaysItsNotes LXVST $<TARGET_FILE:voxtrel_vst2>)
endif()

# The VST 3 build: the bundle's module loaded by the in-repo test host and by
# Ardour's VST 3 scanner.
if(TARGET voxtrel_vst3)
  voxtrel_add_test_area(vst3 voxtrel_presets voxtrel_scenes ${CMAKE_DL_LIBS} Threads::Threads)
  add_dependencies(test_vst3 voxtrel_vst3)
  # The module's editor draws with cairo (pixman underneath) and text through
  # fontconfig, which keep process-long tables from their first use. A real
  # host keeps those libraries loaded (its toolkit uses them); so does the
  # test, so the leak check can tell their tables (suppressed by name in
  # tests/lsan.supp) from ours.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VOXTREL_TEST_DRAWING REQUIRED IMPORTED_TARGET cairo fontconfig pixman-1)
  target_link_libraries(test_vst3 PRIVATE PkgConfig::VOXTREL_TEST_DRAWING)
  target_link_options(test_vst3 PRIVATE "LINKER:--no-as-needed")
  target_compile_definitions(test_vst3 PRIVATE VOXTREL_VST3_MODULE_PATH="$<TARGET_FILE:voxtrel_vst3>")
  # As for VST 2.4: the loaded module allocates, locks and calls files through
  # the program's own definitions.
  target_sources(test_vst3 PRIVATE ${VOXTREL_AUDIO_PATH_WATCHES})
  set_target_properties(test_vst3 PROPERTIES ENABLE_EXPORTS ON)

  if(NOT VOXTREL_TSAN)
    add_test(NAME Vst3Module.ExportsOnlyTheEntries
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:voxtrel_vst3>
                     GetPluginFactory ModuleEntry ModuleExit)
    add_test(NAME Vst3Module.KeepsItsThreadLocalDataInStaticTls
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_static_tls.sh $<TARGET_FILE:voxtrel_vst3>)
  endif()
  # As for VST 2.4: a real host loads only the plain build.
  if(NOT VOXTREL_SANITIZE AND NOT VOXTREL_TSAN)
    add_test(NAME Vst3Module.ArdourScannerFindsTheInstrument
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/vst3/ardour_scan.sh ${VOXTREL_VST3_BUNDLE})
    set_tests_properties(Vst3Module.ArdourScannerFindsTheInstrument PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
  endif()
  voxtrel_add_ardour_session_test(Vst3Module.ArdourSessionPlaysItsNotes VST3 ${VOXTREL_VST3_BUNDLE})
endif()

# The editor's layout data and its embedded images.
if(TARGET voxtrel_editor_layout)
  find_package(PNG REQUIRED)
  voxtrel_add_test_area(editor voxtrel_editor_layout voxtrel_kernel
                        voxtrel_editor_images_full voxtrel_editor_images_half PNG::PNG)
  target_compile_definitions(test_editor PRIVATE VOXTREL_IMAGEGEN="$<TARGET_FILE:voxtrel-imagegen>")
endif()

# Preset and scene files, the preset library.
if(TARGET voxtrel_presets AND TARGET voxtrel_scenes)
  voxtrel_add_test_area(presets voxtrel_presets voxtrel_scenes)
endif()

# Our factory library: the generated files, loaded, played and measured; the
# installer; the tools' answers to bad arguments and to files they cannot use.
if(TARGET voxtrel_factory)
  voxtrel_add_test_area(factory voxtrel_factory voxtrel_factory_loudness)
  # The tools' refusals of files they cannot use are tried there too.
  add_dependencies(test_factory voxtrel_factory_presets voxtrel-factory voxtrel-loudness voxtrel-render
                   voxtrel-editor-snapshot)
  target_compile_definitions(test_factory PRIVATE VOXTREL_FACTORY_DIR="${VOXTREL_FACTORY_DIR}"
                             VOXTREL_FACTORY_BINARY="$<TARGET_FILE:voxtrel-factory>"
                             VOXTREL_LOUDNESS_BINARY="$<TARGET_FILE:voxtrel-loudness>"
                             VOXTREL_RENDER_BINARY="$<TARGET_FILE:voxtrel-render>"
                             VOXTREL_SNAPSHOT_BINARY="$<TARGET_FILE:voxtrel-editor-snapshot>")
  # The tools' outputs on a real exFAT file system, which has no hard links
  # (mounted through FUSE; skipped where it cannot be). The plain build only:
  # the writer's seams cover the same in every build.
  if(NOT VOXTREL_SANITIZE AND NOT VOXTREL_TSAN)
    add_test(NAME Tools.WriteOnExfat
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/files/exfat_outputs.sh $<TARGET_FILE:voxtrel-render>
                     $<TARGET_FILE:voxtrel-editor-snapshot> $<TARGET_FILE:voxtrel-factory> ${VOXTREL_FACTORY_DIR})
    set_tests_properties(Tools.WriteOnExfat PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endif()
endif()

# libFuzzer on the tag file readers (clang only): cmake -DVOXTREL_LIBFUZZER=ON
# -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo, then build
# the target tag_file_fuzzer alone: the libraries it instruments no longer
# link into the other programs, and with clang a Release build's kernel (LLVM
# bitcode, optimised at link time) does not link into the fuzzer.
# scripts/test.sh runs the bounded TagFileFuzz case instead.
option(VOXTREL_LIBFUZZER "Build the libFuzzer target of the tag file readers" OFF)
if(VOXTREL_LIBFUZZER AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND TARGET voxtrel_scenes)
  add_executable(tag_file_fuzzer fuzz/tag_file_fuzzer.cpp)
  target_include_directories(tag_file_fuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(tag_file_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(tag_file_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(tag_file_fuzzer PRIVATE voxtrel_scenes voxtrel_presets)
  # Coverage and the sanitizers inside the readers too.
  foreach(lib voxtrel_presets voxtrel_scenes)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endforeach()
endif()

# The editor's graphics layer.
if(TARGET voxtrel_graphics)
  voxtrel_add_test_area(graphics voxtrel_graphics)
endif()

# voxtrel-editor-snapshot.
if(TARGET voxtrel-editor-snapshot)
  voxtrel_add_test_area(snapshot voxtrel_snapshot_options)
  target_compile_definitions(test_snapshot PRIVATE VOXTREL_SNAPSHOT_BINARY="$<TARGET_FILE:voxtrel-editor-snapshot>")
  add_dependencies(test_snapshot voxtrel-editor-snapshot)
endif()

# The editor on the desktop: file dialogs through a stand-in dialog program,
# and the X11 window and menus under an Xvfb server the tests start themselves.
if(TARGET voxtrel_framework_x11)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(XVFB_TEST_DEPS REQUIRED IMPORTED_TARGET x11 xtst cairo fontconfig)
  add_library(voxtrel_test_xvfb STATIC xvfb/XvfbServer.cpp xvfb/EditorPicture.cpp xvfb/SilentDisplay.cpp)
  target_include_directories(voxtrel_test_xvfb PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
  target_link_libraries(voxtrel_test_xvfb PUBLIC PkgConfig::XVFB_TEST_DEPS GTest::gtest PRIVATE voxtrel_warnings)
  voxtrel_add_test_area(x11 voxtrel_framework_x11 voxtrel_test_xvfb)
  # The test hosts open the built plug-ins' editors in real windows and compare
  # them with the snapshot tool's offscreen picture.
  if(TARGET test_vst2 AND TARGET voxtrel-editor-snapshot)
    target_link_libraries(test_vst2 PRIVATE voxtrel_test_xvfb voxtrel_editor_layout)
    target_compile_definitions(test_vst2 PRIVATE VOXTREL_SNAPSHOT_BINARY="$<TARGET_FILE:voxtrel-editor-snapshot>")
    add_dependencies(test_vst2 voxtrel-editor-snapshot)
  endif()
  if(TARGET test_vst3 AND TARGET voxtrel-editor-snapshot)
    target_link_libraries(test_vst3 PRIVATE voxtrel_test_xvfb voxtrel_editor_layout)
    target_compile_definitions(test_vst3 PRIVATE VOXTREL_SNAPSHOT_BINARY="$<TARGET_FILE:voxtrel-editor-snapshot>")
    add_dependencies(test_vst3 voxtrel-editor-snapshot)
  endif()
endif()

# Both builds in one test host: a preset saved through the VST 2.4 editor
# loads through the VST 3 editor and sounds the same; the headless plug-in
# writes the same file.
if(TARGET test_vst2 AND TARGET test_vst3 AND TARGET voxtrel_test_xvfb)
  voxtrel_add_test_area(crossbuild voxtrel_plugin voxtrel_presets voxtrel_editor_layout voxtrel_test_xvfb
                        PkgConfig::VOXTREL_TEST_DRAWING ${CMAKE_DL_LIBS} Threads::Threads)
  target_sources(test_crossbuild PRIVATE vst2/Vst2TestHost.cpp vst3/Vst3TestHost.cpp)
  # As for test_vst3: the drawing libraries stay loaded for the leak check.
  target_link_options(test_crossbuild PRIVATE "LINKER:--no-as-needed")
  add_dependencies(test_crossbuild voxtrel_vst2 voxtrel_vst3)
  target_compile_definitions(test_crossbuild PRIVATE VOXTREL_VST2_MODULE_PATH="$<TARGET_FILE:voxtrel_vst2>"
                             VOXTREL_VST3_MODULE_PATH="$<TARGET_FILE:voxtrel_vst3>")
endif()
