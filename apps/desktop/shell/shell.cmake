# The desktop shell: the platform layer, the embedded interface and the window smoke test.
# Included from this folder's CMakeLists.txt after the `desktop` library exists.

target_link_libraries(desktop PUBLIC platform)

# The build step that compresses the interface into a path -> bytes table.
add_executable(zl_embed_assets ${CMAKE_CURRENT_SOURCE_DIR}/bridge/embed/embed_assets.cpp ${CMAKE_CURRENT_SOURCE_DIR}/bridge/asset_table.cpp)
target_include_directories(zl_embed_assets PRIVATE "${PROJECT_SOURCE_DIR}/apps")
target_compile_options(zl_embed_assets PRIVATE ${ZL_WARNINGS})
target_link_libraries(zl_embed_assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

# The built interface when it exists, else the shell's own test page. Configuring again
# when "index.html" appears or goes switches between them.
set(ZL_UI_DIST_DIR "${CMAKE_CURRENT_SOURCE_DIR}/ui/dist" CACHE PATH "The built interface to embed")
file(GLOB zl_ui_entry CONFIGURE_DEPENDS "${ZL_UI_DIST_DIR}/index.html")
if(zl_ui_entry)
  set(zl_ui_dir "${ZL_UI_DIST_DIR}")
  set(zl_embeds_test_page 0)
else()
  set(zl_ui_dir "${CMAKE_CURRENT_SOURCE_DIR}/shell/testpage")
  set(zl_embeds_test_page 1)
endif()
file(GLOB_RECURSE zl_ui_files CONFIGURE_DEPENDS "${zl_ui_dir}/*")
set(zl_ui_cpp "${CMAKE_CURRENT_BINARY_DIR}/embedded_ui_table.cpp")
set(zl_ui_bin "${CMAKE_CURRENT_BINARY_DIR}/embedded_ui_table.bin")
add_custom_command(
  OUTPUT "${zl_ui_cpp}" "${zl_ui_bin}"
  COMMAND zl_embed_assets "${zl_ui_dir}" "${zl_ui_cpp}" "${zl_ui_bin}"
  DEPENDS zl_embed_assets ${zl_ui_files}
  COMMENT "Embedding the interface from ${zl_ui_dir}"
  VERBATIM)
target_sources(desktop PRIVATE "${zl_ui_cpp}")
# The interface's own build, when a target makes it.
if(TARGET zl_ui_build)
  add_dependencies(zl_embed_assets zl_ui_build)
endif()

# The window smoke test: the real program under Xvfb with its own session bus.
if(ZL_BUILD_TESTS)
  find_package(X11 REQUIRED)
  # The smoke test reads what the real interface shows through the accessibility tree.
  pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
  find_program(ZL_XVFB_RUN xvfb-run)
  find_program(ZL_DBUS_RUN_SESSION dbus-run-session)
  add_executable(shell_smoke_tests ${CMAKE_CURRENT_SOURCE_DIR}/shell/smoke/shell_smoke_test.cpp)
  target_compile_options(shell_smoke_tests PRIVATE ${ZL_TEST_OPTIONS})
  target_link_libraries(shell_smoke_tests PRIVATE platform X11::X11 PkgConfig::ATSPI GTest::gtest
    GTest::gtest_main)
  target_compile_definitions(shell_smoke_tests PRIVATE
    ZL_EMBEDS_TEST_PAGE=${zl_embeds_test_page})
  add_dependencies(shell_smoke_tests zuvelo-launcher)
  if(ZL_XVFB_RUN AND ZL_DBUS_RUN_SESSION)
    add_test(NAME DesktopShellSmoke
      COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/shell/smoke/own-folders.sh"
              "${ZL_XVFB_RUN}" -a -s "-screen 0 1920x1080x24 -nolisten tcp"
              "${ZL_DBUS_RUN_SESSION}" -- "$<TARGET_FILE:shell_smoke_tests>")
  else()
    # Registered anyway, so a machine without them fails the run instead of passing it.
    add_test(NAME DesktopShellSmoke COMMAND sh -c
      "echo 'xvfb-run or dbus-run-session is missing: install the Debian packages xvfb and dbus (scripts/setup does), then configure again' >&2; exit 1")
  endif()
  set_tests_properties(DesktopShellSmoke PROPERTIES TIMEOUT 600)
endif()
