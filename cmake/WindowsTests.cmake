# The tests of the Windows build, run under Wine by CTest (tests/support/run-under-wine is the
# emulator, so `ctest` starts every test executable through it). Included by tests/CMakeLists.txt
# for WIN32.
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/support/run-under-wine")
# test_win_desktop*: Windows windows, so a desktop: an X display for Wine (Xvfb + openbox).
set(TAMORA_DESKTOP_TEST_REGEX "^test_win_desktop")
set(TAMORA_TEST_LAUNCHER "${CMAKE_CROSSCOMPILING_EMULATOR}")

# Left out, with the reason:
# - test_x11_*, test_wayland_*: they drive the X server (or a Wayland compositor) itself (xcb, openbox, xdotool); the Windows platform is
#   checked by tests/windows/smoke.py instead (the real program on an X display under Wine).
# - tests that start devcloud (DevCloud fixture) or run a Linux tool (ffmpeg for test clips,
#   dpkg): Wine starts a Linux program from a Windows one without a process handle or pipes, so
#   the fixture can neither read devcloud's address nor stop it. Sign-in against devcloud is
#   part of tests/windows/smoke.py.
# - test_qt_translations: Qt's own translations (Debian's qt6-translations) are not built for
#   Windows yet, so its dialogs speak English there.
# - test_install_package: the Debian package; test_startup: it points the program's data at a
#   folder of its own through the XDG variables, which Windows does not read (the smoke run starts
#   the program with a stored pet instead).
set(TAMORA_WINDOWS_SKIPPED_TESTS
  test_install_package test_startup test_qt_translations
  # devcloud
  test_onboarding test_pet_orders test_pet_activation test_pet_creation test_action_regeneration
  test_pet_detail_page test_pet_library test_pet_library_page test_plaza_claims test_plaza_detail_page
  test_plaza_list test_plaza_page
  test_auth_page test_pet_from_photo test_photo_framing
  # ffmpeg-made test clips
  test_keyed_clip_player test_pet_sprite test_pet_clip_repair
  # Checked under Wine, failing there for Wine's sake (each needs a run on Windows itself):
  # an aborted download keeps arriving (16 MB and more past the limit where Linux stops within
  # 8 MB), and a field's focus animation never starts offscreen.
  test_cover_image_cache test_uni_cloud_client test_floating_label_field)
list(FILTER TAMORA_TEST_FILES EXCLUDE REGEX "/test_(x11|wayland)_[^/]*$")
foreach(skipped IN LISTS TAMORA_WINDOWS_SKIPPED_TESTS)
  list(FILTER TAMORA_TEST_FILES EXCLUDE REGEX "/${skipped}\\.cpp$")
endforeach()

function(tamora_windows_test_properties)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    set_tests_properties(${test} PROPERTIES LABELS "wine")
  endforeach()
endfunction()
