# A real Ardour session plays a built plug-in (tests/ardour/): the bounce
# checker, and one function per plug-in build to add its session test:
#   voxtrel_add_ardour_session_test(NAME KIND PLUGIN)
# KIND is LXVST (a VST 2.4 .so) or VST3 (a .vst3 bundle folder); PLUGIN the
# built file, for example $<TARGET_FILE:voxtrel_vst2>. The session also
# chooses a factory preset by number: the test installs the built factory
# library and compares with voxtrel-render. A sanitized plug-in cannot be
# loaded by Ardour, so the tests exist in plain builds only.
if(VOXTREL_SANITIZE OR VOXTREL_TSAN OR NOT TARGET PkgConfig::SNDFILE OR NOT TARGET voxtrel-render
   OR NOT TARGET voxtrel_factory_presets)
  function(voxtrel_add_ardour_session_test)
  endfunction()
  return()
endif()

add_executable(voxtrel_check_bounce ${CMAKE_CURRENT_LIST_DIR}/check_bounce.cpp)
target_link_libraries(voxtrel_check_bounce PRIVATE PkgConfig::SNDFILE voxtrel_warnings)

set(VOXTREL_ARDOUR_SESSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ardour_session.sh CACHE INTERNAL "")
function(voxtrel_add_ardour_session_test name kind plugin)
  add_test(NAME ${name}
           COMMAND ${VOXTREL_ARDOUR_SESSION_SCRIPT} ${kind} ${plugin} $<TARGET_FILE:voxtrel_check_bounce>
                   ${VOXTREL_FACTORY_DIR} $<TARGET_FILE:voxtrel-render>)
  # 77: Ardour is not installed (a failure when VOXTREL_REQUIRE_HOST_SCAN is 1).
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()
