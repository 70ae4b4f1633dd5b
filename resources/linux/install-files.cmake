# Runs at install time with TESMIRA_LINUX_SOURCE, TESMIRA_OPENVPN and TESMIRA_ENGINE_ACCOUNT set
# (see CMakeLists.txt).
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(TESMIRA_BIN "${CMAKE_INSTALL_PREFIX}/bin/tesmira")
# pkexec matches the policy's path against the one it is given character for character: the
# program runs the helper as "<prefix>/libexec/tesmira/tesmira-engine-helper".
set(TESMIRA_HELPER "${CMAKE_INSTALL_PREFIX}/libexec/tesmira/tesmira-engine-helper")

function(tesmira_install_link target link)
  message(STATUS "Installing: ${link} -> ${target}")
  get_filename_component(folder "${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

function(tesmira_install_configured source destination)
  message(STATUS "Installing: ${destination}")
  configure_file("${TESMIRA_LINUX_SOURCE}/${source}" "${destination}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

tesmira_install_link("../lib/tesmira/tesmira" "${root}/bin/tesmira")
tesmira_install_link("${TESMIRA_OPENVPN}" "${root}/lib/tesmira/64bit/openvpn")
tesmira_install_link("${TESMIRA_OPENVPN}" "${root}/lib/tesmira/32bit/openvpn")
tesmira_install_configured(tesmira.desktop.in "${root}/share/applications/tesmira.desktop")
tesmira_install_configured(org.tesmira.engine.policy.in
  "${root}/share/polkit-1/actions/org.tesmira.engine.policy")

# The engine drops to a system account of its own (no login, no home) once the tunnel is up.
# Made only when installing into this very system as root; a staged install (DESTDIR: the
# package, the install check) leaves it to the package's postinst.
execute_process(COMMAND id -u OUTPUT_VARIABLE user_id OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR NOT user_id STREQUAL "0")
  message(STATUS "Skipping the engine's account ${TESMIRA_ENGINE_ACCOUNT}: not installing into "
                 "this system as root (the helper falls back to nobody where it is missing)")
else()
  execute_process(COMMAND getent passwd ${TESMIRA_ENGINE_ACCOUNT} RESULT_VARIABLE missing
                  OUTPUT_QUIET)
  if(missing)
    message(STATUS "Installing: the engine's account ${TESMIRA_ENGINE_ACCOUNT}")
    execute_process(
      COMMAND useradd --system --user-group --no-create-home --home-dir /nonexistent
              --shell /usr/sbin/nologin ${TESMIRA_ENGINE_ACCOUNT}
      RESULT_VARIABLE failed)
    if(failed)
      message(WARNING "useradd could not make ${TESMIRA_ENGINE_ACCOUNT}: the engine will run as "
                      "nobody")
    endif()
  else()
    message(STATUS "Up-to-date: the engine's account ${TESMIRA_ENGINE_ACCOUNT}")
  endif()
endif()
